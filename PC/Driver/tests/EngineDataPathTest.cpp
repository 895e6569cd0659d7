// The engine's data path on a hand-built device context: playback packet sizes and conversion, the
// capture copy for each subslot size and layout, boundary stamps, position tracking and the mix.
// Whole-stack behaviour (schedules, requests, records) is in the streaming tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <vq/sim/TestBench.h>

#include "EngineContext.h"

namespace driver_test
{
namespace
{

class EngineDataPathTest : public ::testing::Test
{
protected:
    // The performance counter and the spin locks of the stand-in act on the bench's bus.
    vq::sim::TestBench bench;
};

std::vector<ULONG> PacketLengths(EngineUrb& urb)
{
    std::vector<ULONG> lengths;
    for (ULONG packet = 0; packet < urb.Isoc()->PacketCount; ++packet)
        lengths.push_back(urb.Transfer().IsoPacket[packet].Length);
    return lengths;
}

// Capture bytes of `frames` frames in which channel c of frame f carries the 24-bit value
// (f << 8 | c) + 1 in the subslot's first three bytes, and 0xEE in a fourth byte.
std::vector<UCHAR> CountingCapture(ULONG frames, ULONG channels, ULONG subslot)
{
    std::vector<UCHAR> bytes;
    for (ULONG frame = 0; frame < frames; ++frame)
        for (ULONG channel = 0; channel < channels; ++channel)
        {
            const ULONG value = ((frame << 8) | channel) + 1;
            bytes.push_back(static_cast<UCHAR>(value));
            bytes.push_back(static_cast<UCHAR>(value >> 8));
            bytes.push_back(static_cast<UCHAR>(value >> 16));
            if (subslot == 4)
                bytes.push_back(0xEE);
        }
    return bytes;
}

LONG CountingSample(ULONG frame, ULONG channel)
{
    return static_cast<LONG>(((((frame << 8) | channel) + 1) & 0xFFFFFF) << 8);
}

TEST_F(EngineDataPathTest, PlaybackPacketsFollowTheFractionalRate)
{
    EngineSetup setup;
    setup.samplesPerMs = 44;
    setup.samplesPerMicroframe = 0x58333;
    EngineContext engine(setup);
    auto urb = engine.PlaybackUrb();
    FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);

    const std::vector<ULONG> lengths = PacketLengths(urb);
    ULONG total = 0;
    for (ULONG packet = 0; packet < lengths.size(); ++packet)
    {
        const ULONG samples = lengths[packet] / (10 * 4);
        EXPECT_EQ(samples, packet % 2 == 0 ? 5u : 6u) << "packet " << packet;
        EXPECT_EQ(urb.Transfer().IsoPacket[packet].Offset, total * 10 * 4);
        total += samples;
    }
    EXPECT_EQ(total, 88u);
    EXPECT_EQ(urb.Transfer().TransferBufferLength, 88u * 10 * 4);
    EXPECT_EQ(urb.Transfer().StartFrame, 1000u);
    EXPECT_EQ(urb.Transfer().TransferFlags, static_cast<ULONG>(USBD_TRANSFER_DIRECTION_OUT));
}

// An endpoint polled every 2, 4 or 8 microframes (bInterval 2, 3, 4) sends 4, 2 or 1 packets per frame,
// and each carries the samples of every microframe it stands for: 12, 24 or 48 at 48 kHz.
TEST_F(EngineDataPathTest, PlaybackPacketsOfALongerIntervalCarryEveryMicroframe)
{
    struct Case
    {
        ULONG packetsPerFrame;
        ULONG framesPerPacket;
    };
    for (const Case test : {Case{8, 6}, Case{4, 12}, Case{2, 24}, Case{1, 48}})
    {
        EngineSetup setup;
        setup.packetsPerFrame = test.packetsPerFrame;
        setup.playbackMaxPacket = test.framesPerPacket * 10 * 4;
        EngineContext engine(setup);
        auto urb = engine.PlaybackUrb();
        FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);
        EXPECT_EQ(PacketLengths(urb), std::vector<ULONG>(2 * test.packetsPerFrame, test.framesPerPacket * 40))
            << test.packetsPerFrame << " packets per frame";
    }
}

