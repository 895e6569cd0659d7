/*
 * Input latency is the buffer plus a capture delay looked up by rate, and 0 for a rate that is not
 * in the table. Output latency is the buffer plus whole frames per millisecond times the product
 * of the last two arguments.
 */
#include "Latency.h"

#include <gtest/gtest.h>

namespace
{

using namespace Vorq::AsioLatency;

TEST(Latency, InputAddsTheCaptureDelayOfTheRate)
{
    struct Case
    {
        uint32_t rate;
        uint32_t delay;
    };
    const Case cases[] = {{44100, 48},   {48000, 50},   {88200, 89},   {96000, 93}, {176400, 151},
                          {192000, 160}, {352800, 200}, {384000, 212}, {32000, 0},  {0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CaptureDelay(c.rate), c.delay) << c.rate;
        EXPECT_EQ(Input(256, c.rate), 256 + c.delay) << c.rate;
    }
}

TEST(Latency, OutputAddsTheQueuedUrbs)
{
    EXPECT_EQ(Input(256, 48000), 306u);
    // At 48 kHz, 48 frames per millisecond times 2 * 3 gives 288; at 44.1 kHz the 44.1 frames are
    // truncated to 44.
    EXPECT_EQ(Output(256, 48000, 2, 3), 256u + 48 * 6);
    EXPECT_EQ(Output(512, 44100, 8, 3), 512u + 44 * 24);
    EXPECT_EQ(Output(256, 96000, 0, 0), 256u);
}

} // namespace
