#pragma once
// Who the ASIO driver is to hosts and to the registry: its class id and its name, which also names
// its key under the machine's ASIO key.
#include <halvex/Guids.h>

namespace Vorq
{

inline constexpr wchar_t AsioDriverName[] = L"Halvex USB Audio Class 2.0";

struct AsioDriverIdentity
{
    GUID classId;
    const wchar_t* name;
};

inline constexpr AsioDriverIdentity HalvexAsioDriver{Halvex::AsioDriverClass, AsioDriverName};

} // namespace Vorq