// However large the measured rate, a URB never holds more frames than the mix accumulator: 480 per
// channel per millisecond, although each packet alone would take 511.
TEST_F(EngineDataPathTest, AUrbNeverOutgrowsTheMixAccumulator)
{
    EngineSetup setup;
    setup.captureChannels = 0;
    setup.playbackChannels = 1;
    setup.playbackMaxPacket = 2044;
    setup.samplesPerMicroframe = 0x02000000; // 512 frames per packet
    EngineContext engine(setup);
    auto urb = engine.PlaybackUrb();
    FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);
    ULONG frames = 0;
    for (ULONG length : PacketLengths(urb))
    {
        EXPECT_LE(length, 2044u);
        frames += length / 4;
    }
    EXPECT_EQ(frames, setup.framesPerUrb * 480u);
    EXPECT_EQ(urb.Transfer().TransferBufferLength, frames * 4);
}

TEST_F(EngineDataPathTest, APlaybackPacketNeverOutgrowsTheEndpoint)
{
    EngineSetup setup;
    setup.playbackMaxPacket = 200; // five frames of 10 channels of 4 bytes
    EngineContext engine(setup);
    auto urb = engine.PlaybackUrb();
    FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);
    for (ULONG length : PacketLengths(urb))
        EXPECT_EQ(length, 5u * 40);
}

TEST_F(EngineDataPathTest, ConvertedSamplesFillExactlyTheirSubslots)
{
    struct Case
    {
        ULONG subslot;
        LONGLONG value;
        std::vector<UCHAR> bytes;
    };
    const Case cases[] = {
        {3, 0x12345678, {0x56, 0x34, 0x12}},     {4, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {2, 0x12345678, {0x34, 0x12}},           {4, 0x1FFFFFFFFLL, {0xFF, 0xFF, 0xFF, 0x7F}},
        {3, -0x1FFFFFFFFLL, {0x00, 0x00, 0x80}}, {4, -0x1FFFFFFFFLL, {0x00, 0x00, 0x00, 0x80}},
        {4, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& test : cases)
    {
        EngineSetup setup;
        setup.playbackChannels = 1;
        EngineContext engine(setup);
        engine.Context()->MixBuffer[0] = test.value;
        std::vector<UCHAR> wire(8, 0xAA);
        ConvertPlaybackSamples(engine.Context(), 1, test.subslot, wire.data());
        std::vector<UCHAR> expected = test.bytes;
        expected.resize(8, 0xAA);
        EXPECT_EQ(wire, expected) << "subslot " << test.subslot << " value " << test.value;
    }
}

TEST_F(EngineDataPathTest, CaptureSubslotsBecomeLeftJustifiedSamples)
{
    for (ULONG subslot : {3u, 4u})
    {
        EngineSetup setup;
        setup.captureChannels = 1;
        setup.subslotSize = subslot;
        EngineContext engine(setup);
        ClientSlot& client = engine.AddClient(1, 0, 100);
        auto urb = engine.CaptureUrb();
        urb.Complete(5000, {subslot}, {0x11, 0x22, 0x33, 0x44});
        DistributeCapturePackets(engine.Context(), urb.Isoc());
        EXPECT_EQ(static_cast<ULONG>(EngineContext::Sample(client.CaptureSide, 0, 0)), 0x33221100u)
            << subslot;
        EXPECT_EQ(client.CaptureSide.Position, 1u);
    }
}

TEST_F(EngineDataPathTest, CaptureGoesToTheSelectedChannelsInEitherLayout)
{
    for (bool interleaved : {false, true})
    {
        EngineSetup setup;
        setup.captureChannels = 4;
        setup.subslotSize = 3;
        EngineContext engine(setup);
        // Channels 1 and 3 of 4; bit 6 lies beyond the device's channels and selects no data.
        ClientSlot& client = engine.AddClient(0x4A, 0, 100, interleaved);
        auto urb = engine.CaptureUrb();
        urb.Complete(5000, {4 * 3 * 6, 4 * 3 * 6}, CountingCapture(12, 4, 3));
        DistributeCapturePackets(engine.Context(), urb.Isoc());
        for (ULONG frame = 0; frame < 12; ++frame)
        {
            EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, frame), CountingSample(frame, 1));
            EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 1, frame), CountingSample(frame, 3));
            EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 2, frame), 0) << "untouched";
        }
        EXPECT_EQ(client.CaptureSide.Position, 12u);
    }
}

