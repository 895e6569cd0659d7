// The isochronous schedule frame by frame in stepped time: priming with explicit start frames, the
// pump's URBs, packets per URB, the stop rules of the completions, failed sends, the measured-rate
// polls, and the start's refusals.
#include <thread>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;
using vq::kmdf::DeviceState;

std::vector<uint32_t> Frames(uint32_t first, uint32_t last, uint32_t step = 2)
{
    std::vector<uint32_t> frames;
    for (uint32_t frame = first; frame <= last; frame += step)
        frames.push_back(frame);
    return frames;
}

std::vector<uint32_t> Join(std::vector<uint32_t> first, const std::vector<uint32_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

vq::sim::Uac2Description WithoutCapture()
{
    auto description = Nimbra2();
    description.quirks.captureSide = false;
    return description;
}

using StreamScheduleTest = StreamingTest;

// Capture drives: three capture URBs at explicit frames, no playback until the first completion;
// every completion then sends one URB of each direction 2 x FramesPerUrb frames after the next one.
TEST_F(StreamScheduleTest, CaptureDrivenScheduleFrameByFrame)
{
    PlugAt(Nimbra2());
    EXPECT_EQ(StartFrames(CaptureEndpoint), (std::vector<uint32_t>{1008, 1010, 1012}));
    EXPECT_TRUE(StartFrames(PlaybackEndpoint).empty());
    for (const auto& urb : device->Urbs())
    {
        EXPECT_EQ(urb.transfer.packets, 16u);
        EXPECT_EQ(urb.transfer.packetInterval, 1u);
        EXPECT_EQ(urb.transfer.submittedMicroframe, 8000u);
    }

    StepToFrame(1009);
    EXPECT_TRUE(StartFrames(PlaybackEndpoint).empty());
    StepToFrame(1010);
    EXPECT_EQ(StartFrames(PlaybackEndpoint), (std::vector<uint32_t>{1018}));
    StepToFrame(1030);
    EXPECT_EQ(StartFrames(CaptureEndpoint), Join({1008, 1010, 1012}, Frames(1018, 1034)));
    EXPECT_EQ(StartFrames(PlaybackEndpoint), Frames(1018, 1034));
    // Each pump runs in the microframe at which a capture URB's last frame ended.
    std::vector<uint32_t> pumpFrames;
    for (const auto& urb : UrbsOf(PlaybackEndpoint))
        pumpFrames.push_back(static_cast<uint32_t>(urb.transfer.submittedMicroframe / 8));
    EXPECT_EQ(pumpFrames, Join({1010, 1012, 1014}, Frames(1020, 1030)));
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
}

// Playback drives when the interface has no capture side: playback URBs primed at once.
TEST_F(StreamScheduleTest, PlaybackDrivenScheduleFrameByFrame)
{
    PlugAt(WithoutCapture());
    EXPECT_EQ(StartFrames(PlaybackEndpoint), (std::vector<uint32_t>{1006, 1008, 1010}));
    StepToFrame(1030);
    EXPECT_EQ(StartFrames(PlaybackEndpoint), Join({1006, 1008, 1010}, Frames(1018, 1034)));
    EXPECT_TRUE(StartFrames(CaptureEndpoint).empty());
    EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 3u);
}

struct PacketCase
{
    uint8_t bInterval;
    uint32_t framesPerUrb;
    uint32_t packets;
    uint32_t packetInterval;
};

using PacketsPerUrbTest = CaseTest<StreamingTest, PacketCase>;

TEST_P(PacketsPerUrbTest, PacketsFollowTheIntervalAndFramesPerUrb)
{
    const PacketCase test = GetParam();
    bench.Parameters().Set("FramesPerUrb", test.framesPerUrb);
    auto description = Nimbra2();
    description.quirks.bInterval = test.bInterval;
    PlugAt(description);
    StepToFrame(1040);
    const auto urbs = device->Urbs();
    ASSERT_FALSE(urbs.empty());
    for (const auto& urb : urbs)
    {
        EXPECT_EQ(urb.transfer.packets, test.packets);
        EXPECT_EQ(urb.transfer.packetInterval, test.packetInterval);
        EXPECT_EQ(urb.usbdStatus, 0u);
    }
    const uint32_t first = StartFrame + test.framesPerUrb * 4;
    EXPECT_EQ(StartFrames(CaptureEndpoint).front(), first);
}

