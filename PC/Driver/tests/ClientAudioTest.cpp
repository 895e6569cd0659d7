// The clients' audio in stepped time, sample by sample: the capture copy for each subslot size and
// layout, the playback mix on the wire, the halves' completions and records, a playback-only client's
// stop and restart, the position adjustment and the re-alignment on a new generation word.
#include <algorithm>
#include <functional>
#include <thread>

#include <vq/sim/Streams.h>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;

// The interface's capture word for frame f, channel c is (f << 8) | c; the driver takes a subslot's
// first three bytes, so a client sample carries the channel in bits 8-15 and the frame's low 16 bits
// in bits 16-31.
int32_t CapturedSample(uint64_t frame, uint32_t channel)
{
    return static_cast<int32_t>((static_cast<uint32_t>(frame & 0xFFFF) << 16) | (channel << 8));
}

uint32_t FrameOf(int32_t sample)
{
    return static_cast<uint32_t>(sample) >> 16;
}

std::vector<uint32_t> ChannelsOf(uint32_t mask)
{
    std::vector<uint32_t> channels;
    for (uint32_t channel = 0; channel < 32; ++channel)
        if ((mask & (1u << channel)) != 0)
            channels.push_back(channel);
    return channels;
}

// A client registered and attached, whose halves the test arms again as they complete.
class StreamClient
{
    StreamingTest& test_;

public:
    StreamClient(StreamingTest& test, uint32_t captureMask, uint32_t playbackMask, uint32_t m, uint32_t flags)
        : test_(test), buffer(captureMask, playbackMask, m, (flags & CLIENT_FLAG_INTERLEAVED) != 0)
    {
        id = test_.Register(captureMask, playbackMask);
        attach = test_.Attach(id, buffer, flags);
    }

    void Arm(uint8_t half, std::optional<int32_t> adjust = std::nullopt)
    {
        halves[half] = test_.Arm(id, half, adjust);
    }

    // The half that completed in the last step, if one did (its request is kept in `completed`).
    std::optional<uint8_t> TakeCompleted()
    {
        for (uint8_t half = 0; half < 2; ++half)
            if (halves[half] && halves[half]->Done())
            {
                completed = std::move(halves[half]);
                return half;
            }
        return std::nullopt;
    }

    // The record of the half that completed last. Its fields are packed: read them by value, since
    // gtest's macros bind references.
    Halvex::HalfBufferRecord Record() const
    {
        return RecordAt<Halvex::HalfBufferRecord>(completed->Result().output);
    }

    uint32_t id = 0;
    ClientBuffer buffer;
    std::unique_ptr<vq::sim::PendingIoctl> attach;
    std::unique_ptr<vq::sim::PendingIoctl> halves[2];
    std::unique_ptr<vq::sim::PendingIoctl> completed;
};

struct AudioCase
{
    const char* preset;
    bool interleaved;
    uint32_t captureMask;
    uint32_t playbackMask;
};

class ClientAudioTest : public StreamingTest
{
protected:
    // Streams past their first URBs: the pump's schedule is continuous from frame 1018 on.
    void Start(const vq::sim::Uac2Description& description)
    {
        PlugAt(description);
        StepToFrame(1030);
    }

    // Steps one frame at a time until a half of the client completes; returns it (re-armed when asked).
    uint8_t StepToNextHalf(StreamClient& client, bool rearm = true,
                           std::optional<int32_t> adjust = std::nullopt)
    {
        for (int frame = 0; frame < 1000; ++frame)
        {
            bench.StepFrames(1);
            if (auto half = client.TakeCompleted())
            {
                EXPECT_EQ(client.completed->Completions(), 1);
                if (rearm)
                    client.Arm(*half, adjust);
                return *half;
            }
        }
        ADD_FAILURE() << "no half completed";
        return 2;
    }