// A failed packet keeps its place as silence of the frames the measured rate gives its microframe (6
// at 48 kHz, whatever bytes its slot holds); a packet received empty adds nothing.
TEST_F(EngineDataPathTest, AFailedPacketKeepsItsPlaceAndAnEmptyOneAddsNoFrames)
{
    EngineSetup setup;
    setup.captureChannels = 1;
    setup.subslotSize = 3;
    EngineContext engine(setup);
    ClientSlot& client = engine.AddClient(1, 0, 100);
    auto urb = engine.CaptureUrb();
    const auto bytes = CountingCapture(6, 1, 3);
    urb.Complete(5000, {6, 6, 0, 6}, bytes, {USBD_STATUS_SUCCESS, USBD_STATUS_ISO_TD_ERROR});
    DistributeCapturePackets(engine.Context(), urb.Isoc());
    EXPECT_EQ(client.CaptureSide.Position, 10u);
    EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, 1), CountingSample(1, 0));
    for (ULONG position = 2; position < 8; ++position)
        EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, position), 0) << "position " << position;
    // The fourth packet's frames (4 and 5 of the bytes) follow the silence.
    EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, 8), CountingSample(4, 0));
    EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, 9), CountingSample(5, 0));
}

// A packet longer than the whole double buffer wraps it as often as it reaches its end.
TEST_F(EngineDataPathTest, APacketLongerThanTheBufferWrapsItEveryTime)
{
    EngineSetup setup;
    setup.captureChannels = 1;
    setup.subslotSize = 3;
    setup.packetsPerFrame = 1;
    EngineContext engine(setup);
    ClientSlot& client = engine.AddClient(1, 0, 4);
    auto urb = engine.CaptureUrb();
    urb.Complete(5000, {20 * 3}, CountingCapture(20, 1, 3));
    DistributeCapturePackets(engine.Context(), urb.Isoc());
    EXPECT_EQ(client.CaptureSide.Position, 4u);
    for (ULONG position = 0; position < 8; ++position)
    {
        const ULONG frame = position < 4 ? 16 + position : 8 + position;
        EXPECT_EQ(EngineContext::Sample(client.CaptureSide, 0, position), CountingSample(frame, 0))
            << position;
    }
    // Two wraps, stamped at sample indexes 8 and 16 of the URB.
    EXPECT_EQ(client.CaptureSide.History[0].Offset, 16u);
    EXPECT_EQ(client.CaptureSide.History[1].Offset, 8u);
}

// A URB longer than a client's double buffer mixes it over and over, stamping every wrap.
TEST_F(EngineDataPathTest, AUrbLongerThanTheBufferMixesItEveryTime)
{
    EngineSetup setup;
    setup.captureChannels = 1;
    setup.playbackChannels = 1;
    setup.packetsPerFrame = 1;
    setup.samplesPerMicroframe = (10 << 16) / 8; // 10 frames per packet of 8 microframes: 20 per URB
    EngineContext engine(setup);
    ClientSlot& client = engine.AddClient(1, 1, 4);
    for (ULONG position = 0; position < 8; ++position)
        EngineContext::SetSample(client.PlaybackSide, 0, position, static_cast<LONG>((position + 1) << 8));
    auto urb = engine.PlaybackUrb();
    FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);
    ASSERT_EQ(urb.Transfer().TransferBufferLength, 20u * 4);
    for (ULONG frame = 0; frame < 20; ++frame)
    {
        LONG sample;
        std::memcpy(&sample, urb.Data() + frame * 4, sizeof(sample));
        EXPECT_EQ(sample, static_cast<LONG>(((frame % 8) + 1) << 8)) << frame;
    }
    EXPECT_EQ(client.PlaybackSide.Position, 4u);
    EXPECT_EQ(client.PlaybackSide.History[0].Offset, 16u);
    EXPECT_EQ(client.PlaybackSide.History[1].Offset, 8u);
}

