#pragma once
// Runs the host program, asiohost.exe, as a process of its own, as the tests of a driver run it.
#include <windows.h>

#include <string>

namespace Vorq::AsioHost
{

struct HostProcessResult
{
    DWORD exitCode = 0xFFFFFFFF;
    std::string output; // stdout and stderr together
};

// folder ends with a path separator; the process inherits this process's environment.
HostProcessResult RunHostProcess(const std::wstring& folder, const std::wstring& arguments);

} // namespace Vorq::AsioHost
