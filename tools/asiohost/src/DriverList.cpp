/*
 * Reads the ASIO driver list from the registry. ListAsioDrivers opens HKLM\SOFTWARE\ASIO through
 * the Key wrapper and walks its subkeys by index. It keeps each subkey whose CLSID string value
 * parses as a class id. FindAsioDriver then searches that list by name.
 */
#include <asiohost/DriverList.h>

#include <objbase.h>

namespace Vorq::AsioHost
{

namespace
{

// Owns an opened registry key and closes it on destruction; Get returns null when the key could
// not be opened.
class Key
{
public:
    Key(HKEY parent, const wchar_t* name)
    {
        if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key()
    {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::optional<CLSID> ReadClassId(HKEY asio, const std::wstring& name)
{
    wchar_t text[64] = {};
    // The size leaves one wchar_t free, so the string read fits with its NUL; the REG_SZ flag
    // makes a value of any other type fail, and that key is skipped.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(asio, name.c_str(), L"CLSID", RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    CLSID classId{};
    if (FAILED(CLSIDFromString(text, &classId)))
        return std::nullopt;
    return classId;
}

} // namespace

std::vector<DriverEntry> ListAsioDrivers()
{
    std::vector<DriverEntry> drivers;
    const Key asio(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO");
    if (asio.Get() == nullptr)
        return drivers;
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[256] = {};
        // Reset on each pass, since RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD length = 256;
        const LSTATUS status =
            RegEnumKeyExW(asio.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // A subkey that fails to enumerate, for example one whose name does not fit the
        // 256-character buffer, is skipped, and the loop goes on to the next index.
        if (status != ERROR_SUCCESS)
            continue;
        if (const std::optional<CLSID> classId = ReadClassId(asio.Get(), name))
            drivers.push_back(DriverEntry{name, *classId});
    }
    return drivers;
}

std::optional<DriverEntry> FindAsioDriver(const std::wstring& name)
{
    // Names compare case-insensitively, and the first match in registry order wins.
    for (DriverEntry& driver : ListAsioDrivers())
        if (_wcsicmp(driver.name.c_str(), name.c_str()) == 0)
            return driver;
    return std::nullopt;
}

} // namespace Vorq::AsioHost
