// The knobs' arithmetic: which film frame a value shows, and how a drag turns pointer movement
// into value steps. Portable.
#pragma once

#include <cstdint>
#include <span>

namespace Vorq
{

// The frame of a film of `frames` frames for a fraction 0 .. 1 of the range: the fraction times the
// frame count, truncated; the top of the range shows the last frame.
int32_t FilmFrameIndex(double fraction, int32_t frames);

// A frame of a film joined from several strips: the strip that holds it and the frame within.
struct StripFrame
{
    int32_t strip;
    int32_t frame;
};
StripFrame SplitFilm(int32_t index, std::span<const int32_t> stripFrames);

// Angles are in units of pi, clockwise from straight up: 0 up, +0.5 right, -0.5 left, +-1 down.
double PointerAngle(int32_t x, int32_t y, int32_t centreX, int32_t centreY);
// An angle difference brought into -1 .. +1 by whole turns.
double WrapTurn(double difference);

// Value steps of an angular drag over an angle difference: the sweep span shared out over the
// range, truncated towards zero; none for an empty range.
int32_t AngularSteps(double difference, double span, int32_t range);
// Value steps of a horizontal drag: whole `step`-pixel runs, truncated towards zero; none while
// the step is unknown (0).
int32_t LinearSteps(int32_t dx, int32_t step);

} // namespace Vorq
