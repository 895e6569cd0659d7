// Packets that the bus did not transfer, in stepped time, sample by sample. A capture packet whose
// status is an error keeps its place as silence of the frames the interface's clock produced in its
// microframes: every later sample stays where it belongs, the half records' stamps keep their time line
// and playback stays in step with capture. A playback URB that the bus refuses, or whose packets come
// too late, loses its frames on the wire, and nothing else moves.
#include <algorithm>
#include <optional>

#include <vq/sim/Streams.h>

#include "EventLog.h"
#include "EventLogTool.h"
#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;

constexpr uint32_t FramesPerHalf = 480;
constexpr uint32_t IsoNotAccessedLate = 0xC0050000;
constexpr uint32_t CaptureRamp = 0x20004024;

// The interface's capture word for frame f, channel c is (f << 8) | c; the driver takes a subslot's
// first three bytes.
int32_t CapturedSample(uint64_t frame, uint32_t channel)
{
    return static_cast<int32_t>((static_cast<uint32_t>(frame & 0xFFFF) << 16) | (channel << 8));
}

// A client with two capture channels and one playback channel that the test re-arms as its halves
// complete, keeping every capture half and every half-1 record in order.
class RecordingClient
{
    StreamingTest& test_;

public:
    RecordingClient(StreamingTest& test, uint32_t captureMask, uint32_t playbackMask)
        : test_(test), buffer(captureMask, playbackMask, FramesPerHalf, false)
    {
        id = test_.Register(captureMask, playbackMask);
        attach = test_.Attach(id, buffer);
        halves[0] = test_.Arm(id, 0);
        halves[1] = test_.Arm(id, 1);
    }

    // Takes the halves that completed in the last step.
    void Collect()
    {
        for (uint8_t half = 0; half < 2; ++half)
        {
            if (!halves[half]->Done())
                continue;
            ASSERT_EQ(halves[half]->Result().status, nt::Success);
            for (uint32_t k = 0; k < buffer.captureChannels; ++k)
                for (uint32_t position = half * FramesPerHalf; position < (half + 1) * FramesPerHalf;
                     ++position)
                    captured[k].push_back(buffer.Capture(k, position));
            if (half == 1)
                records.push_back(RecordAt<Halvex::HalfBufferRecord>(halves[half]->Result().output));
            halves[half] = test_.Arm(id, half);
        }
    }

    uint32_t id = 0;
    ClientBuffer buffer;
    std::unique_ptr<vq::sim::PendingIoctl> attach;
    std::unique_ptr<vq::sim::PendingIoctl> halves[2];
    std::vector<int32_t> captured[2];
    std::vector<Halvex::HalfBufferRecord> records;
};

class LostPacketsTest : public StreamingTest
{
protected:
    vq::sim::Uac2Description Interface(uint32_t sampleRate, uint32_t framesPerUrb)
    {
        bench.Parameters().Set("FramesPerUrb", framesPerUrb);
        vq::sim::Uac2Description description = Nimbra2();
        description.sampleRate = sampleRate;
        return description;
    }

    // Steps microframe by microframe to the next capture URB that starts at least `ahead` frames from
    // now; returns its first microframe.
    uint64_t CaptureUrbAhead(uint32_t ahead)
    {
        for (;;)
        {
            for (const auto& urb : UrbsOf(CaptureEndpoint))
                if (urb.transfer.startFrame >= bench.Frame() + ahead)
                    return static_cast<uint64_t>(urb.transfer.startFrame) * 8;
            bench.StepFrames(1);
        }
    }

    void StepTo(uint64_t microframe, RecordingClient& client)
    {
        while (bench.Clock().Microframe() < microframe)
        {
            bench.Step(1);
            client.Collect();
        }
    }

    void StepFrames(uint32_t frames, RecordingClient& client)
    {
        StepTo(bench.Clock().Microframe() + 8ull * frames, client);
    }

    // The capture stream as the interface's packets make it, channel by channel from the first packet
    // on: the frames of a packet sent, silence for each frame of a packet that failed (its frames run
    // up to the next packet's first).
    std::vector<int32_t> Expected(uint32_t channel) const
    {
        const auto packets = device->CapturePackets();
        std::vector<int32_t> stream;
        for (size_t index = 0; index + 1 < packets.size(); ++index)
        {
            const auto& packet = packets[index];
            if (packet.usbdStatus == 0)
                for (uint32_t frame = 0; frame < packet.frames; ++frame)
                    stream.push_back(CapturedSample(packet.firstFrame + frame, channel));
            else
                stream.insert(stream.end(), packets[index + 1].firstFrame - packet.firstFrame, 0);
        }
        return stream;
    }