INSTANTIATE_TEST_SUITE_P(Intervals, PacketsPerUrbTest,
                         ::testing::Values(PacketCase{1, 2, 16, 1}, PacketCase{2, 2, 8, 2},
                                           PacketCase{3, 3, 6, 4}, PacketCase{4, 2, 2, 8},
                                           PacketCase{1, 1, 8, 1}, PacketCase{1, 8, 64, 1}));

struct IntervalCase
{
    uint8_t bInterval;
    uint32_t framesPerPacket; // at 48 kHz: 6 per microframe the packet stands for
};

using PacketIntervalTest = CaseTest<StreamingTest, IntervalCase>;

// A playback packet of an endpoint polled every 2, 4 or 8 microframes stands for that many microframes:
// 12, 24 or 48 samples at 48 kHz, not 6; the interface's backlog stays within a packet or two.
TEST_P(PacketIntervalTest, PlaybackPacketsCarryEveryMicroframeOfTheirInterval)
{
    const IntervalCase test = GetParam();
    auto description = Nimbra2();
    description.rates = vq::sim::DiscreteRates({48000});
    description.quirks.bInterval = test.bInterval;
    description.quirks.captureMaxPacket = static_cast<uint16_t>((test.framesPerPacket + 1) * 8 * 4);
    description.quirks.playbackMaxPacket = static_cast<uint16_t>((test.framesPerPacket + 1) * 10 * 4);
    PlugAt(description);
    StepToFrame(1040);
    const auto packets = device->PlaybackPackets();
    ASSERT_FALSE(packets.empty());
    for (const auto& packet : packets)
        EXPECT_EQ(packet.bytes.size(), test.framesPerPacket * 10 * 4);
    EXPECT_NEAR(static_cast<double>(device->PlaybackBacklog()), 0.0, 2.0 * test.framesPerPacket);
}

INSTANTIATE_TEST_SUITE_P(Intervals, PacketIntervalTest,
                         ::testing::Values(IntervalCase{2, 12}, IntervalCase{3, 24}, IntervalCase{4, 48}),
                         [](const auto& info) { return "bInterval" + std::to_string(info.param.bInterval); });

// 384 kHz, the highest rate, on an interface whose packets fit one transaction: every playback packet
// carries 48 frames, so the mix accumulator holds 480 frames per channel per millisecond.
TEST_F(StreamScheduleTest, At384kHzEveryPlaybackPacketCarries48Frames)
{
    auto description = Nimbra2();
    description.rates = vq::sim::DiscreteRates({384000});
    description.sampleRate = 384000;
    description.captureChannels = 2;
    description.playbackChannels = 2;
    PlugAt(description);
    StepToFrame(1040);
    const auto packets = device->PlaybackPackets();
    ASSERT_GT(packets.size(), 100u);
    for (const auto& packet : packets)
        ASSERT_EQ(packet.bytes.size(), 48u * 2 * 4);
}

struct RefusedStart
{
    const char* name;
    std::optional<uint16_t> captureMaxPacket;
    std::optional<uint16_t> playbackMaxPacket;
    uint32_t framesPerUrb;
    uint32_t status;
};

using RefusedStartTest = CaseTest<StreamingTest, RefusedStart>;

