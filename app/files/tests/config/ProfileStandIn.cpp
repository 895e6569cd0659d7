// Temporary in-memory profile until the application's profile is available.
#include "../../src/config/ConfigProfile.h"

#include <map>

std::map<std::wstring, std::wstring> configProfile;

std::wstring ReadConfigProfile(const std::wstring& section)
{
    return configProfile[section];
}

void WriteConfigProfile(const std::wstring& section, const std::wstring& path)
{
    configProfile[section] = path;
}
