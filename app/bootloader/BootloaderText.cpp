/*
 * Turns firmware headers, hardware models and timestamps into the texts the bootloader window
 * shows. Headers that carry no usable timestamp or name throw, so callers can show an invalid text
 * instead.
 */
#include "BootloaderText.h"

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <windows.h>

#include <halvex/Models.h>

namespace Vorq
{

namespace
{

std::wstring FromAnsi(const std::string& text)
{
    // An empty name gives an empty text; any other name that cannot be converted throws.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        throw std::runtime_error("name cannot be converted");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace

bool HoldsFirmware(uint64_t timestamp)
{
    return timestamp != 0 && timestamp != FirmwareHeader::UninitialisedTimestamp;
}

std::wstring BootloaderModelName(uint16_t model)
{
    const wchar_t* name = Halvex::Model::NameOf(model);
    return name != nullptr ? name : L"Unrecognised box";
}

std::wstring FormatHardware(uint16_t model, uint16_t serialNumber)
{
    wchar_t text[64];
    // The serial number is zero-padded to five digits: 42 shows as [00042].
    swprintf(text, std::size(text), L"%ls [%05d]", BootloaderModelName(model).c_str(), serialNumber);
    return text;
}

std::string HeaderName(const FirmwareHeader& header)
{
    // The name field need not be terminated; strnlen stops at its end.
    return std::string(header.name, strnlen(header.name, sizeof header.name));
}

} // namespace Vorq

std::wstring FormatTimestamp(uint64_t time)
{
    // Values above INT64_MAX would turn negative as __time64_t, so they throw like a time that has
    // no local form.
    if (time > static_cast<uint64_t>(INT64_MAX))
        throw std::runtime_error("timestamp has no local time");
    const __time64_t seconds = static_cast<__time64_t>(time);
    tm local{};
    if (_localtime64_s(&local, &seconds) != 0)
        throw std::runtime_error("timestamp has no local time");
    wchar_t text[128];
    // The result is empty when the formatted time does not fit the buffer.
    if (wcsftime(text, std::size(text), L"%H:%M:%S %d %b %Y", &local) == 0)
        return {};
    return text;
}

std::wstring FormatFirmwareHeader(const FirmwareHeader& header)
{
    if (header.timestamp == 0)
        throw std::runtime_error("null timestamp");
    if (header.timestamp == FirmwareHeader::UninitialisedTimestamp)
        throw std::runtime_error("uninitialised timestamp");
    const std::wstring name = Vorq::FromAnsi(Vorq::HeaderName(header));
    const std::wstring time = FormatTimestamp(header.timestamp);
    // The buffer has room for both strings plus 32 for the fixed text and version numbers, and is
    // resized to the length swprintf reports; version 1.5 shows as v1.05.
    std::wstring text(name.size() + time.size() + 32, L'\0');
    const int length = swprintf(text.data(), text.size(), L"%ls  v%d.%02d,  %ls", name.c_str(),
                                header.versionMajor, header.versionMinor, time.c_str());
    text.resize(static_cast<size_t>(length));
    return text;
}