    // Runs 16 completions of a started client of 120 frames a half, both halves armed; `step` steps to
    // each completion and gives its half. Between the frames at which capture wrapped to half 1, all
    // steps but one are whole periods and that one is 3 frames.
    void ExpectOneShiftOfThreeFrames(
        const std::function<void(StreamClient& client, int completion, uint8_t& half)>& step)
    {
        Start(Nimbra2());
        const uint32_t m = 120;
        StreamClient client(*this, 0x1, 0x1, m, 0);
        client.Arm(0);
        client.Arm(1);
        std::vector<uint32_t> wrapFrames;
        for (int completion = 0; completion < 16; ++completion)
        {
            uint8_t half = 2;
            step(client, completion, half);
            if (HasFatalFailure())
                return;
            if (half == 1)
                wrapFrames.push_back(FrameOf(client.buffer.Capture(0, 0)));
        }
        std::vector<uint32_t> steps;
        for (size_t index = 1; index < wrapFrames.size(); ++index)
            steps.push_back((wrapFrames[index] - wrapFrames[index - 1] + 0x10000) % 0x10000 % (2 * m));
        EXPECT_EQ(std::count(steps.begin(), steps.end(), 3u), 1) << ::testing::PrintToString(steps);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), 0u), static_cast<long>(steps.size()) - 1);
    }

    size_t Polls() const
    {
        size_t polls = 0;
        for (const auto& record : device->Log().Records())
            polls += SetupOf(record) == SetupBytes(0xC1, 6, 0, 0, 8);
        return polls;
    }

    // Steps frame by frame, re-arming the client's halves, until the measured-rate thread has sent more
    // than `count` polls; returns how many it has sent.
    size_t StepPastPolls(StreamClient& client, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Polls() <= count && std::chrono::steady_clock::now() < deadline)
        {
            bench.StepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (auto half = client.TakeCompleted())
                client.Arm(*half);
        }
        return Polls();
    }

    // The generation words of the whole measured-rate replies so far, in order.
    std::vector<uint32_t> ReplyGenerations() const
    {
        std::vector<uint32_t> generations;
        for (const auto& record : device->Log().Records())
            if (SetupOf(record) == SetupBytes(0xC1, 6, 0, 0, 8) && record.data.size() == 8)
                generations.push_back(Le32(record.data, 4));
        return generations;
    }

    // Steps until the measured-rate thread has taken a reply that carries `generation`, and then until
    // the client's capture has wrapped, which compares the client's generation with the driver's. The
    // thread sends a poll only after it has taken the reply before, so a poll after the first such
    // reply tells that this reply has reached the driver, however late the thread ran.
    void StepUntilTheClientSaw(StreamClient& client, uint32_t generation)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;)
        {
            const auto generations = ReplyGenerations();
            const auto first = std::find(generations.begin(), generations.end(), generation);
            if (first != generations.end() && generations.end() - first > 1)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "no reply with generation " << generation << " reached the driver";
                return;
            }
            bench.StepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (auto half = client.TakeCompleted())
                client.Arm(*half);
        }
        while (StepToNextHalf(client) != 1 && !HasFailure())
        {
        }
    }
};

using CaptureLayoutTest = CaseTest<ClientAudioTest, AudioCase>;

// Every selected channel's samples arrive in order, frame after frame, across halves and buffer cycles.
TEST_P(CaptureLayoutTest, CaptureArrivesSampleExactInTheClientsLayout)
{
    const AudioCase test = GetParam();
    Start(vq::sim::Preset(test.preset));
    const uint32_t m = 120;
    StreamClient client(*this, test.captureMask, 0, m, test.interleaved ? CLIENT_FLAG_INTERLEAVED : 0);
    client.Arm(0);
    client.Arm(1);
    const auto channels = ChannelsOf(test.captureMask);

    std::optional<uint32_t> first;
    for (uint32_t completion = 0; completion < 6; ++completion)
    {
        const uint8_t half = StepToNextHalf(client);
        ASSERT_EQ(half, completion % 2) << "halves complete alternately from half 0";
        EXPECT_EQ(client.completed->Result().information, HalfRecordSize);
        if (!first)
            first = FrameOf(client.buffer.Capture(0, 0));
        const uint64_t cycleStart = *first + (completion / 2) * 2ull * m;
        for (uint32_t position = half * m; position < (half + 1) * m; ++position)
            for (uint32_t k = 0; k < channels.size(); ++k)
                ASSERT_EQ(client.buffer.Capture(k, position),
                          CapturedSample(cycleStart + position, channels[k]))
                    << "completion " << completion << " position " << position << " channel " << channels[k];
    }
}

