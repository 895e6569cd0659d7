#pragma once
// The driver's control-panel call: start the control application, whose path the installation
// stored as "ControlPanel" in the driver's ASIO key, with the switch "-show".
#include "RegistryKey.h"

#include <asio/AsioTypes.h>

#include <string>

namespace Vorq
{

// The "ControlPanel" value of an open driver key; false when it is missing, empty or not REG_SZ.
bool ReadControlPanelPath(const RegistryKey& driverKey, std::wstring& path);

// ASE_OK when the program started; ASE_NotPresent when the driver's key, its value or the program
// is missing.
ASIOError OpenAsioControlPanel(const wchar_t* driverName);

} // namespace Vorq
