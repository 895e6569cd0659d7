// The measured rate in stepped time: a reply inside the window sizes the playback packets from the next
// URB on, one outside it or shorter than 8 bytes changes nothing.
#include <algorithm>
#include <thread>

#include <vq/sim/Streams.h>

#include "EventLogTool.h"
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
                      MeasuredCase{"Rejected44k", 44100, {0x00, 0x60, 0x05, 0x00, 0, 0, 0, 0}, 0x58333},
                      // The window's bounds at 48 kHz, 0x6024E and 0x5FDB2, belong to it.
                      MeasuredCase{"HighestIn48k", 48000, {0x4E, 0x02, 0x06, 0x00, 0, 0, 0, 0}, 0x6024E},
                      MeasuredCase{"JustAbove48k", 48000, {0x4F, 0x02, 0x06, 0x00, 0, 0, 0, 0}, 0x60000},
                      MeasuredCase{"LowestIn48k", 48000, {0xB2, 0xFD, 0x05, 0x00, 0, 0, 0, 0}, 0x5FDB2},
                      MeasuredCase{"JustBelow48k", 48000, {0xB1, 0xFD, 0x05, 0x00, 0, 0, 0, 0}, 0x60000}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowCase
{
    uint32_t rate;
    uint32_t windowHigh;
    uint32_t windowLow;
};

class RateWindowTest : public StreamingTest, public ::testing::WithParamInterface<WindowCase>
{
protected:
    static constexpr uint32_t AboveTheWindow = 0x80010038;
    static constexpr uint32_t BelowTheWindow = 0x80010037;
    static constexpr uint32_t BytesPerFrame = 2 * 4; // two playback channels of 4-byte subslots
};

// A change of rate sets that rate's window (a measurement above it is logged with WindowHigh, one below
// with WindowLow), and the playback packets follow the window's midpoint from the next URB on, since the
// old samples per microframe lie outside the new window. Every measurement is refused here, so that the
// midpoint stays in force.
TEST_P(RateWindowTest, AChangeSetsTheRatesWindowAndThePacketsFollowItsMidpoint)
{
    const WindowCase& window = GetParam();
    bench.Parameters().Set("DebugControlWord", 0x80010000);
    auto description = vq::sim::Preset("nimbra1");
    description.rates = vq::sim::DiscreteRates({44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000});
    description.sampleRate = window.rate == 48000 ? 44100 : 48000;
    description.measuredRate = std::nullopt;
    PlugAt(description);
    EventLogTool log;
    ASSERT_EQ(log.Start(overlapped, EventLogTool::HeaderSize + 64 * EventLogTool::EntrySize).status,
              vq::nt::Pending);
    const uint64_t changedAt = bench.Clock().Microframe();
    ASSERT_EQ(file.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(window.rate, 0)).status, vq::nt::Success);
    const auto above = vq::sim::MeasuredRateReply(0xFFFFFFFF, 0);
    const auto below = vq::sim::MeasuredRateReply(0, 0);
    std::vector<std::vector<uint8_t>> replies(200, Bytes(below.begin(), below.end()));
    replies.front() = Bytes(above.begin(), above.end());
    device->ScriptMeasuredRate(replies);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((log.EntriesOf(AboveTheWindow).empty() || log.EntriesOf(BelowTheWindow).empty()) &&
           std::chrono::steady_clock::now() < deadline)
    {
        bench.StepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto logged = log.Entries();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0].code, AboveTheWindow);
    EXPECT_EQ(logged[0].arguments[0], 0xFFFFFFFFu);
    EXPECT_EQ(logged[0].arguments[1], window.windowHigh);
    EXPECT_EQ(logged[1].code, BelowTheWindow);
    EXPECT_EQ(logged[1].arguments[0], 0u);
    EXPECT_EQ(logged[1].arguments[1], window.windowLow);

    bench.StepFrames(200);
    const uint64_t midpoint = (window.windowHigh + window.windowLow) / 2;
    const uint64_t perPacket = midpoint >> 16;
    uint64_t frames = 0;
    uint64_t packets = 0;
    for (const auto& urb : UrbsOf(PlaybackEndpoint))
    {
        if (urb.transfer.submittedMicroframe <= changedAt)
            continue;
        for (uint32_t length : urb.transfer.lengths)
        {
            ASSERT_EQ(length % BytesPerFrame, 0u);
            const uint64_t packetFrames = length / BytesPerFrame;
            EXPECT_TRUE(packetFrames == perPacket || packetFrames == perPacket + 1) << packetFrames;
            frames += packetFrames;
            ++packets;
        }
    }
    ASSERT_GT(packets, 1000u);
    // The accumulator carries the fraction: n packets hold n x midpoint frames, rounded down, or one more.
    const uint64_t least = packets * midpoint / 65536;
    EXPECT_GE(frames, least);
    EXPECT_LE(frames, least + 1);
}

INSTANTIATE_TEST_SUITE_P(
    KnownRates, RateWindowTest,
    ::testing::Values(WindowCase{44100, 0x58551, 0x58115}, WindowCase{48000, 0x6024E, 0x5FDB2},
                      WindowCase{88200, 0xB0AA2, 0xB022A}, WindowCase{96000, 0xC049C, 0xBFB64},
                      WindowCase{176400, 0x161544, 0x160455}, WindowCase{192000, 0x180938, 0x17F6C8},
                      WindowCase{352800, 0x2C2A88, 0x2C08AA}, WindowCase{384000, 0x301270, 0x2FED90}),
    [](const auto& info) { return std::to_string(info.param.rate); });

// The interface's clock runs 1000 ppm fast and its own replies say so: the playback packets follow the
// measurement, so that the interface's backlog of received frames stays within a packet or two for
// 2 s, where packets of the nominal rate would fall behind by 96 frames.
TEST_F(StreamingTest, PlaybackKeepsUpWithAClockOffNominal)
{
    auto description = Nimbra2();
    description.measuredRate = std::nullopt;
    description.clockPpm = 1000;
    PlugAt(description);
    auto polls = [this] {
        size_t count = 0;
        for (const auto& record : device->Log().Records())
            count += SetupOf(record) == SetupBytes(0xC1, 6, 0, 0, 8);
        return count;
    };
    std::vector<int64_t> backlog;
    while (bench.Frame() < StartFrame + 2000)
    {
        bench.StepFrames(1);
        // The measured-rate thread polls beside the stepped clock: each poll (one every fourth pump, the
        // pumps 2 frames apart from frame 1020 on) is awaited before the clock moves on.
        const uint32_t pumps = bench.Frame() >= 1020 ? (bench.Frame() - 1020) / 2 : 0;
        const size_t due = pumps == 0 ? 0 : (pumps - 1) / 4 + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (polls() < due && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (bench.Frame() >= StartFrame + 40)
            backlog.push_back(device->PlaybackBacklog());
    }
    EXPECT_GE(device->MeasuredSamplesPerMicroframe(), 0x60189u);
    const auto [least, most] = std::minmax_element(backlog.begin(), backlog.end());
    EXPECT_GE(*least, -12) << "the interface ran short of frames";
    EXPECT_LE(*most, 12);
}

} // namespace
} // namespace driver_test