INSTANTIATE_TEST_SUITE_P(Subslots, CaptureLayoutTest,
                         ::testing::Values(AudioCase{"nimbra2", false, 0x29, 0},
                                           AudioCase{"nimbra2", true, 0xA4, 0},
                                           AudioCase{"morvane", false, 0x20029, 0},
                                           AudioCase{"morvane", true, 0x3FFFF, 0}));

using PlaybackLayoutTest = CaseTest<ClientAudioTest, AudioCase>;

// The client's playback samples reach the interface in order, on its selected channels only; a client
// that records too plays 2 frames ahead of its capture position, a playback-only client from position 0.
TEST_P(PlaybackLayoutTest, PlaybackArrivesSampleExactOnTheSelectedChannels)
{
    const AudioCase test = GetParam();
    auto description = vq::sim::Preset(test.preset);
    Start(description);
    const uint32_t m = 120;
    StreamClient client(*this, test.captureMask, test.playbackMask, m,
                        test.interleaved ? CLIENT_FLAG_INTERLEAVED : 0);
    const auto channels = ChannelsOf(test.playbackMask);
    auto pattern = [&](uint32_t k, uint32_t position) {
        return static_cast<int32_t>(((k + 1) << 24) | (position << 8));
    };
    for (uint32_t position = 0; position < 2 * m; ++position)
        for (uint32_t k = 0; k < channels.size(); ++k)
            client.buffer.Playback(k, position) = pattern(k, position);
    client.Arm(0);
    client.Arm(1);
    for (int completion = 0; completion < 6; ++completion)
        StepToNextHalf(client);

    const uint32_t startPosition = test.captureMask != 0 ? 2 : 0;
    for (uint32_t channel = 0; channel < description.playbackChannels; ++channel)
    {
        const auto samples = device->PlaybackSamples(channel);
        const auto selected = std::find(channels.begin(), channels.end(), channel);
        const auto firstSound =
            std::find_if(samples.begin(), samples.end(), [](int32_t s) { return s != 0; });
        if (selected == channels.end())
        {
            EXPECT_EQ(firstSound, samples.end()) << "channel " << channel << " is not the client's";
            continue;
        }
        const uint32_t k = static_cast<uint32_t>(selected - channels.begin());
        ASSERT_NE(firstSound, samples.end());
        uint32_t position = startPosition;
        for (auto sample = firstSound; sample != samples.end(); ++sample, position = (position + 1) % (2 * m))
            ASSERT_EQ(*sample, pattern(k, position))
                << "channel " << channel << " sample " << (sample - samples.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Subslots, PlaybackLayoutTest,
                         ::testing::Values(AudioCase{"nimbra2", false, 0, 0x212},
                                           AudioCase{"nimbra2", true, 0x1, 0x212},
                                           AudioCase{"morvane", false, 0x1, 0x20012},
                                           AudioCase{"morvane", true, 0, 0x3FFFF}));

// Half 0 completes with 25 zero bytes; half 1 with the record of the capture URB in which the buffer
// wrapped: its start frame, the bus counter when its pump ran, and the wrapping sample's frame and
// offset, which the captured data confirms.
TEST_F(ClientAudioTest, HalfRecordsDescribeTheWrapAndItsUrb)
{
    Start(Nimbra2());
    const uint32_t m = 130;
    StreamClient client(*this, 0x1, 0x1, m, 0);
    client.Arm(0);
    client.Arm(1);
    uint32_t inSyncRecords = 0;
    for (int completion = 0; completion < 12; ++completion)
    {
        const uint8_t half = StepToNextHalf(client);
        const auto result = client.completed->Result();
        EXPECT_EQ(result.status, nt::Success);
        EXPECT_EQ(result.information, HalfRecordSize);
        EXPECT_EQ(result.priorityBoost, 8) << "the client's audio thread runs at once";
        if (half == 0)
        {
            EXPECT_EQ(result.output, Bytes(25, 0));
            continue;
        }
        const auto record = client.Record();
        const uint32_t urbStartFrame = record.UrbStartFrame;
        const uint32_t boundaryFrame = record.BoundaryFrame;
        const uint32_t boundaryOffset = record.BoundaryOffset;
        const auto urbs = UrbsOf(CaptureEndpoint);
        EXPECT_TRUE(std::any_of(urbs.begin(), urbs.end(),
                                [&](const auto& urb) { return urb.transfer.startFrame == urbStartFrame; }));
        EXPECT_EQ(int64_t{record.PerformanceCount}, static_cast<int64_t>(urbStartFrame + 2) * 8 * 1250);
        ASSERT_GE(boundaryFrame, urbStartFrame + 6);
        ASSERT_LE(boundaryOffset, 48u);
        const uint32_t index = (boundaryFrame - urbStartFrame - 6) * 48 + boundaryOffset;
        // The sample-clock frame of the URB's first sample: the first capture packet of its first frame.
        uint64_t urbFirstFrame = 0;
        for (const auto& packet : device->CapturePackets())
            if (packet.microframe == urbStartFrame * 8ull)
                urbFirstFrame = packet.firstFrame;
        EXPECT_EQ(client.buffer.Capture(0, 0), CapturedSample(urbFirstFrame + index, 0));
        EXPECT_EQ(uint32_t{record.Generation}, 0u);
        inSyncRecords += record.InSync;
    }
    EXPECT_GE(inSyncRecords, 4u) << "playback stays two samples behind capture";
}

// A wait whose output cannot hold the 25-byte record reports no bytes rather than a record it never
// wrote.
TEST_F(ClientAudioTest, AWaitWithAShortOutputReportsNoRecord)
{
    Start(Nimbra2());
    StreamClient client(*this, 0x1, 0x1, 100, 0);
    auto half0 = overlapped.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(client.id, 0), 10);
    auto half1 = overlapped.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(client.id, 1), 10);
    for (int frame = 0; frame < 20 && !half1->Done(); ++frame)
        bench.StepFrames(1);
    for (auto* half : {half0.get(), half1.get()})
    {
        ASSERT_TRUE(half->Done());
        EXPECT_EQ(half->Result().status, nt::Success);
        EXPECT_EQ(half->Result().information, 0u);
        EXPECT_EQ(half->Result().output, Bytes(10, 0xEE));
    }
}

