#include "FakeDriverFixture.h"

namespace Vorq::AsioHost::Test
{

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name)
{
    SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    SetEnvironmentVariableW(name_.c_str(), nullptr);
}

} // namespace Vorq::AsioHost::Test
