// The meters' scale: 159 level thresholds 0.3 dB apart, and the step that a 16-bit level shows.
// Portable.
#pragma once

#include <array>
#include <cstdint>

namespace Vorq
{

class MeterThresholds
{
public:
    static constexpr int Count = 159;
    // T[i] = min(65535, floor(65536 x 10^(-0.3 x (158 - i) / 20))).
    static const std::array<uint16_t, Count>& Table();
    static uint16_t At(int index) { return Table()[index]; }
};

// 0 below T[0]; otherwise how many of T[0] .. T[157] the level reaches (1 .. 158). A binary search
// over one half of the table, chosen by one comparison with T[79].
int32_t MeterSteps(uint16_t level);

// The first pixel row of a 159-row meter drawn lit for a step 0 .. 158: step s lights the bottom
// s + 1 rows.
constexpr int32_t MeterLitTop(int32_t step)
{
    return MeterThresholds::Count - 1 - step;
}

} // namespace Vorq
