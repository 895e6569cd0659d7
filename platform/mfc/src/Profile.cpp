// The per-user profile: HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>.
#include <afxwin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <vq/mfc/detail/Rules.h>

namespace
{

// Owns an open key for one scope.
class Key
{
public:
    // Takes ownership of the handle; a null handle is allowed and is never closed.
    explicit Key(HKEY key) : key(key) {}
    ~Key()
    {
        if (key != nullptr)
            RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key; }
    explicit operator bool() const { return key != nullptr; }

private:
    HKEY key;
};

} // namespace

void CWinApp::SetRegistryKey(LPCTSTR key)
{
    // The text is kept in members so that the raw pointers point into storage that this object
    // owns.
    registryKey = key;
    m_pszRegistryKey = registryKey;
    // The profile name comes from the application name at the moment of this call; a null name
    // leaves it empty.
    profileName = m_pszAppName != nullptr ? m_pszAppName : L"";
    m_pszProfileName = profileName;
}

HKEY CWinApp::GetAppRegistryKey()
{
    // Fail ends the process, so no key is made under an empty registry key name.
    if (registryKey.IsEmpty())
        vq::mfc::detail::Fail("the profile is used before SetRegistryKey");
    const CString path = L"Software\\" + registryKey + L"\\" + profileName;
    HKEY key = nullptr;
    // RegCreateKeyExW creates any missing keys along the path; the caller owns the returned key,
    // which is null on any registry error.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY CWinApp::GetSectionKey(LPCTSTR section)
{
    return OpenSectionKey(section, true);
}

// With create false the key is only opened for reading, so a read never creates a section; with
// create true missing keys are made with read and write access.
HKEY CWinApp::OpenSectionKey(LPCTSTR section, bool create)
{
    if (registryKey.IsEmpty())
        vq::mfc::detail::Fail("the profile is used before SetRegistryKey");
    const CString path = L"Software\\" + registryKey + L"\\" + profileName + L"\\" + section;
    HKEY key = nullptr;
    const LONG status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

bool CWinApp::ReadProfileValue(LPCTSTR section, LPCTSTR entry, DWORD type, std::vector<BYTE>& bytes)
{
    // The first query passes no buffer, so it only reports the type and size; a value of another
    // type counts as missing, e.g. a REG_SZ entry read as REG_DWORD gives false and the caller's
    // default.
    const Key key(OpenSectionKey(section, false));
    DWORD storedType = 0;
    DWORD size = 0;
    if (!key || RegQueryValueExW(key.get(), entry, nullptr, &storedType, nullptr, &size) != ERROR_SUCCESS ||
        storedType != type)
        return false;
    bytes.resize(size);
    if (RegQueryValueExW(key.get(), entry, nullptr, &storedType, bytes.data(), &size) != ERROR_SUCCESS ||
        storedType != type)
        return false;
    // The second query reports the bytes it actually wrote, which can differ from the first size
    // if the value changed between the two calls.
    bytes.resize(size);
    return true;
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue)
{
    std::vector<BYTE> bytes;
    DWORD value = 0;
    // A DWORD must be exactly four bytes long; any other size also gives the default.
    if (!ReadProfileValue(section, entry, REG_DWORD, bytes) || bytes.size() != sizeof(value))
        return static_cast<UINT>(defaultValue);
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value)
{
    const Key key(OpenSectionKey(section, true));
    // A negative int is stored as its two's-complement DWORD, e.g. -1 as 0xFFFFFFFF.
    const DWORD data = static_cast<DWORD>(value);
    return key && RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                 sizeof(data)) == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue)
{
    std::vector<BYTE> bytes;
    if (!ReadProfileValue(section, entry, REG_SZ, bytes))
        return CString(defaultValue);
    // The stored bytes need not end in a NUL: the text ends at the first one or at the last whole character.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    // An odd byte count loses its last byte, e.g. 7 stored bytes become 3 characters.
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return CString(text.c_str());
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value)
{
    // A null entry deletes the whole section, with all its subkeys and values, under the
    // application key.
    if (entry == nullptr)
    {
        const Key application(GetAppRegistryKey());
        return application && RegDeleteTreeW(application.get(), section) == ERROR_SUCCESS;
    }
    const Key key(OpenSectionKey(section, true));
    if (!key)
        return FALSE;
    // A null value deletes only this entry.
    if (value == nullptr)
        return RegDeleteValueW(key.get(), entry) == ERROR_SUCCESS;
    // The size counts the terminating NUL, e.g. "abc" is written as 8 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) ==
           ERROR_SUCCESS;
}

// Both outputs are cleared first, so on failure the caller gets null and 0.
BOOL CWinApp::GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes)
{
    *data = nullptr;
    *bytes = 0;
    std::vector<BYTE> value;
    if (!ReadProfileValue(section, entry, REG_BINARY, value))
        return FALSE;
    // At least one byte is allocated, so an empty value still gives a non-null block; the caller
    // owns it, and it comes from new[].
    auto* block = new BYTE[value.empty() ? 1 : value.size()];
    std::copy(value.begin(), value.end(), block);
    *data = block;
    *bytes = static_cast<UINT>(value.size());
    return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes)
{
    const Key key(OpenSectionKey(section, true));
    // The section is created if it is missing.
    return key && RegSetValueExW(key.get(), entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}
