/*
 * Defines ScopedEnvironment: the constructor sets the variable and the destructor deletes it,
 * rather than restoring any earlier value.
 */
#include "FakeDriverFixture.h"

namespace asiohost_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name)
{
    SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    SetEnvironmentVariableW(name_.c_str(), nullptr);
}

} // namespace asiohost_test
