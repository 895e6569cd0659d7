// A local wall-clock time with the layout and field names of Windows' SYSTEMTIME, so that the
// checkers' portable code can carry GetLocalTime's result without a Windows header.
#pragma once

#include <cstdint>

namespace Vorq
{

struct SystemTime
{
    uint16_t wYear = 0;
    uint16_t wMonth = 0; // 1 to 12; 0 in a time that was never set
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

static_assert(sizeof(SystemTime) == 16, "same size as SYSTEMTIME");

} // namespace Vorq
