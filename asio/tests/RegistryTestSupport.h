#pragma once
// Registry helpers for tests that run against Wine's real registry.
#include <windows.h>

#include <functional>
#include <string>

namespace asio_test
{

// Keeps parent\name readable but refuses opening it for full access, as a key that belongs to
// another account does. The key's permissions are restored when the guard ends.
class LockedKey
{
public:
    LockedKey(HKEY parent, std::wstring name);
    ~LockedKey();
    LockedKey(const LockedKey&) = delete;
    LockedKey& operator=(const LockedKey&) = delete;

private:
    HKEY parent_;
    std::wstring name_;
};

bool KeyExists(HKEY root, const std::wstring& path);
// REG_SZ data of root\path\value (null: the default value) with its type and stored byte count.
struct StoredValue
{
    bool found = false;
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring text;
};
StoredValue ReadStoredValue(HKEY root, const std::wstring& path, const wchar_t* value);
DWORD CountValues(HKEY root, const std::wstring& path);
void WriteValue(HKEY root, const std::wstring& path, const wchar_t* value, DWORD type, const void* data,
                DWORD bytes);

// Runs work on its own thread. Work that has not returned within the limit would never return (a
// loop that cannot end): the process is ended with a failure rather than left to hang the run.
void ExpectReturnsWithin(const std::function<void()>& work, DWORD milliseconds, const char* what);

} // namespace asio_test