TEST_P(RefusedStartTest, TheStartFailsAndTheSettingsReturnToZero)
{
    const RefusedStart test = GetParam();
    bench.Parameters().Set("FramesPerUrb", test.framesPerUrb);
    auto description = Nimbra2();
    description.quirks.captureMaxPacket = test.captureMaxPacket;
    description.quirks.playbackMaxPacket = test.playbackMaxPacket;
    auto& plugged = bench.Plug(description);
    const auto report = bench.Report(plugged);
    EXPECT_EQ(report.state, DeviceState::StartFailed);
    EXPECT_EQ(report.failureStatus, test.status);
    EXPECT_EQ(plugged.AlternateSetting(vq::sim::Uac2Layout::PlaybackInterface), 0);
    EXPECT_EQ(plugged.AlternateSetting(vq::sim::Uac2Layout::CaptureInterface), 0);
    EXPECT_TRUE(plugged.Urbs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, RefusedStartTest,
    ::testing::Values(RefusedStart{"PlaybackHighBandwidth", std::nullopt, 0x1400, 2, nt::NotImplemented},
                      RefusedStart{"PlaybackZeroSize", std::nullopt, 0, 2, nt::Unsuccessful},
                      RefusedStart{"CaptureHighBandwidth", 0x0C00, std::nullopt, 2, nt::NotImplemented},
                      RefusedStart{"CaptureZeroSize", 0, std::nullopt, 2, nt::Unsuccessful},
                      // Each of bits 11 to 15 asks for more transactions per microframe.
                      RefusedStart{"PlaybackBit13", std::nullopt, 0x2100, 2, nt::NotImplemented},
                      RefusedStart{"CaptureBit15", 0x8040, std::nullopt, 2, nt::NotImplemented},
                      // 2047 bytes x 64 packets does not fit the 16-bit buffer size.
                      RefusedStart{"UrbBeyond16Bits", std::nullopt, 0x07FF, 8, nt::NotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

// The alternate settings the interface was asked for, as (interface, setting) in order.
std::vector<std::pair<int, int>> SettingRequests(const vq::sim::Uac2Device& device)
{
    std::vector<std::pair<int, int>> settings;
    for (const auto& record : device.Log().Records())
        if (record.setup[0] == 0x01 && record.setup[1] == 0x0B)
            settings.emplace_back(record.setup[4], record.setup[2]);
    return settings;
}

// A start that fails after the settings were selected takes both sides back to setting 0 at once; the
// release that removes the failed device does so once more.
TEST_F(StreamScheduleTest, AFailedStartReturnsBothSidesToSettingZeroItself)
{
    bench.Bus().FailNext("WdfRequestCreate", nt::InsufficientResources);
    auto& plugged = bench.Plug(Nimbra2());
    EXPECT_EQ(bench.Report(plugged).state, DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(plugged).failureStatus, nt::InsufficientResources);
    constexpr int Capture = vq::sim::Uac2Layout::CaptureInterface;
    constexpr int Playback = vq::sim::Uac2Layout::PlaybackInterface;
    EXPECT_EQ(SettingRequests(plugged),
              (std::vector<std::pair<int, int>>{
                  {Capture, 1}, {Playback, 1}, {Capture, 0}, {Playback, 0}, {Capture, 0}, {Playback, 0}}));
    EXPECT_TRUE(plugged.Urbs().empty());
}

// Descriptors that put the capture side's settings on the playback side's interface: the interface runs
// one setting at a time, so the two sides cannot stream, and the start is refused.
TEST_F(StreamScheduleTest, BothSidesOnOneInterfaceAreRefused)
{
    auto description = Nimbra2();
    auto configuration = vq::sim::BuildConfigurationDescriptor(description);
    for (size_t at = 0; at + 1 < configuration.size() && configuration[at] != 0; at += configuration[at])
        if (configuration[at + 1] == 0x04 && configuration[at + 2] == vq::sim::Uac2Layout::CaptureInterface)
            configuration[at + 2] = vq::sim::Uac2Layout::PlaybackInterface;
    configuration[4] = 2; // bNumInterfaces: audio control and the one streaming interface
    description.quirks.rawConfiguration = configuration;
    auto& plugged = bench.Plug(description);
    EXPECT_EQ(bench.Report(plugged).state, DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(plugged).failureStatus, nt::NotSupported);
    EXPECT_TRUE(plugged.Urbs().empty());
}

TEST_F(StreamScheduleTest, APlaybackSideWithoutEndpointFailsTheStart)
{
    auto description = Nimbra2();
    description.quirks.playbackEndpoint = false;
    auto& plugged = bench.Plug(description);
    EXPECT_EQ(bench.Report(plugged).state, DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(plugged).failureStatus, nt::Unsuccessful);
}

// Capture channels that no endpoint brings in leave the playback side to drive the streams.
TEST_F(StreamScheduleTest, ACaptureSideWithoutEndpointLetsPlaybackDrive)
{
    auto description = Nimbra2();
    description.quirks.captureEndpoint = false;
    PlugAt(description);
    EXPECT_EQ(StartFrames(PlaybackEndpoint), (std::vector<uint32_t>{1006, 1008, 1010}));
    StepToFrame(1030);
    EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 3u);
    EXPECT_TRUE(StartFrames(CaptureEndpoint).empty());
}

TEST_F(StreamScheduleTest, ACaptureTerminalWithoutChannelsPrimesNothing)
{
    auto description = Nimbra2();
    description.captureChannels = 0;
    PlugAt(description);
    StepToFrame(1030);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(device->AlternateSetting(vq::sim::Uac2Layout::PlaybackInterface), 1);
    EXPECT_TRUE(device->Urbs().empty());
}

// Sefira_UrbsInQueue is taken without a range: 0 primes no URB in either direction. The interface still
// starts, answers its control codes, takes clients (whose halves never come) and goes through a
// power cycle and removal with nothing left behind.
TEST_F(StreamScheduleTest, ZeroUrbsInQueuePrimeNothing)
{
    bench.Parameters().Set("Sefira_UrbsInQueue", 0);
    PlugAt(vq::sim::Preset("sefira"));
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).output, (Bytes{2, 0}));
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    auto half = Arm(id, 1);
    StepToFrame(1030);
    EXPECT_FALSE(attach->Done());
    EXPECT_TRUE(device->Urbs().empty());
    EXPECT_FALSE(half->Done());

    bench.PowerDown(*device);
    ASSERT_TRUE(half->Wait());
    EXPECT_EQ(half->Result().status, nt::Success);
    ASSERT_TRUE(attach->Wait());
    EXPECT_EQ(attach->Result().status, nt::Success);
    bench.PowerUp(*device);
    StepToFrame(1040);
    EXPECT_TRUE(device->Urbs().empty());
    EXPECT_EQ(device->AlternateSetting(vq::sim::Uac2Layout::PlaybackInterface), 1);
    bench.Unplug(*device);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::SurpriseRemoved);
}