TEST_F(ClientAudioTest, AFirstArmOfHalfOneStartsAtTheMiddle)
{
    Start(Nimbra2());
    StreamClient client(*this, 0x1, 0, 100, 0);
    client.Arm(1);
    client.Arm(0);
    EXPECT_EQ(StepToNextHalf(client), 1);
    EXPECT_EQ(client.buffer.Capture(0, 99), 0) << "the first half is written only after the wrap";
    EXPECT_NE(client.buffer.Capture(0, 100), 0);
    EXPECT_EQ(StepToNextHalf(client), 0);
    EXPECT_EQ(StepToNextHalf(client), 1);
}

// The runs of non-zero samples of a channel, each in order of arrival.
std::vector<std::vector<int32_t>> SoundRuns(const std::vector<int32_t>& samples)
{
    std::vector<std::vector<int32_t>> runs;
    bool inRun = false;
    for (int32_t sample : samples)
    {
        if (sample != 0 && !inRun)
            runs.emplace_back();
        inRun = sample != 0;
        if (inRun)
            runs.back().push_back(sample);
    }
    return runs;
}

// A client that only plays is clocked by its playback: with no half wait pending it stops, and its
// next arm starts it again from that half.
TEST_F(ClientAudioTest, APlaybackOnlyClientStopsWithoutWaitsAndRestartsAtItsNextArm)
{
    Start(Nimbra2());
    StreamClient client(*this, 0, 0x1, 100, 0);
    auto value = [](uint32_t position) { return static_cast<int32_t>((position + 1) << 8); };
    for (uint32_t position = 0; position < 200; ++position)
        client.buffer.Playback(0, position) = value(position);
    client.Arm(0);
    EXPECT_EQ(StepToNextHalf(client, false), 0);
    EXPECT_EQ(client.completed->Result().output, Bytes(25, 0));
    bench.StepFrames(20);
    client.Arm(1);
    EXPECT_EQ(StepToNextHalf(client, false), 1);
    bench.StepFrames(20);

    const auto runs = SoundRuns(device->PlaybackSamples(0));
    ASSERT_EQ(runs.size(), 2u) << "one stop between the two runs";
    ASSERT_GE(runs[0].size(), 100u);
    ASSERT_GE(runs[1].size(), 100u);
    for (uint32_t index = 0; index < runs[0].size(); ++index)
        ASSERT_EQ(runs[0][index], value(index % 200)) << index;
    for (uint32_t index = 0; index < runs[1].size(); ++index)
        ASSERT_EQ(runs[1][index], value((100 + index) % 200)) << index;
}

