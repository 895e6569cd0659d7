#pragma once
// A binary's VERSIONINFO as Windows reads it, for the tests of the deliverables that carry one.
#include <windows.h>

#include <halvex/Version.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace common_test
{

struct VersionResource
{
    Halvex::VersionNumber file{};
    Halvex::VersionNumber product{};
    std::vector<BYTE> block;

    // A value of the English (United States, Unicode) string table; empty when there is none.
    std::wstring String(const wchar_t* name) const
    {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT characters = 0;
        if (!VerQueryValueW(block.data(), key.c_str(), &value, &characters) || value == nullptr)
            return {};
        const auto* text = static_cast<const wchar_t*>(value);
        return std::wstring(text, wcsnlen(text, characters));
    }
};

inline Halvex::VersionNumber VersionOf(DWORD mostSignificant, DWORD leastSignificant)
{
    return {HIWORD(mostSignificant), LOWORD(mostSignificant), HIWORD(leastSignificant),
            LOWORD(leastSignificant)};
}

// The resource of the binary at path; nothing when it has none.
inline std::optional<VersionResource> ReadVersionResource(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    VersionResource resource;
    resource.block.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, resource.block.data()))
        return std::nullopt;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(resource.block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    resource.file = VersionOf(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    resource.product = VersionOf(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    return resource;
}

} // namespace common_test