    // The client's capture, from its first sample on, is a run of the expected stream without a sample
    // added, left out or moved.
    void ExpectCaptureInPlace(const RecordingClient& client, const std::vector<uint32_t>& channels)
    {
        for (uint32_t k = 0; k < channels.size(); ++k)
        {
            const auto expected = Expected(channels[k]);
            const auto& captured = client.captured[k];
            ASSERT_GT(captured.size(), 4 * FramesPerHalf);
            ASSERT_NE(captured[0], 0) << "the client starts before any loss";
            const auto first = std::find(expected.begin(), expected.end(), captured[0]);
            ASSERT_NE(first, expected.end());
            const size_t offset = static_cast<size_t>(first - expected.begin());
            ASSERT_GE(expected.size(), offset + captured.size());
            for (size_t at = 0; at < captured.size(); ++at)
                ASSERT_EQ(captured[at], expected[offset + at])
                    << "channel " << channels[k] << " sample " << at << " of the client";
        }
    }
};

struct LostCaptureCase
{
    const char* name;
    uint32_t sampleRate;
    uint32_t framesPerUrb;
    std::vector<uint32_t> lost; // microframes of the URB whose capture packets fail
    bool recording;             // the event log records, so the copy goes packet by packet
};

using LostCaptureTest = CaseTest<LostPacketsTest, LostCaptureCase>;

// A pump ran late, or the interface's packets came back in error: the URB's failed packets cost their
// frames as silence and nothing else, in the clients' rings, their records and the event log.
TEST_P(LostCaptureTest, LostPacketsCostExactlyTheirFramesAsSilence)
{
    const LostCaptureCase& test = GetParam();
    bench.Parameters().Set("DebugDIRampChannel", 1);
    if (test.recording)
        bench.Parameters().Set("DebugControlWord", 0x30004400); // capture copies, client positions
    PlugAt(Interface(test.sampleRate, test.framesPerUrb));
    EventLogTool log;
    if (test.recording)
    {
        ASSERT_EQ(log.Start(overlapped, EventLogTool::HeaderSize + 20000 * EventLogTool::EntrySize).status,
                  nt::Pending);
    }
    StepToFrame(1030);
    RecordingClient client(*this, 0x3, 0x1);
    StepFrames(60, client);
    const size_t realigned = test.recording ? log.EntriesOf(EventClientRealigned).size() : 0;

    const uint64_t urb = CaptureUrbAhead(4);
    for (uint32_t microframe : test.lost)
    {
        StepTo(urb + microframe, client);
        device->FailPackets(CaptureEndpoint, IsoNotAccessedLate, 1);
    }
    StepFrames(60, client);
    ASSERT_FALSE(HasFatalFailure());

    const auto packets = device->CapturePackets();
    const auto failed =
        std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.usbdStatus != 0; });
    ASSERT_EQ(static_cast<size_t>(failed), test.lost.size());
    ExpectCaptureInPlace(client, {0, 1});

    // The capture stamps stay on the time line (48 whole samples a millisecond: every buffer cycle
    // lies 2m samples after the one before), and playback never needed re-aligning.
    ASSERT_GE(client.records.size(), 4u);
    for (size_t index = 2; index < client.records.size(); ++index)
    {
        const auto& record = client.records[index];
        EXPECT_EQ(uint32_t{record.InSync}, 1u) << "record " << index;
        if (test.sampleRate % 1000 != 0)
            continue;
        const auto& before = client.records[index - 1];
        const uint64_t samplesPerMs = test.sampleRate / 1000;
        EXPECT_EQ((uint64_t{record.BoundaryFrame} * samplesPerMs + record.BoundaryOffset) -
                      (uint64_t{before.BoundaryFrame} * samplesPerMs + before.BoundaryOffset),
                  2u * FramesPerHalf)
            << "record " << index;
    }
    if (!test.recording)
        return;
    EXPECT_EQ(log.EntriesOf(EventClientRealigned).size(), realigned) << "the loss re-aligned the client";
    // One entry per packet copied, the last frame's sample of channel 1: 0 for each packet lost.
    std::vector<uint32_t> ramp;
    for (const auto& entry : log.EntriesOf(CaptureRamp))
        ramp.push_back(entry.arguments[0]);
    std::vector<uint32_t> expected;
    for (const auto& packet : packets)
        if (packet.usbdStatus != 0)
            expected.push_back(0);
        else if (packet.frames != 0)
            expected.push_back(
                static_cast<uint32_t>(CapturedSample(packet.firstFrame + packet.frames - 1, 1)));
    ASSERT_FALSE(ramp.empty());
    const auto first = std::search(expected.begin(), expected.end(), ramp.begin(), ramp.begin() + 1);
    ASSERT_NE(first, expected.end());
    const auto last = std::min(ramp.size(), static_cast<size_t>(expected.end() - first));
    EXPECT_EQ(std::vector<uint32_t>(ramp.begin(), ramp.begin() + last),
              std::vector<uint32_t>(first, first + last));
    EXPECT_GT(last, 60u * 8 - 8);
}

std::vector<uint32_t> EveryOther(uint32_t count)
{
    std::vector<uint32_t> microframes;
    for (uint32_t microframe = 1; microframe < count; microframe += 2)
        microframes.push_back(microframe);
    return microframes;
}

std::vector<uint32_t> All(uint32_t count)
{
    std::vector<uint32_t> microframes;
    for (uint32_t microframe = 0; microframe < count; ++microframe)
        microframes.push_back(microframe);
    return microframes;
}