TEST_F(StreamScheduleTest, APlaybackSideWithoutFormatSendsEmptyPackets)
{
    auto description = Nimbra2();
    description.quirks.playbackFormat = false;
    PlugAt(description);
    StepToFrame(1030);
    const auto packets = device->PlaybackPackets();
    ASSERT_FALSE(packets.empty());
    for (const auto& packet : packets)
        EXPECT_TRUE(packet.bytes.empty());
}

// The pump resynchronises when it runs at or after the frame it would send to: its URBs then go to the
// bus frame + FramesPerUrb, and the schedule continues from there.
TEST_F(StreamScheduleTest, ALatePumpSendsToTheNextUrbPeriodAfterTheBusFrame)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t sent = StartFrames(CaptureEndpoint).size();
    // Every URB in flight misses its frames: the bus jumps ahead of the schedule.
    bench.SetFrame(1100);
    bench.StepFrames(1);
    const auto capture = StartFrames(CaptureEndpoint);
    ASSERT_GT(capture.size(), sent);
    EXPECT_EQ(capture[sent], 1102u);
    StepToFrame(1120);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    const auto after = StartFrames(CaptureEndpoint);
    for (size_t index = sent + 1; index < after.size(); ++index)
        EXPECT_EQ(after[index], after[index - 1] + 2) << index;
}

// A pump that runs in the very frame it would send to resynchronises too: its URBs go to the bus frame
// + FramesPerUrb, the next pumps' 2 frames apart after it.
TEST_F(StreamScheduleTest, APumpAtExactlyItsTargetFrameResynchronises)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t sent = StartFrames(CaptureEndpoint).size();
    // The three URBs in flight (1030, 1032, 1034) end at once; the first pump's target is 1036.
    bench.SetFrame(1036);
    bench.Step(1);
    const auto capture = StartFrames(CaptureEndpoint);
    EXPECT_EQ(std::vector<uint32_t>(capture.begin() + static_cast<long>(sent), capture.end()),
              (std::vector<uint32_t>{1038, 1040, 1042}));
}

