#include "RegistryKey.h"

#include <utility>

namespace Vorq
{

RegistryKey::~RegistryKey()
{
    Release();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), status_(other.status_)
{
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other)
    {
        Release();
        key_ = std::exchange(other.key_, nullptr);
        status_ = other.status_;
    }
    return *this;
}

bool RegistryKey::Open(HKEY parent, const wchar_t* subKey, REGSAM access)
{
    Release();
    HKEY opened = nullptr;
    status_ = RegOpenKeyExW(parent, subKey, 0, access, &opened);
    if (status_ != ERROR_SUCCESS)
    {
        if (opened != nullptr)
            RegCloseKey(opened);
        return false;
    }
    key_ = opened;
    return true;
}

bool RegistryKey::CreateAndOpen(HKEY parent, const wchar_t* subKey)
{
    Release();
    HKEY created = nullptr;
    status_ = RegCreateKeyW(parent, subKey, &created);
    if (status_ != ERROR_SUCCESS)
        return false;
    RegCloseKey(created);
    return Open(parent, subKey, KEY_ALL_ACCESS);
}

void RegistryKey::Release()
{
    if (key_ != nullptr)
        RegCloseKey(std::exchange(key_, nullptr));
}

bool RegistryKey::SetString(const wchar_t* valueName, const std::wstring& text) const
{
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
           ERROR_SUCCESS;
}

bool RegistryKey::ReadString(const wchar_t* valueName, std::wstring& text) const
{
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key_, valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // One character more than the stored data needs, so that data stored without its NUL still ends
    // inside the buffer.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    buffer.resize(bytes / sizeof(wchar_t));
    text = buffer.substr(0, buffer.find(L'\0'));
    return true;
}

bool DeleteRegistryTree(HKEY parent, const wchar_t* subKey)
{
    RegistryKey key;
    if (!key.Open(parent, subKey, KEY_ALL_ACCESS))
    {
        if (key.LastStatus() == ERROR_FILE_NOT_FOUND)
            return true;
        // A key that cannot be opened for full access may still be removable when it has no sub-keys.
        return RegDeleteKeyW(parent, subKey) == ERROR_SUCCESS;
    }
    for (;;)
    {
        DWORD subKeys = 0;
        if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        if (subKeys == 0)
            break;
        wchar_t child[MAX_PATH] = {};
        if (RegEnumKeyW(key.Get(), 0, child, MAX_PATH) != ERROR_SUCCESS)
            return false;
        // Each round removes the first sub-key or gives up: a sub-key that stays would be the first
        // one again in the next round, for ever.
        if (!DeleteRegistryTree(key.Get(), child))
            return false;
    }
    key.Release();
    return RegDeleteKeyW(parent, subKey) == ERROR_SUCCESS;
}

} // namespace Vorq
