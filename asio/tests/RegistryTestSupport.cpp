/*
 * Implements registry helpers that let the tests plant and inspect registry state without going
 * through the code under test. Each helper opens its own handle, does one query or write and
 * closes it again. Failure shows up as false, zero, an unfound StoredValue or a write that
 * silently did not happen, never as an error code. LockedKey replaces a key's access list for the
 * guard's lifetime. ExpectReturnsWithin runs work on a separate thread and ends the whole process
 * if the work overruns.
 */
#include "RegistryTestSupport.h"

#include <sddl.h>

#include <cstdio>
#include <vector>

namespace asio_test
{

namespace
{

// The key is opened only for WRITE_DAC, and only its DACL is replaced. If the key cannot be opened
// or the SDDL cannot be converted, nothing changes and the guard has no effect.
void SetKeySecurity(HKEY parent, const std::wstring& name, const wchar_t* sddl)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
        // The converted descriptor is allocated by the conversion call and must be freed with
        // LocalFree.
        LocalFree(descriptor);
    }
    RegCloseKey(key);
}

} // namespace

// Everyone: read and change of the permissions only; then everyone: full access.
LockedKey::LockedKey(HKEY parent, std::wstring name) : parent_(parent), name_(std::move(name))
{
    SetKeySecurity(parent_, name_, L"D:P(A;;KRWD;;;WD)");
}

LockedKey::~LockedKey()
{
    SetKeySecurity(parent_, name_, L"D:P(A;;KA;;;WD)");
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

StoredValue ReadStoredValue(HKEY root, const std::wstring& path, const wchar_t* value)
{
    StoredValue stored;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return stored;
    // Values larger than 4096 bytes make the query fail with ERROR_MORE_DATA, so they are reported
    // as not found.
    std::vector<BYTE> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    stored.found = RegQueryValueExW(key, value, nullptr, &stored.type, data.data(), &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!stored.found)
        return stored;
    stored.bytes = bytes;
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    // Any type is read as text, up to the first NUL or the stored length. For "Halvex" stored in
    // 14 bytes, wcsnlen is bounded by 7 and returns 6.
    stored.text.assign(text, wcsnlen(text, bytes / sizeof(wchar_t)));
    return stored;
}

DWORD CountValues(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD values = 0;
    // Only the value count is requested; a key that cannot be opened counts as having 0 values.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    return values;
}

void WriteValue(HKEY root, const std::wstring& path, const wchar_t* value, DWORD type, const void* data,
                DWORD bytes)
{
    HKEY key = nullptr;
    // Missing levels of path are created, so values can be planted under keys the code under test
    // has not made.
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, value, 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
}

namespace
{

// Adapts the std::function passed through CreateThread's void pointer.
DWORD WINAPI RunWork(void* work)
{
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

} // namespace

void ExpectReturnsWithin(const std::function<void()>& work, DWORD milliseconds, const char* what)
{
    // The thread uses the caller's function object by address. That works only because this
    // function waits for the thread or ends the process before returning.
    HANDLE thread = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread == nullptr)
    {
        std::fprintf(stderr, "cannot start a thread for %s\n", what);
        // Exit code 3 marks a thread that could not be started; 2 marks a timeout.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    if (WaitForSingleObject(thread, milliseconds) != WAIT_OBJECT_0)
    {
        std::fprintf(stderr, "FAILED: %s did not return within %lu ms\n", what, milliseconds);
        std::fflush(stderr);
        // The overrunning thread cannot be stopped and still uses work and its captures, so the
        // whole process ends.
        TerminateProcess(GetCurrentProcess(), 2);
    }
    CloseHandle(thread);
}

} // namespace asio_test
