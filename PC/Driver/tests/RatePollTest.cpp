// The measured rate in stepped time: a reply inside the window sizes the playback packets from the next
// URB on, one outside it or shorter than 8 bytes changes nothing.
#include <thread>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

struct MeasuredCase
{
    const char* name;
    uint32_t rate;
    std::vector<uint8_t> reply;
    // Sample frames per URB of 16 packets once the replies are in force, as 16.16 per packet.
    uint32_t samplesPerMicroframe;
};

class RatePollTest : public StreamingTest, public ::testing::WithParamInterface<MeasuredCase>
{
protected:
    size_t Polls() const
    {
        size_t polls = 0;
        for (const auto& record : device->Log().Records())
            polls += SetupOf(record) == SetupBytes(0xC1, 6, 0, 0, 8);
        return polls;
    }

    // Steps until the first poll has taken its reply, and lets the thread apply it.
    void StepPastFirstPoll()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Polls() == 0 && std::chrono::steady_clock::now() < deadline)
        {
            bench.StepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(Polls(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Sample frames of the playback URBs sent from `first` on.
    uint64_t PlaybackFramesFrom(size_t first, size_t* packets) const
    {
        uint64_t frames = 0;
        *packets = 0;
        const auto urbs = UrbsOf(PlaybackEndpoint);
        for (size_t index = first; index < urbs.size(); ++index)
            for (uint32_t length : urbs[index].transfer.lengths)
            {
                frames += length / (10 * 4);
                ++*packets;
            }
        return frames;
    }
};

// Replies are scripted for every poll of the run, so that the one value stays in force throughout.
TEST_P(RatePollTest, TheWindowDecidesWhichMeasurementSizesThePackets)
{
    const MeasuredCase test = GetParam();
    auto description = Nimbra2();
    description.sampleRate = test.rate;
    description.measuredRate = std::nullopt;
    bench.SetFrame(StartFrame);
    std::vector<std::vector<uint8_t>> replies(100, test.reply);
    auto& plugged = bench.Plug(description);
    device = &plugged;
    plugged.ScriptMeasuredRate(replies);
    StepPastFirstPoll();
    const size_t first = StartFrames(PlaybackEndpoint).size();
    bench.StepFrames(200);
    size_t packets = 0;
    const uint64_t frames = PlaybackFramesFrom(first, &packets);
    ASSERT_GT(packets, 1000u);
    // The accumulator carries the fraction; the frames of n packets are n x value, give or take one.
    const double expected = static_cast<double>(packets) * test.samplesPerMicroframe / 65536.0;
    EXPECT_NEAR(static_cast<double>(frames), expected, 1.0) << packets << " packets";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RatePollTest,
    ::testing::Values(MeasuredCase{"Accepted48k", 48000, {0x00, 0x01, 0x06, 0x00, 0, 0, 0, 0}, 0x60100},
                      MeasuredCase{"AboveTheWindow48k", 48000, {0x00, 0x03, 0x06, 0x00, 0, 0, 0, 0}, 0x60000},
                      MeasuredCase{"BelowTheWindow48k", 48000, {0x00, 0xFD, 0x05, 0x00, 0, 0, 0, 0}, 0x60000},
                      // Four bytes are half a reply: no rate is taken from it.
                      MeasuredCase{"ShortReply48k", 48000, {0x00, 0x01, 0x06, 0x00}, 0x60000},
                      // At 44.1 kHz the first accepted value replaces the starting midpoint 0x58333.
                      MeasuredCase{"Accepted44k", 44100, {0x00, 0x82, 0x05, 0x00, 0, 0, 0, 0}, 0x58200},
                      MeasuredCase{"Rejected44k", 44100, {0x00, 0x60, 0x05, 0x00, 0, 0, 0, 0}, 0x58333}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace driver_test
