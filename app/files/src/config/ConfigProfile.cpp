/*
 * Reads and writes one "config" string per profile section through the MFC application object's
 * profile, keyed by the caller's section name.
 */
#include "ConfigProfile.h"

#include <afxwin.h>

namespace
{

constexpr wchar_t Entry[] = L"config";

} // namespace

namespace Vorq
{

std::wstring ReadConfigProfile(const std::wstring& section)
{
    return AfxGetApp()->GetProfileString(section.c_str(), Entry, L"").GetString();
}

void WriteConfigProfile(const std::wstring& section, const std::wstring& path)
{
    AfxGetApp()->WriteProfileString(section.c_str(), Entry, path.c_str());
}

} // namespace Vorq
