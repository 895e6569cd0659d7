#pragma once
// The versions of the package and the versions its deliverables report, fixed once: the VERSIONINFO
// resource of every binary (VersionInfo.rc) and the code that reports a version take them from here.
// The resource compiler reads only the macros; C++ also gets typed constants.

// The package: every binary's product version, and the file version of all but the plug-ins.
#define HALVEX_PRODUCT_VERSION 1, 5, 6260, 0
#define HALVEX_PRODUCT_VERSION_TEXT "1.5.6260.0"

// The checker plug-ins' own version, which they report to hosts and print in their logs.
#define HALVEX_PLUGIN_VERSION 1, 0, 0, 0
#define HALVEX_PLUGIN_VERSION_TEXT "1.0.0"

#ifndef RC_INVOKED

#include <cstdint>

namespace Halvex
{

struct VersionNumber
{
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;

    friend constexpr bool operator==(const VersionNumber&, const VersionNumber&) = default;
};

inline constexpr VersionNumber ProductVersion = {HALVEX_PRODUCT_VERSION};
inline constexpr VersionNumber PluginVersion = {HALVEX_PLUGIN_VERSION};

// What the ASIO driver's getDriverVersion reports.
inline constexpr long AsioDriverVersion = 2;

// The plug-ins' version in the plug-in framework's packed form 0xMMMMmmbb (1.0.0 is 0x00010000).
inline constexpr int PluginVendorVersion =
    (PluginVersion.major << 16) | (PluginVersion.minor << 8) | PluginVersion.build;

} // namespace Halvex

#endif