TEST_F(EngineDataPathTest, BoundaryStampsPlaceTheWrappingSampleInItsMillisecond)
{
    struct Case
    {
        ULONG samplesPerMs;
        ULONG index;
        ULONG frame;
        ULONG offset;
    };
    const Case cases[] = {{48, 100, 5008, 4}, {48, 96, 5007, 48}, {48, 48, 5006, 48}, {0, 100, 5006, 100}};
    for (const Case& test : cases)
    {
        EngineSetup setup;
        setup.captureChannels = 1;
        setup.subslotSize = 3;
        setup.samplesPerMs = test.samplesPerMs;
        setup.packetsPerFrame = 1;
        EngineContext engine(setup);
        ClientSlot& client = engine.AddClient(1, 0, 100);
        client.CaptureSide.Position = 200 - test.index;
        auto urb = engine.CaptureUrb();
        urb.Complete(5000, {120 * 3}, CountingCapture(120, 1, 3));
        DistributeCapturePackets(engine.Context(), urb.Isoc());
        EXPECT_EQ(client.CaptureSide.History[0].Frame, test.frame) << test.index;
        EXPECT_EQ(client.CaptureSide.History[0].Offset, test.offset) << test.index;
        EXPECT_EQ(client.Record.BoundaryFrame, test.frame);
        EXPECT_EQ(client.Record.BoundaryOffset, test.offset);
        EXPECT_EQ(client.Record.UrbStartFrame, 5000u);
    }
}

// A client that plays and records, with its capture position just before the wrap at sample index 100
// of a URB starting at frame 5000: its capture stamp becomes {5008, 4}.
class PositionTrackingTest : public EngineDataPathTest
{
protected:
    PositionTrackingTest() : engine(OneChannelEachWay()), client(engine.AddClient(1, 1, 100)) {}

    static EngineSetup OneChannelEachWay()
    {
        EngineSetup setup;
        setup.captureChannels = 1;
        setup.playbackChannels = 1;
        setup.subslotSize = 3;
        setup.packetsPerFrame = 1;
        return setup;
    }

    void CaptureAcrossTheWrap()
    {
        client.CaptureSide.Position = 100;
        auto urb = engine.CaptureUrb();
        urb.Complete(5000, {120 * 3}, CountingCapture(120, 1, 3));
        DistributeCapturePackets(engine.Context(), urb.Isoc());
        ASSERT_EQ(client.Record.BoundaryFrame, 5008u);
        ASSERT_EQ(client.Record.BoundaryOffset, 4u);
    }

    EngineContext engine;
    ClientSlot& client;
};

struct TrackingCase
{
    const char* name;
    std::vector<BoundaryStamp> olderCapture; // capture stamps before the wrap, newest first (entries 1 to 3)
    std::vector<BoundaryStamp> playback;     // playback stamps, newest first
    UCHAR inSync;                            // the record's InSync afterwards (it starts at 0)
    bool realigned;
};

class TrackingTableTest : public PositionTrackingTest, public ::testing::WithParamInterface<TrackingCase>
{
};