TEST_F(ClientAudioTest, APositionAdjustmentMovesTheCapturePosition)
{
    // One arm of half 0 asks for -3 frames; the next in-sync comparison applies it, once.
    ExpectOneShiftOfThreeFrames([this](StreamClient& client, int completion, uint8_t& half) {
        const bool adjust = completion == 6;
        half = StepToNextHalf(client, true, adjust ? std::optional<int32_t>(-3) : std::nullopt);
    });
}

// A half whose request was not pending as the capture position passed it completes as the position
// next passes it, one buffer later, and never on the way back into it: 192 frames a half, half 0's
// request armed again only once the position has passed the middle.
TEST_F(ClientAudioTest, AHalfArmedTooLateCompletesOneBufferLater)
{
    // A client with capture channels is clocked by capture, one without by playback.
    const struct
    {
        const char* clocking;
        uint32_t captureMask;
    } cases[] = {{"capture", 0x1}, {"playback", 0x0}};
    Start(Nimbra2());
    const uint32_t m = 192;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.clocking);
        StreamClient client(*this, c.captureMask, 0x1, m, 0);
        client.Arm(0);
        client.Arm(1);
        ASSERT_EQ(StepToNextHalf(client, false), 0);
        ASSERT_EQ(StepToNextHalf(client), 1);
        const uint32_t wrapped = bench.Frame();
        // 4 ms after the wrap the position has passed the middle (192 frames), 4 ms before the next wrap.
        bench.StepFrames(5);
        ASSERT_FALSE(client.TakeCompleted());
        client.Arm(0);
        // The position passes the middle again 3m frames after the wrap, six URBs of 96 frames later.
        while (bench.Frame() + 1 < wrapped + 12)
        {
            bench.StepFrames(1);
            ASSERT_FALSE(client.halves[0]->Done()) << "half 0 completed at frame " << bench.Frame();
        }
        EXPECT_EQ(StepToNextHalf(client), 0);
        EXPECT_EQ(bench.Frame(), wrapped + 12);
        EXPECT_EQ(StepToNextHalf(client), 1);
    }
}

// A new generation word re-aligns the started clients at their next capture boundary; the record then
// tells the word the client had seen before the latest change.
TEST_F(ClientAudioTest, ANewGenerationWordRealignsTheClient)
{
    Start(Nimbra2());
    StreamClient client(*this, 0x1, 0x1, 100, 0);
    client.Arm(0);
    client.Arm(1);
    StepPastPolls(client, 0);
    device->SetRateGeneration(5);
    StepUntilTheClientSaw(client, 5);
    device->SetRateGeneration(9);
    StepUntilTheClientSaw(client, 9);
    std::vector<uint32_t> generations;
    for (int completion = 0; completion < 6; ++completion)
        if (StepToNextHalf(client) == 1)
            generations.push_back(uint32_t{client.Record().Generation});
    EXPECT_EQ(generations.back(), 5u) << ::testing::PrintToString(generations);
}

