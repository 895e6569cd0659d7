#include "panels/MeterLaw.h"

#include <algorithm>
#include <cmath>

namespace Vorq
{
namespace
{

std::array<uint16_t, MeterThresholds::Count> MakeThresholds()
{
    // No threshold lies within 0.003 of an integer, so double precision floors them exactly.
    std::array<uint16_t, MeterThresholds::Count> table{};
    for (int i = 0; i < MeterThresholds::Count; ++i)
    {
        const double level = std::floor(65536.0 * std::pow(10.0, -0.3 * (158 - i) / 20.0));
        table[i] = static_cast<uint16_t>(std::min(level, 65535.0));
    }
    return table;
}

constexpr int Middle = 79;
constexpr int Last = MeterThresholds::Count - 1;

} // namespace

const std::array<uint16_t, MeterThresholds::Count>& MeterThresholds::Table()
{
    static const std::array<uint16_t, Count> table = MakeThresholds();
    return table;
}

int32_t MeterSteps(uint16_t level)
{
    const auto& t = MeterThresholds::Table();
    if (level < t[0])
    {
        return 0;
    }
    // The first threshold above the level, searched in the half that holds it.
    const auto first = level < t[Middle] ? t.begin() : t.begin() + Middle + 1;
    const auto last = level < t[Middle] ? t.begin() + Middle + 1 : t.end();
    // No threshold above the level (65535 reaches T[158]) counts as step 158.
    const auto above = std::upper_bound(first, last, level);
    return std::min(static_cast<int32_t>(above - t.begin()), Last);
}

} // namespace Vorq
