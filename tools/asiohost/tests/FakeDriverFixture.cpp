#include "FakeDriverFixture.h"

namespace Vorq::AsioHost::Test
{

namespace
{

using RegistrationEntry = HRESULT(STDAPICALLTYPE*)();

HRESULT CallEntry(HMODULE module, const char* name)
{
    if (module == nullptr)
        return E_FAIL;
    const auto entry =
        reinterpret_cast<RegistrationEntry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return entry != nullptr ? entry() : E_FAIL;
}

} // namespace

FakeDriverRegistration::FakeDriverRegistration()
{
    module_ = LoadLibraryW((ProgramFolder() + L"vq_fake_asio.dll").c_str());
    result_ = CallEntry(module_, "DllRegisterServer");
}

FakeDriverRegistration::~FakeDriverRegistration()
{
    CallEntry(module_, "DllUnregisterServer");
    if (module_ != nullptr)
        FreeLibrary(module_);
}

std::wstring FakeDriverRegistration::ModulePath() const
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module_, path, MAX_PATH);
    return path;
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name)
{
    SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    SetEnvironmentVariableW(name_.c_str(), nullptr);
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

} // namespace Vorq::AsioHost::Test
