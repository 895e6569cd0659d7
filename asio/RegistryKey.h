#pragma once
// Owners of registry keys and the few operations that registration and the control-panel call need.
#include <windows.h>

#include <string>

namespace Vorq
{

// One open registry key, closed when released or destroyed.
class RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Releases the key held, then opens parent\subKey with the access asked for.
    bool Open(HKEY parent, const wchar_t* subKey, REGSAM access);
    // Creates parent\subKey when it is missing, then opens it with full access.
    bool CreateAndOpen(HKEY parent, const wchar_t* subKey);
    void Release();

    HKEY Get() const { return key_; }
    // The registry's answer to the last Open or CreateAndOpen.
    LSTATUS LastStatus() const { return status_; }

    // A REG_SZ value, its terminating NUL counted in the data size; null names the default value.
    bool SetString(const wchar_t* valueName, const std::wstring& text) const;
    // A REG_SZ value up to its first NUL, whether or not the stored data carries one; values of any
    // other type are not read.
    bool ReadString(const wchar_t* valueName, std::wstring& text) const;

private:
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_SUCCESS;
};

// Deletes parent\subKey with everything below it. True when the key is gone afterwards, also when it
// was never there; false as soon as any part of the tree cannot be removed.
bool DeleteRegistryTree(HKEY parent, const wchar_t* subKey);

} // namespace Vorq