// The generation word comes with every whole reply, also one whose rate lies outside the window: two
// such replies with new words re-align the client twice, and the record tells the first word. The
// rate the packets follow stays where it was.
TEST_F(ClientAudioTest, ARejectedMeasurementStillBringsItsGeneration)
{
    Start(Nimbra2());
    StreamClient client(*this, 0x1, 0x1, 100, 0);
    client.Arm(0);
    client.Arm(1);
    auto rejected = [](uint32_t generation, size_t count) {
        const auto reply = vq::sim::MeasuredRateReply(0x60300, generation);
        return std::vector<std::vector<uint8_t>>(count, Bytes(reply.begin(), reply.end()));
    };
    StepPastPolls(client, 0);
    device->ScriptMeasuredRate(rejected(5, 2));
    StepUntilTheClientSaw(client, 5);
    device->ScriptMeasuredRate(rejected(9, 1000));
    StepUntilTheClientSaw(client, 9);
    std::vector<uint32_t> generations;
    for (int completion = 0; completion < 6; ++completion)
        if (StepToNextHalf(client) == 1)
            generations.push_back(uint32_t{client.Record().Generation});
    EXPECT_EQ(generations.back(), 5u) << ::testing::PrintToString(generations);
    const auto playback = UrbsOf(PlaybackEndpoint);
    for (uint32_t length : playback.back().transfer.lengths)
        EXPECT_EQ(length, 6u * 10 * 4) << "the rejected rate sizes no packet";
}

struct HalfTimingCase
{
    const char* name;
    uint32_t captureMask;
    uint32_t playbackMask;
};

using HalfTimingTest = CaseTest<ClientAudioTest, HalfTimingCase>;

// 96 frames per URB (48 kHz, FramesPerUrb 2): a client of 192 frames per half, armed after the pump of
// frame 1030, starts with the pump of frame 1032 and reaches its middle, so completes half 0, in the
// pump of 1034, whichever side clocks it.
TEST_P(HalfTimingTest, HalfZeroCompletesInThePumpThatReachesTheMiddle)
{
    const HalfTimingCase& test = GetParam();
    Start(Nimbra2());
    StreamClient client(*this, test.captureMask, test.playbackMask, 192, 0);
    client.Arm(0);
    client.Arm(1);
    StepToFrame(1032);
    EXPECT_FALSE(client.halves[0]->Done()) << "96 of 192 frames";
    StepToFrame(1034);
    ASSERT_TRUE(client.halves[0]->Done()) << "192 of 192 frames";
    EXPECT_EQ(client.halves[0]->Result().output, Bytes(25, 0));
    EXPECT_FALSE(client.halves[1]->Done());
    StepToFrame(1038);
    EXPECT_TRUE(client.halves[1]->Done()) << "384 frames: the wrap";
}