struct StopCase
{
    const char* name;
    uint32_t status;
    uint32_t usbdStatus;
    bool captureStops;
    bool playbackStops;
};

class StopRuleTest : public StreamingTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    // One URB of the driving endpoint fails as a whole; afterwards 3 or 2 stay in circulation.
    size_t InFlightAfterOneFailure(const vq::sim::Uac2Description& description, uint8_t endpoint)
    {
        PlugAt(description);
        StepToFrame(1030);
        const StopCase test = GetParam();
        device->FailUrbs(endpoint, test.status, test.usbdStatus, 1);
        StepToFrame(1060);
        return device->UrbsInFlight(endpoint);
    }
};

TEST_P(StopRuleTest, CaptureUrbsContinueOrLeaveTheCirculation)
{
    EXPECT_EQ(InFlightAfterOneFailure(Nimbra2(), CaptureEndpoint), GetParam().captureStops ? 2u : 3u);
}

TEST_P(StopRuleTest, PlaybackUrbsContinueOrLeaveTheCirculation)
{
    EXPECT_EQ(InFlightAfterOneFailure(WithoutCapture(), PlaybackEndpoint),
              GetParam().playbackStops ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StopRuleTest,
    ::testing::Values(StopCase{"Cancelled", nt::Cancelled, 0xC0010000, true, true},
                      StopCase{"DeviceGone", nt::Unsuccessful, 0xC0007000, true, true},
                      StopCase{"TdError", nt::Unsuccessful, 0xC0030000, false, true},
                      StopCase{"NotAccessedByHardware", nt::Unsuccessful, 0xC0020000, false, false},
                      StopCase{"BadStartFrame", nt::Unsuccessful, 0xC0000A00, false, false},
                      StopCase{"RequestFailed", nt::Unsuccessful, 0xC0000B00, false, false},
                      StopCase{"LatePort", nt::Unsuccessful, 0xC0040000, false, false},
                      StopCase{"NotAccessedLate", nt::Unsuccessful, 0xC0050000, false, false},
                      StopCase{"OtherUsbdStatus", nt::Unsuccessful, 0xC0000001, false, false},
                      StopCase{"DeviceDoesNotExist", 0xC00000C0, 0xC0000001, true, true},
                      // The statuses on which both sides continue do so whatever the completion status.
                      StopCase{"NotAccessedByHardwareOfAGoneDevice", 0xC00000C0, 0xC0020000, false, false},
                      StopCase{"BadStartFrameOfAGoneDevice", 0xC00000C0, 0xC0000A00, false, false},
                      StopCase{"RequestFailedOfAGoneDevice", 0xC00000C0, 0xC0000B00, false, false},
                      StopCase{"LatePortOfAGoneDevice", 0xC00000C0, 0xC0040000, false, false},
                      StopCase{"NotAccessedLateOfAGoneDevice", 0xC00000C0, 0xC0050000, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A capture URB whose packets failed in part is used and sent again.
TEST_F(StreamScheduleTest, ACaptureUrbWithFailedPacketsIsSentAgain)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    device->FailPackets(CaptureEndpoint, 0xC0030000, 4);
    StepToFrame(1060);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
}

// Each pump's playback send fails, more often than the pool holds requests: the requests go back to
// the pool, and the streams keep running.
TEST_F(StreamScheduleTest, FailedSendsNeitherLeakRequestsNorSilenceTheStreams)
{
    PlugAt(Nimbra2());
    StepToFrame(1010);
    for (int pump = 0; pump < 60; ++pump)
    {
        bench.Bus().FailNext("WdfRequestSend", nt::InsufficientResources);
        bench.StepFrames(2);
    }
    const size_t playbackSent = StartFrames(PlaybackEndpoint).size();
    StepToFrame(bench.Frame() + 20);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    EXPECT_EQ(StartFrames(PlaybackEndpoint).size(), playbackSent + 10);
}

// Both sends of three pumps in a row fail. Each capture request whose send failed goes out again at the
// next free URB period, with that period's playback URB: three capture URBs stay in flight, and once
// the sends succeed again both schedules go on 2 frames apart.
TEST_F(StreamScheduleTest, FailedCaptureSendsKeepThreeCaptureUrbsInFlight)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t captureSent = StartFrames(CaptureEndpoint).size();
    const size_t playbackSent = StartFrames(PlaybackEndpoint).size();
    for (int pump = 0; pump < 3; ++pump)
    {
        bench.Bus().FailNext("WdfRequestSend", nt::InsufficientResources, 2);
        bench.StepFrames(2);
    }
    StepToFrame(1060);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    // The pumps at 1032, 1034 and 1036 lose their URBs for 1036, 1040 and 1044 and send 1038, 1042 and
    // 1046 in their place; the next pumps continue from there.
    const auto expected = Join({1038, 1042}, Frames(1046, 1064));
    const auto capture = StartFrames(CaptureEndpoint);
    EXPECT_EQ(std::vector<uint32_t>(capture.begin() + static_cast<long>(captureSent), capture.end()),
              expected);
    const auto playback = StartFrames(PlaybackEndpoint);
    EXPECT_EQ(std::vector<uint32_t>(playback.begin() + static_cast<long>(playbackSent), playback.end()),
              expected);
}

// The resend fails too: the capture request waits in the pool as unsent while the next URB completes.
// The next pump hands the completed request, not the unsent one, to the clients and sends both.
TEST_F(StreamScheduleTest, AnUnsentCaptureRequestWaitsForTheNextPump)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t sent = StartFrames(CaptureEndpoint).size();
    bench.Bus().FailNext("WdfRequestSend", nt::InsufficientResources, 4);
    bench.StepFrames(2); // the pump of 1032 loses the URBs of 1036 and 1038
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 2u);
    bench.StepFrames(2);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    StepToFrame(1060);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    const auto capture = StartFrames(CaptureEndpoint);
    EXPECT_EQ(std::vector<uint32_t>(capture.begin() + static_cast<long>(sent), capture.end()),
              Frames(1040, 1064));
}

