#include "panels/KnobLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vorq
{

int32_t FilmFrameIndex(double fraction, int32_t frames)
{
    const auto k = static_cast<int32_t>(frames * fraction);
    return k >= frames && frames > 0 ? frames - 1 : k;
}

StripFrame SplitFilm(int32_t index, std::span<const int32_t> stripFrames)
{
    int32_t strip = 0;
    // The last strip keeps whatever is left, so that no index can walk past the strips.
    while (strip + 1 < static_cast<int32_t>(stripFrames.size()) && index >= stripFrames[strip])
    {
        index -= stripFrames[strip];
        ++strip;
    }
    return {strip, index};
}

double PointerAngle(int32_t x, int32_t y, int32_t centreX, int32_t centreY)
{
    return std::atan2(static_cast<double>(x - centreX), static_cast<double>(centreY - y)) / std::numbers::pi;
}

double WrapTurn(double difference)
{
    while (difference > 1.0)
    {
        difference -= 2.0;
    }
    while (difference < -1.0)
    {
        difference += 2.0;
    }
    return difference;
}

int32_t AngularSteps(double difference, double span, int32_t range)
{
    if (range < 1 || span == 0.0)
    {
        return 0;
    }
    // Clamped before the conversion: a tiny span over a wide range gives huge step counts.
    const double steps = std::trunc(difference / (span / range));
    return static_cast<int32_t>(std::clamp(steps, -2147483648.0, 2147483647.0));
}

int32_t LinearSteps(int32_t dx, int32_t step)
{
    return step > 0 ? dx / step : 0;
}

} // namespace Vorq