INSTANTIATE_TEST_SUITE_P(Clocks, HalfTimingTest,
                         ::testing::Values(HalfTimingCase{"ClockedByCapture", 0x1, 0x1},
                                           HalfTimingCase{"ClockedByPlayback", 0, 0x1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client armed between two pumps starts with the next one: its capture position 0 holds the first
// frame of the capture URB that pump hands over, and its playback first sounds in the playback URB
// that pump sends (2 frames ahead of its capture position).
TEST_F(ClientAudioTest, AClientStartsWithTheNextPumpsUrbs)
{
    Start(Nimbra2());
    const uint32_t m = 120;
    StreamClient client(*this, 0x1, 0x1, m, 0);
    auto played = [](uint32_t position) { return static_cast<int32_t>((position + 1) << 8); };
    for (uint32_t position = 0; position < 2 * m; ++position)
        client.buffer.Playback(0, position) = played(position);
    client.Arm(0);
    client.Arm(1);
    StepToFrame(1032); // its pump hands over the capture URB of frame 1030 and sends playback for 1036

    uint64_t firstFrame = 0;
    for (const auto& packet : device->CapturePackets())
        if (packet.microframe == 1030 * 8)
            firstFrame = packet.firstFrame;
    EXPECT_EQ(client.buffer.Capture(0, 0), CapturedSample(firstFrame, 0));
    EXPECT_EQ(client.buffer.Capture(0, 95), CapturedSample(firstFrame + 95, 0));
    EXPECT_EQ(client.buffer.Capture(0, 96), 0) << "one URB of 96 frames so far";

    StepToFrame(1040);
    const auto packets = device->PlaybackPackets();
    const auto sounding = std::find_if(packets.begin(), packets.end(), [](const auto& packet) {
        return std::any_of(packet.bytes.begin(), packet.bytes.end(), [](uint8_t b) { return b != 0; });
    });
    ASSERT_NE(sounding, packets.end());
    EXPECT_EQ(sounding->microframe, 1036u * 8) << "the first packet of the URB that pump sent";
    EXPECT_EQ(vq::sim::SubslotSample(sounding->bytes.data(), 4), played(2));
}

// A wait for a half that is already pending is refused, yet its PositionAdjust is taken before that
// check: the next in-sync comparison applies it, once.
TEST_F(ClientAudioTest, ARefusedWaitStillLeavesItsAdjustment)
{
    ASSERT_NO_FATAL_FAILURE(
        ExpectOneShiftOfThreeFrames([this](StreamClient& client, int completion, uint8_t& half) {
            half = StepToNextHalf(client);
            if (completion == 6)
            {
                ASSERT_EQ(half, 0);
                vq::sim::IoctlResult refused;
                auto again = Arm(client.id, 0, -3, &refused);
                EXPECT_EQ(refused.status, nt::Unsuccessful) << "half 0 is pending already";
            }
        }));
}

TEST_F(ClientAudioTest, TwoClientsAtFullScaleAreClampedOnTheWire)
{
    Start(Nimbra2());
    StreamClient first(*this, 0, 0x1, 100, 0);
    StreamClient second(*this, 0, 0x1, 100, CLIENT_FLAG_INTERLEAVED);
    for (auto* client : {&first, &second})
    {
        std::fill(client->buffer.samples.begin(), client->buffer.samples.end(), 0x7FFFFF00);
        client->Arm(0);
        client->Arm(1);
    }
    // Both keep playing while the mixed URBs reach the interface at their frames.
    for (int frame = 0; frame < 20; ++frame)
    {
        bench.StepFrames(1);
        for (auto* client : {&first, &second})
            if (auto half = client->TakeCompleted())
                client->Arm(*half);
    }
    const auto samples = device->PlaybackSamples(0);
    EXPECT_NE(std::find(samples.begin(), samples.end(), 0x7FFFFFFF), samples.end());
    EXPECT_EQ(
        std::find_if(samples.begin(), samples.end(), [](int32_t s) { return s != 0 && s != 0x7FFFFFFF; }),
        samples.end());
}

// Capture channels that the interface cannot stream to the client (no capture format) leave the
// client clocked by its playback: its halves still complete.
TEST_F(ClientAudioTest, AClientWhoseCaptureIsNotStreamedIsClockedByPlayback)
{
    auto description = Nimbra2();
    description.quirks.captureFormat = false;
    Start(description);
    StreamClient client(*this, 0x1, 0x1, 100, 0);
    client.Arm(0);
    client.Arm(1);
    EXPECT_EQ(StepToNextHalf(client), 0);
    EXPECT_EQ(StepToNextHalf(client), 1);
    EXPECT_EQ(uint32_t{client.Record().UrbStartFrame}, 0u);
}

// After a change from 48 to 96 kHz the next URB's packets carry 12 samples: the old measurement lies
// outside the new window.
TEST_F(ClientAudioTest, PlaybackPacketsFollowARateChangeAtOnce)
{
    auto description = Nimbra2();
    PlugAt(description);
    StepToFrame(1030);
    EXPECT_EQ(file.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(96000, 0)).status, nt::Success);
    const size_t before = device->PlaybackPackets().size();
    const auto sentBefore = StartFrames(PlaybackEndpoint).size();
    StepToFrame(1050);
    const auto packets = device->PlaybackPackets();
    const auto urbs = UrbsOf(PlaybackEndpoint);
    ASSERT_GT(urbs.size(), sentBefore);
    for (size_t index = sentBefore; index < urbs.size(); ++index)
        for (uint32_t length : urbs[index].transfer.lengths)
            EXPECT_EQ(length, 12u * 10 * 4) << urbs[index].transfer.startFrame;
    EXPECT_GT(packets.size(), before);
}

} // namespace
} // namespace driver_test