INSTANTIATE_TEST_SUITE_P(
    Urbs, LostCaptureTest,
    ::testing::Values(LostCaptureCase{"TheFirstTwoOfTwoFrames", 48000, 2, {0, 1}, false},
                      LostCaptureCase{"OneInTheMiddleOfTwoFrames", 48000, 2, {7}, false},
                      LostCaptureCase{"TheLastOfTwoFrames", 48000, 2, {15}, false},
                      LostCaptureCase{"AWholeUrbOfTwoFrames", 48000, 2, All(16), false},
                      LostCaptureCase{"ScatteredInThreeFrames", 48000, 3, {0, 5, 6, 17, 23}, false},
                      LostCaptureCase{"EveryOtherInFourFrames", 48000, 4, EveryOther(32), false},
                      LostCaptureCase{"TheFirstTwoRecorded", 48000, 2, {0, 1}, true},
                      LostCaptureCase{"ScatteredAt44k", 44100, 2, {0, 3, 4, 9, 15}, false},
                      LostCaptureCase{
                          "RunsAt44kInThreeFrames", 44100, 3, {2, 3, 4, 5, 20, 21, 22, 23}, false},
                      LostCaptureCase{"EveryOtherAt44kInFourFrames", 44100, 4, EveryOther(32), false},
                      LostCaptureCase{"AWholeUrbAt44k", 44100, 2, All(16), false},
                      LostCaptureCase{"ScatteredAt44kRecorded", 44100, 2, {1, 2, 8, 14}, true}),
    [](const auto& info) { return std::string(info.param.name); });

enum class PlaybackLoss
{
    SendFails,   // the framework cannot send the URB
    Refused,     // the USB stack refuses it
    LateUrb,     // every packet came too late
    LatePackets, // some of its packets came too late
};

struct LostPlaybackCase
{
    const char* name;
    PlaybackLoss loss;
    int count; // URBs or packets
};

using LostPlaybackTest = CaseTest<LostPacketsTest, LostPlaybackCase>;

// Through the interface's loopback the client records what it played: whatever playback the bus lost,
// every sample that came back lies the same number of frames behind its capture as before, and the
// frames lost come back as silence.
TEST_P(LostPlaybackTest, LostPlaybackMovesNoClientAgainstItsCapture)
{
    const LostPlaybackCase& test = GetParam();
    vq::sim::Uac2Description description = Interface(48000, 2);
    description.loopback = true;
    PlugAt(description);
    StepToFrame(1030);
    RecordingClient client(*this, 0x1, 0x1);
    for (uint32_t position = 0; position < 2 * FramesPerHalf; ++position)
        client.buffer.Playback(0, position) = static_cast<int32_t>((position + 1) << 12);
    StepFrames(60, client);

    const uint64_t urb = CaptureUrbAhead(4);
    StepTo(urb, client);
    switch (test.loss)
    {
    case PlaybackLoss::SendFails:
        bench.Bus().FailNext("WdfRequestSend", nt::InsufficientResources, test.count);
        break;
    case PlaybackLoss::Refused:
        device->FailUrbs(PlaybackEndpoint, 0xC000000D, 0x80000300, test.count);
        break;
    case PlaybackLoss::LateUrb:
        device->FailUrbs(PlaybackEndpoint, 0xC0000001, 0xC0040000, test.count);
        break;
    case PlaybackLoss::LatePackets:
        device->FailPackets(PlaybackEndpoint, IsoNotAccessedLate, test.count);
        break;
    }
    StepFrames(60, client);
    ASSERT_FALSE(HasFatalFailure());

    const auto& captured = client.captured[0];
    ASSERT_GT(captured.size(), 6 * FramesPerHalf);
    std::optional<uint32_t> behind;
    size_t silent = 0;
    for (size_t at = 2 * FramesPerHalf; at < captured.size(); ++at)
    {
        if (captured[at] == 0)
        {
            ++silent;
            continue;
        }
        const uint32_t played = (static_cast<uint32_t>(captured[at]) >> 12) - 1;
        ASSERT_LT(played, 2 * FramesPerHalf) << "sample " << at;
        const uint32_t distance =
            static_cast<uint32_t>((at + 2 * FramesPerHalf - played) % (2 * FramesPerHalf));
        if (!behind)
            behind = distance;
        ASSERT_EQ(distance, *behind) << "sample " << at << " moved against the client's capture";
    }
    EXPECT_GT(silent, 0u) << "the loss reached the interface";
    EXPECT_LE(silent, static_cast<size_t>(test.count) * 96);
    for (size_t index = 2; index < client.records.size(); ++index)
        EXPECT_EQ(uint32_t{client.records[index].InSync}, 1u) << "record " << index;
}

INSTANTIATE_TEST_SUITE_P(Urbs, LostPlaybackTest,
                         ::testing::Values(LostPlaybackCase{"ASendThatFails", PlaybackLoss::SendFails, 1},
                                           LostPlaybackCase{"TwoRefusedUrbs", PlaybackLoss::Refused, 2},
                                           LostPlaybackCase{"AUrbTooLate", PlaybackLoss::LateUrb, 1},
                                           LostPlaybackCase{"ThreeLatePackets", PlaybackLoss::LatePackets,
                                                            3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace driver_test
