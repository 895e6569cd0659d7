#pragma once
// Texts of the bootloader window: the interface's model, firmware headers and their timestamps.
#include <cstdint>
#include <string>

#include <files/FirmwareFile.h>

namespace Vorq
{

// A timestamp of 0 is no firmware, and neither is one with every bit set (an unprogrammed header).
bool HoldsFirmware(uint64_t timestamp);

// The model name by the model code the bootloader reports; "Unrecognised box" for any other code.
std::wstring BootloaderModelName(uint16_t model);

// "%s [%05d]" with the model name and the serial number.
std::wstring FormatHardware(uint16_t model, uint16_t serialNumber);

// The header's name, at most its 30 bytes up to the first NUL, as text of the thread's ANSI code page.
std::string HeaderName(const FirmwareHeader& header);

} // namespace Vorq

// The local time of the timestamp as "%H:%M:%S %d %b %Y", at most 128 characters; an empty text when
// it cannot be formatted. Throws std::runtime_error for a time that has no local time.
std::wstring FormatTimestamp(uint64_t time);

// "%s  v%d.%02d,  %s": name, version and timestamp. Throws std::runtime_error with "null timestamp" or
// "uninitialised timestamp" for a header that holds no firmware, or when the timestamp has no local
// time.
std::wstring FormatFirmwareHeader(const FirmwareHeader& header);
