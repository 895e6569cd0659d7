/*
 * Computes the latencies reported to hosts in frames: input adds a fixed per-rate capture delay to
 * the buffer size, output adds the frames that queued URBs hold.
 */
#include "Latency.h"

#include <array>

namespace Vorq::AsioLatency
{

namespace
{

struct RateDelay
{
    uint32_t rate;
    uint32_t frames;
};

constexpr std::array<RateDelay, 8> CaptureDelays = {{
    {44100, 48},
    {48000, 50},
    {88200, 89},
    {96000, 93},
    {176400, 151},
    {192000, 160},
    {352800, 200},
    {384000, 212},
}};

} // namespace

uint32_t CaptureDelay(uint32_t rate)
{
    for (const RateDelay& entry : CaptureDelays)
        if (entry.rate == rate)
            return entry.frames;
    return 0;
}

uint32_t Input(uint32_t bufferSize, uint32_t rate)
{
    return bufferSize + CaptureDelay(rate);
}

uint32_t Output(uint32_t bufferSize, uint32_t rate, uint8_t framesPerUrb, uint8_t urbsInQueue)
{
    // The division truncates first: at 44100 with 2 frames per URB and 4 URBs, 44 * 2 * 4 = 352
    // frames are added.
    return bufferSize + rate / 1000 * framesPerUrb * urbsInQueue;
}

} // namespace Vorq::AsioLatency
