#pragma once
// The ASIO drivers of the machine, found as hosts find them: one key per driver under
// HKLM\SOFTWARE\ASIO, named by the driver, whose "CLSID" value names the class to create.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace Vorq::AsioHost
{

struct DriverEntry
{
    std::wstring name;
    CLSID classId{};
};

// Drivers in the registry's order; keys without a readable class id are left out, as hosts do.
std::vector<DriverEntry> ListAsioDrivers();
std::optional<DriverEntry> FindAsioDriver(const std::wstring& name);

} // namespace Vorq::AsioHost
