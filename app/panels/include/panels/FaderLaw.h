// The mixer fader's gain law and the microphone fader's three pixels per step. Portable.
#pragma once

#include <array>
#include <cstdint>

namespace Vorq
{

// A mixer gain in 1/256 dB from a gain in quarter dB: a whole dB value w is w x 256; the quarters
// below it are stored one under their exact value ((w - 1) x 256 plus 191, 127, 63).
constexpr int32_t StoredGainFromQuarters(int32_t quarters)
{
    return quarters % 4 == 0 ? quarters * 64 : quarters * 64 - 1;
}

class FaderLaw
{
public:
    static constexpr int Positions = 166;
    static constexpr int16_t Silence = -32768;

    // The gain at a thumb position, 0 (top, loudest) to 165 (bottom, silence).
    static int16_t GainAt(int position);
    // The first position whose gain is not above the value; 165 when there is none.
    static int PositionOf(int32_t gain);
    static const std::array<int16_t, Positions>& Table();
};

// The microphone fader: three pixels a step, the minimum at the bottom of the travel.
struct MicFaderLaw
{
    static constexpr int32_t Position(int32_t value, int32_t minimum, int32_t travel)
    {
        return travel - 3 * (value - minimum) - 1;
    }
    static constexpr int32_t Value(int32_t position, int32_t minimum, int32_t travel)
    {
        return minimum + (travel - position - 1) / 3;
    }
};

} // namespace Vorq