// The comparisons against the new capture stamp {5008, 4}: a playback stamp 0 to 4 samples before a
// capture stamp is in sync; more than 4 before moves to the next older capture stamp, after it to the
// next older playback stamp; an empty stamp ends the comparison, an exhausted side re-aligns.
TEST_P(TrackingTableTest, TheStampsDecideSyncAndRealignment)
{
    const TrackingCase& test = GetParam();
    for (size_t entry = 0; entry < test.olderCapture.size(); ++entry)
        client.CaptureSide.History[entry] = test.olderCapture[entry];
    for (size_t entry = 0; entry < test.playback.size(); ++entry)
        client.PlaybackSide.History[entry] = test.playback[entry];
    client.PlaybackSide.Position = 77;
    CaptureAcrossTheWrap();
    EXPECT_EQ(client.Record.InSync, test.inSync);
    if (test.realigned)
    {
        EXPECT_EQ(client.PlaybackSide.Position, client.CaptureSide.Position + 2);
        EXPECT_EQ(client.CaptureSide.History[0].Frame, 0u) << "the capture stamps start over";
    }
    else
    {
        EXPECT_EQ(client.PlaybackSide.Position, 77u) << "the playback position is left alone";
        EXPECT_EQ(client.CaptureSide.History[0].Frame, 5008u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, TrackingTableTest,
    ::testing::Values(
        TrackingCase{"TwoSamplesBefore", {}, {{5008, 2}}, 1, false},
        TrackingCase{"FourSamplesBefore", {}, {{5008, 0}}, 1, false},
        TrackingCase{"TheSameSample", {}, {{5008, 4}}, 1, false},
        TrackingCase{"FiveSamplesBeforeAndNoOlderCaptureStamp", {}, {{5007, 47}}, 0, false},
        TrackingCase{"OneSampleAfterAndNoOlderPlaybackStamp", {}, {{5008, 5}}, 0, false},
        TrackingCase{"NoPlaybackStamp", {}, {}, 0, false},
        TrackingCase{"ThreeLatePlaybackStampsThenOneInSync",
                     {},
                     {{5009, 0}, {5008, 40}, {5008, 5}, {5008, 2}},
                     1,
                     false},
        TrackingCase{"FourLatePlaybackStamps", {}, {{5009, 10}, {5009, 5}, {5008, 20}, {5008, 10}}, 0, true},
        TrackingCase{
            "ThreeCaptureStampsAheadThenOneInSync", {{5007, 0}, {5006, 0}, {5005, 2}}, {{5005, 0}}, 1, false},
        TrackingCase{"FourCaptureStampsAhead", {{5007, 0}, {5006, 0}, {5005, 10}}, {{5005, 0}}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison follows every capture URB at whose start frame or after it the newest capture stamp
// lies (its boundary may have been stamped in an earlier URB), and no URB that starts after that stamp.
TEST_F(PositionTrackingTest, TrackingFollowsEachUrbUpToTheNewestStamp)
{
    CaptureAcrossTheWrap(); // no playback stamp yet: nothing to compare
    EXPECT_EQ(client.Record.InSync, 0);
    client.PlaybackSide.History[0] = {5008, 2};
    struct Case
    {
        ULONG urbFrame;
        UCHAR inSync;
    };
    for (const Case test : {Case{5002, 1}, Case{5008, 1}, Case{5009, 0}})
    {
        client.Record.InSync = 0;
        auto urb = engine.CaptureUrb();
        urb.Complete(test.urbFrame, {10 * 3}, CountingCapture(10, 1, 3));
        DistributeCapturePackets(engine.Context(), urb.Isoc());
        EXPECT_EQ(client.CaptureSide.History[0].Frame, 5008u) << "no wrap in " << test.urbFrame;
        EXPECT_EQ(client.Record.InSync, test.inSync) << "the URB at " << test.urbFrame;
    }
}

// The adjustment is taken modulo the buffer, also when it is negative: -3 from position 1 of 200 is 198.
TEST_F(PositionTrackingTest, ANegativeAdjustmentWrapsBackwards)
{
    client.PlaybackSide.History[0] = {5008, 2};
    client.PendingAdjust = -3;
    client.CaptureSide.Position = 100;
    auto urb = engine.CaptureUrb();
    // The wrap at index 100 and one frame more: capture position 1 when the comparison runs.
    urb.Complete(5000, {101 * 3}, CountingCapture(101, 1, 3));
    DistributeCapturePackets(engine.Context(), urb.Isoc());
    EXPECT_EQ(client.CaptureSide.Position, 198u);
    EXPECT_EQ(client.PlaybackSide.Position, 0u);
    EXPECT_EQ(client.PendingAdjust, 0);
}

TEST_F(PositionTrackingTest, AChangedGenerationRealignsAndIsRecorded)
{
    client.GenerationSeen = 7;
    engine.Context()->RateReply.Generation = 8;
    client.PlaybackSide.Position = 77;
    CaptureAcrossTheWrap();
    EXPECT_EQ(client.Record.Generation, 7u);
    EXPECT_EQ(client.GenerationSeen, 8u);
    EXPECT_EQ(client.PlaybackSide.Position, client.CaptureSide.Position + 2);
}

TEST_F(EngineDataPathTest, TheMixSumsClientsInSixtyFourBitsAndClamps)
{
    EngineSetup setup;
    setup.captureChannels = 0;
    setup.playbackChannels = 4;
    setup.packetsPerFrame = 1;
    setup.samplesPerMicroframe = 1 << 13; // one frame per packet of 8 microframes: 2 frames per URB
    EngineContext engine(setup);
    // Both take device channels 1 and 2, one interleaved; full scale on channel 1, small on channel 2.
    ClientSlot& first = engine.AddClient(0, 0x6, 100);
    ClientSlot& second = engine.AddClient(0, 0x6, 100, true);
    for (ClientSlot* client : {&first, &second})
    {
        client->HalfRequest[1] = reinterpret_cast<WDFREQUEST>(client); // keeps a playback-only client running
        client->ExpectedHalf = 0;
        for (ULONG position = 0; position < 2; ++position)
        {
            EngineContext::SetSample(client->PlaybackSide, 0, position, 0x7FFFFF00);
            EngineContext::SetSample(client->PlaybackSide, 1, position, 0x100 * (position + 1));
        }
    }
    auto urb = engine.PlaybackUrb();
    FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000);
    const UCHAR* wire = urb.Data();
    auto sampleAt = [&](ULONG frame, ULONG channel) {
        const UCHAR* bytes = wire + (frame * 4 + channel) * 4;
        return static_cast<ULONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                  static_cast<ULONG>(bytes[3]) << 24);
    };
    for (ULONG frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(sampleAt(frame, 0), 0u);
        EXPECT_EQ(sampleAt(frame, 1), 0x7FFFFFFFu);
        EXPECT_EQ(sampleAt(frame, 2), 0x200u * (frame + 1));
        EXPECT_EQ(sampleAt(frame, 3), 0u);
    }
    EXPECT_EQ(first.PlaybackSide.Position, 2u);
    EXPECT_EQ(second.PlaybackSide.Position, 2u);
}

// The first arm may come at any point of a pump on another processor: before it, after it moved the
// URB frame on, between its mix and its capture copy, or after both. Wherever it falls, the client's
// playback and capture start in the same pump, so its playback stays two frames ahead of its capture.
TEST_F(EngineDataPathTest, BothSidesOfAClientStartInOnePumpWhereverItsArmFalls)
{
    enum class Arm
    {
        BeforeThePump,
        AfterTheFrameMovesOn,
        AfterTheMix,
        AfterTheCaptureCopy
    };
    const struct
    {
        Arm arm;
        int startingPump;
    } cases[] = {{Arm::BeforeThePump, 1},
                 {Arm::AfterTheFrameMovesOn, 1},
                 {Arm::AfterTheMix, 2},
                 {Arm::AfterTheCaptureCopy, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.arm));
        EngineContext engine;
        DEVICE_CONTEXT& context = *engine.Context();
        ClientSlot& slot = engine.AddClient(0x3, 0x3, 96);
        slot.StartFrame = 0;
        slot.CaptureStarted = FALSE;
        slot.PlaybackStarted = FALSE;
        context.NextUrbFrame = 100;
        const EngineSetup& setup = engine.Setup();
        const ULONG framesPerUrb = setup.framesPerUrb;
        const ULONG urbFrames = setup.samplesPerMs * framesPerUrb;
        const ULONG ring = 2 * slot.FramesPerHalf;
        // Every packet full: a microframe's frames of every capture channel.
        const std::vector<ULONG> lengths(setup.packetsPerFrame * framesPerUrb,
                                         (setup.samplesPerMicroframe >> 16) * setup.captureChannels *
                                             setup.subslotSize);
        // The client is armed once, at its point of the first pump.
        auto arm = [&](Arm at, int pump) {
            if (c.arm == at && pump == 1)
                StartClient(&context, &slot, 0);
        };
        arm(Arm::BeforeThePump, 1);
        for (int pump = 1; pump <= 3; ++pump)
        {
            SCOPED_TRACE(pump);
            context.NextUrbFrame += framesPerUrb;
            arm(Arm::AfterTheFrameMovesOn, pump);
            EngineUrb playback = engine.PlaybackUrb();
            FillPlaybackPackets(&context, playback.Isoc(), context.NextUrbFrame + 2 * framesPerUrb);
            arm(Arm::AfterTheMix, pump);
            EngineUrb capture = engine.CaptureUrb();
            capture.Complete(context.NextUrbFrame - 2 * framesPerUrb, lengths,
                             CountingCapture(urbFrames, setup.captureChannels, setup.subslotSize));
            DistributeCapturePackets(&context, capture.Isoc());
            arm(Arm::AfterTheCaptureCopy, pump);

            const bool started = pump >= c.startingPump;
            EXPECT_EQ(slot.PlaybackStarted, started);
            EXPECT_EQ(slot.CaptureStarted, started);
            const ULONG pumpsRun = started ? static_cast<ULONG>(pump - c.startingPump + 1) : 0;
            EXPECT_EQ(slot.CaptureSide.Position, pumpsRun * urbFrames % ring);
            EXPECT_EQ(slot.PlaybackSide.Position, (pumpsRun * urbFrames + 2) % ring);
        }
    }
}

} // namespace
} // namespace driver_test
