/*
 * Looks up the control program's path under the machine's ASIO key for the named driver and starts
 * it through the shell.
 */
#include "ControlPanel.h"

#include <shellapi.h>

namespace Vorq
{

bool ReadControlPanelPath(const RegistryKey& driverKey, std::wstring& path)
{
    return driverKey.ReadString(L"ControlPanel", path) && !path.empty();
}

ASIOError OpenAsioControlPanel(const wchar_t* driverName)
{
    std::wstring path;
    {
        RegistryKey software;
        RegistryKey asio;
        RegistryKey driverKey;
        if (!software.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ) ||
            !asio.Open(software.Get(), L"ASIO", KEY_READ) ||
            !driverKey.Open(asio.Get(), driverName, KEY_READ) || !ReadControlPanelPath(driverKey, path))
            return ASE_NotPresent;
    }
    const HINSTANCE started = ShellExecuteW(nullptr, L"open", path.c_str(), L"-show", nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; any lower value is an error code.
    return reinterpret_cast<INT_PTR>(started) > 32 ? ASE_OK : ASE_NotPresent;
}

} // namespace Vorq
