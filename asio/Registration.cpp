/*
 * Writes and removes the registry entries that make the module a COM in-process server and a
 * machine-wide ASIO driver. RegisterAsioDriver first gets the module's path, then opens
 * HKCR\CLSID, writes the class key and only then the HKLM\SOFTWARE\ASIO entry. If the class key
 * fails, the ASIO entry is never written. UnregisterAsioDriver attempts both removals whatever the
 * outcome of the other. RegistryKey objects close each key they open when they leave scope.
 */
#include "Registration.h"

#include "RegistryKey.h"

#include <objbase.h>

namespace Vorq
{

namespace
{

constexpr wchar_t ClassesKey[] = L"CLSID";
constexpr wchar_t ServerKey[] = L"InprocServer32";
constexpr wchar_t MachineSoftwareKey[] = L"SOFTWARE";
constexpr wchar_t AsioKey[] = L"ASIO";

bool ModulePath(HMODULE module, std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    // A path that filled the buffer was cut short; registering it would name a file that is not there.
    if (length == 0 || length >= MAX_PATH)
        return false;
    CharLowerW(buffer);
    path.assign(buffer, length);
    return true;
}

bool WriteClassKey(HKEY classes, const AsioDriverIdentity& driver, const std::wstring& classId,
                   const std::wstring& path)
{
    // Deleting first clears any sub-keys left by an earlier registration. A missing key counts as
    // success, so a first registration goes ahead.
    if (!DeleteRegistryTree(classes, classId.c_str()))
        return false;
    RegistryKey classKey;
    RegistryKey server;
    return classKey.CreateAndOpen(classes, classId.c_str()) && classKey.SetString(nullptr, driver.name) &&
           server.CreateAndOpen(classKey.Get(), ServerKey) && server.SetString(nullptr, path) &&
           server.SetString(L"ThreadingModel", L"Apartment");
}

bool WriteAsioKey(const AsioDriverIdentity& driver, const std::wstring& classId)
{
    RegistryKey software;
    RegistryKey asio;
    RegistryKey driverKey;
    return software.Open(HKEY_LOCAL_MACHINE, MachineSoftwareKey, KEY_ALL_ACCESS) &&
           asio.CreateAndOpen(software.Get(), AsioKey) && driverKey.CreateAndOpen(asio.Get(), driver.name) &&
           driverKey.SetString(L"CLSID", classId);
}

bool RemoveAsioKey(const AsioDriverIdentity& driver)
{
    RegistryKey software;
    if (!software.Open(HKEY_LOCAL_MACHINE, MachineSoftwareKey, KEY_ALL_ACCESS))
        return false;
    RegistryKey asio;
    if (!asio.Open(software.Get(), AsioKey, KEY_ALL_ACCESS))
        return asio.LastStatus() == ERROR_FILE_NOT_FOUND;
    return DeleteRegistryTree(asio.Get(), driver.name);
}

} // namespace

HRESULT RegisterAsioDriver(const AsioDriverIdentity& driver, HMODULE module)
{
    std::wstring path;
    if (!ModulePath(module, path))
        return E_FAIL;
    RegistryKey classes;
    if (!classes.Open(HKEY_CLASSES_ROOT, ClassesKey, KEY_ALL_ACCESS))
        return E_FAIL;
    const std::wstring classId = ClassIdString(driver.classId);
    const bool written = WriteClassKey(classes.Get(), driver, classId, path) && WriteAsioKey(driver, classId);
    return written ? S_OK : E_FAIL;
}

HRESULT UnregisterAsioDriver(const AsioDriverIdentity& driver)
{
    RegistryKey classes;
    if (!classes.Open(HKEY_CLASSES_ROOT, ClassesKey, KEY_ALL_ACCESS))
        return E_FAIL;
    const bool classRemoved = DeleteRegistryTree(classes.Get(), ClassIdString(driver.classId).c_str());
    // Both removals run before the results are combined, so the ASIO key is removed even when the
    // class key was not.
    const bool asioRemoved = RemoveAsioKey(driver);
    return classRemoved && asioRemoved ? S_OK : E_FAIL;
}

std::wstring ClassIdString(const GUID& classId)
{
    wchar_t text[40] = {};
    const int length = StringFromGUID2(classId, text, 40);
    // StringFromGUID2 returns the character count including the terminating NUL, or 0 on failure.
    // The NUL is dropped, and a failure gives an empty string. Forty characters hold the 38 of a
    // braced GUID plus the NUL.
    return std::wstring(text, length > 0 ? length - 1 : 0);
}

HMODULE CurrentModule()
{
    HMODULE module = nullptr;
    // Finds the module that contains this function's own code without taking a reference, so the
    // handle needs no FreeLibrary. If the lookup fails, module stays null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CurrentModule), &module);
    return module;
}

} // namespace Vorq
