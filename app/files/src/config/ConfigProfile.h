#pragma once
// The interface's "config" value in the control application's per-user profile: the path of a
// configuration file to apply when the interface's front panel opens, in the section named by the
// interface's display name.
#include <string>

namespace Vorq
{

std::wstring ReadConfigProfile(const std::wstring& section);
void WriteConfigProfile(const std::wstring& section, const std::wstring& path);

} // namespace Vorq
