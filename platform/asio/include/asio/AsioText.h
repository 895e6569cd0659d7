#pragma once
// The fixed text buffers that hosts hand to a driver, and the one way to fill them: truncated so
// that the terminating NUL always fits, never written past the host's buffer.
#include <cstddef>
#include <cstring>
#include <string_view>

// getDriverName: hosts pass char[32].
inline constexpr std::size_t kAsioDriverNameSize = 32;
// getErrorMessage: hosts keep the text in a 124-byte field of their driver record.
inline constexpr std::size_t kAsioErrorMessageSize = 124;
// ASIOChannelInfo::name and ASIOClockSource::name.
inline constexpr std::size_t kAsioChannelNameSize = 32;
inline constexpr std::size_t kAsioClockNameSize = 32;

// Copies at most size - 1 characters of text and a NUL; the rest of the buffer is zero-filled, so
// that nothing of an earlier text can be read behind the new one.
inline void CopyAsioText(char* destination, std::size_t size, std::string_view text)
{
    if (destination == nullptr || size == 0)
        return;
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(destination, text.data(), length);
    std::memset(destination + length, 0, size - length);
}