// Playback drives: a playback URB whose send failed goes out at the next free period, so that three
// stay in flight.
TEST_F(StreamScheduleTest, FailedPlaybackSendsKeepThreePlaybackUrbsInFlightWhenPlaybackDrives)
{
    PlugAt(WithoutCapture());
    StepToFrame(1030);
    for (int pump = 0; pump < 3; ++pump)
    {
        bench.Bus().FailNext("WdfRequestSend", nt::InsufficientResources);
        bench.StepFrames(2);
    }
    StepToFrame(1060);
    EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 3u);
    const auto playback = StartFrames(PlaybackEndpoint);
    ASSERT_GE(playback.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(playback.end() - 4, playback.end()), Frames(1058, 1064));
}

struct PollCase
{
    uint32_t framesPerUrb;
    uint32_t pumpsPerPoll;
};

class PollCadenceTest : public StreamingTest, public ::testing::WithParamInterface<PollCase>
{
protected:
    size_t Polls() const
    {
        size_t polls = 0;
        for (const auto& record : device->Log().Records())
            if (SetupOf(record) == SetupBytes(0xC1, 6, 0, 0, 8))
                ++polls;
        return polls;
    }

    // The measured-rate thread polls on its own; wait until it has caught up with the pumps.
    void ExpectPolls(size_t expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Polls() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Polls(), expected);
    }
};

// Every pump sends one playback URB; the first pump polls, then every pumpsPerPoll-th.
TEST_P(PollCadenceTest, APollFollowsAboutEveryEightMillisecondsOfUrbs)
{
    const PollCase test = GetParam();
    bench.Parameters().Set("FramesPerUrb", test.framesPerUrb);
    PlugAt(Nimbra2());
    while (bench.Frame() < StartFrame + 20 * test.framesPerUrb)
    {
        bench.StepFrames(1);
        const size_t pumps = StartFrames(PlaybackEndpoint).size();
        ExpectPolls(pumps == 0 ? 0 : (pumps - 1) / test.pumpsPerPoll + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(FramesPerUrb, PollCadenceTest,
                         ::testing::Values(PollCase{1, 8}, PollCase{2, 4}, PollCase{3, 3}, PollCase{4, 2},
                                           PollCase{6, 1}, PollCase{8, 1}));

} // namespace
} // namespace driver_test
