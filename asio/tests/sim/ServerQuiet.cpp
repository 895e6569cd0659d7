/*
 * Finds the Wine prefix's system.reg through WINEPREFIX and polls its last-write time every 50 ms
 * until it differs from the time read at the start or 31 s pass; the once-wrapper makes only the
 * first call in a process wait.
 */
#include "ServerQuiet.h"

#include <mutex>
#include <string>

namespace asio_test
{
namespace
{

// The prefix's machine hive as a Windows path: Wine passes the Unix environment on, and maps the
// Unix root to Z:.
std::wstring MachineHive()
{
    wchar_t prefix[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    // An unset, truncated or relative prefix gives an empty path, so the wait returns at once.
    if (length == 0 || length >= MAX_PATH || prefix[0] != L'/')
        return {};
    std::wstring hive = L"Z:" + std::wstring(prefix, length) + L"/system.reg";
    for (wchar_t& c : hive)
        if (c == L'/')
            c = L'\\';
    return hive;
}

bool LastWrite(const std::wstring& file, FILETIME& time)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        return false;
    time = data.ftLastWriteTime;
    return true;
}

} // namespace

void WaitForRegistryWrite()
{
    constexpr ULONGLONG WritePeriod = 31000;
    const std::wstring hive = MachineHive();
    FILETIME before{};
    if (hive.empty() || !LastWrite(hive, before))
        return;
    const ULONGLONG deadline = GetTickCount64() + WritePeriod;
    while (GetTickCount64() < deadline)
    {
        Sleep(50);
        FILETIME now{};
        // A failed read just keeps polling; a change of the time in either direction ends the
        // wait.
        if (LastWrite(hive, now) && CompareFileTime(&now, &before) != 0)
            return;
    }
}

void WaitForRegistryWriteOnce()
{
    static std::once_flag written;
    std::call_once(written, WaitForRegistryWrite);
}

} // namespace asio_test
