#pragma once
// Registration of the ASIO driver as a COM in-process server and as an ASIO driver of the machine,
// behind the module's DllRegisterServer and DllUnregisterServer.
#include "DriverIdentity.h"

#include <windows.h>

#include <string>

namespace Vorq
{

// Writes the class key (name, InprocServer32 with the module's lower-cased path and the threading
// model "Apartment") and the driver's key under HKLM\SOFTWARE\ASIO with its "CLSID" value. An
// earlier class key is removed first, so that exactly one set of entries remains. S_OK only when
// every entry was written, else E_FAIL.
HRESULT RegisterAsioDriver(const AsioDriverIdentity& driver, HMODULE module);

// Removes the class key and the driver's ASIO key with everything in them. S_OK when both are gone
// afterwards (also when they were never there), else E_FAIL.
HRESULT UnregisterAsioDriver(const AsioDriverIdentity& driver);

// The class id in registry form: braces, hyphens, upper-case digits.
std::wstring ClassIdString(const GUID& classId);

// The module (DLL or program) that this code is linked into.
HMODULE CurrentModule();

} // namespace Vorq
