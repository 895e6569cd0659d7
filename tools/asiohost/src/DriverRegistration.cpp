/*
 * Loads a driver DLL from the program's folder and calls its exported DllRegisterServer on
 * construction. On destruction it calls DllUnregisterServer and then frees the DLL. CallEntry
 * looks up either export and returns E_FAIL when the module or the export is missing.
 */
#include <asiohost/DriverRegistration.h>

namespace Vorq::AsioHost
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

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Keeps everything up to and including the last backslash; a path with no backslash gives an
    // empty string.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

DriverRegistration::DriverRegistration(const std::wstring& dll)
{
    module_ = LoadLibraryW((ProgramFolder() + dll).c_str());
    result_ = CallEntry(module_, "DllRegisterServer");
}

DriverRegistration::~DriverRegistration()
{
    CallEntry(module_, "DllUnregisterServer");
    if (module_ != nullptr)
        FreeLibrary(module_);
}

std::wstring DriverRegistration::Path() const
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module_, path, MAX_PATH);
    return path;
}

} // namespace Vorq::AsioHost
