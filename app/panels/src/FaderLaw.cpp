#include "panels/FaderLaw.h"

namespace Vorq
{
namespace
{

// Quarter-dB steps of each section of the travel, as (first position, last position, gain at the
// first position, step), all in quarter dB.
struct Section
{
    int first;
    int last;
    int32_t startQuarters;
    int32_t stepQuarters;
};
constexpr Section Sections[] = {
    {0, 80, 0, -1},       // 0 dB to -20 dB in 0.25 dB
    {81, 140, -82, -2},   // -20.5 dB to -50 dB in 0.5 dB
    {141, 150, -204, -4}, // -51 dB to -60 dB in 1 dB
    {151, 164, -248, -8}, // -62 dB to -88 dB in 2 dB
};

constexpr std::array<int16_t, FaderLaw::Positions> MakeTable()
{
    std::array<int16_t, FaderLaw::Positions> table{};
    for (const Section& s : Sections)
    {
        for (int p = s.first; p <= s.last; ++p)
        {
            table[p] = static_cast<int16_t>(
                StoredGainFromQuarters(s.startQuarters + (p - s.first) * s.stepQuarters));
        }
    }
    table[FaderLaw::Positions - 1] = FaderLaw::Silence;
    return table;
}

constexpr std::array<int16_t, FaderLaw::Positions> Gains = MakeTable();

} // namespace

int16_t FaderLaw::GainAt(int position)
{
    if (position < 0)
    {
        position = 0;
    }
    if (position >= Positions)
    {
        position = Positions - 1;
    }
    return Gains[position];
}

int FaderLaw::PositionOf(int32_t gain)
{
    for (int p = 0; p < Positions; ++p)
    {
        if (Gains[p] <= gain)
        {
            return p;
        }
    }
    return Positions - 1;
}

const std::array<int16_t, FaderLaw::Positions>& FaderLaw::Table()
{
    return Gains;
}

} // namespace Vorq
