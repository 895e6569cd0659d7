// Interfaces laid out otherwise than the family's, as raw configurations from the configuration
// builder: a UAC1 control interface before the UAC2 one, endpoints other than 0x82 and 0x01, feedback
// endpoints, and streaming interfaces with several alternate settings. What reaches the interface (its
// request log, URBs and packets) and what the driver reports.
#include "EventLog.h"
#include "EventLogTool.h"
#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

using vq::kmdf::DeviceState;
using vq::sim::ConfigurationBuilder;
using vq::sim::LineConnectorTerminal;
using vq::sim::UsbStreamingTerminal;
namespace nt = vq::nt;

constexpr uint8_t ControlInterface = 1;
constexpr uint8_t PlaybackInterface = 2;
constexpr uint8_t CaptureInterface = 3;
constexpr uint8_t ForeignPlayback = 0x03;
constexpr uint8_t ForeignFeedback = 0x83;
constexpr uint8_t ForeignCapture = 0x84;
constexpr uint8_t SelectedClock = 0x11; // the selector's first input
constexpr uint8_t CaptureUsbTerminal = 0x0B;
constexpr uint8_t PlaybackUsbTerminal = 0x0C;

struct Setting
{
    uint8_t channels;
    uint8_t subslotSize;
};

// Room for a microframe's frames up to 192 kHz.
uint16_t MaxPacket(const Setting& setting)
{
    return static_cast<uint16_t>(25 * setting.channels * setting.subslotSize);
}

// UAC1 control interface 0, then the UAC2 control interface 1 (clock sources 0x11 and 0xC1 under the
// selector 0x30, a capture input terminal of `captureChannels` and a USB-streaming playback input
// terminal of `playbackChannels`), the playback streaming interface 2 (in each setting a feedback
// endpoint before the data endpoint OUT 0x03) and the capture streaming interface 3 (data endpoint IN
// 0x84), one alternate setting per entry from 1 on.
Bytes ForeignConfiguration(uint8_t captureChannels, const std::vector<Setting>& capture,
                           uint8_t playbackChannels, const std::vector<Setting>& playback)
{
    ConfigurationBuilder builder;
    builder.ControlInterface(0, 0x00)
        .ControlInterface(ControlInterface)
        .ClockSource(SelectedClock)
        .ClockSource(0xC1)
        .ClockSelector(0x30, {SelectedClock, 0xC1})
        .InputTerminal(0x0A, LineConnectorTerminal, 0x30, captureChannels)
        .OutputTerminal(CaptureUsbTerminal, UsbStreamingTerminal, 0x0A, 0x30)
        .InputTerminal(PlaybackUsbTerminal, UsbStreamingTerminal, 0x30, playbackChannels)
        .OutputTerminal(0x0D, LineConnectorTerminal, PlaybackUsbTerminal, 0x30);
    builder.StreamingInterface(PlaybackInterface, 0);
    for (size_t i = 0; i < playback.size(); ++i)
        builder.StreamingInterface(PlaybackInterface, static_cast<uint8_t>(i + 1))
            .General(PlaybackUsbTerminal, playback[i].channels)
            .Format(playback[i].subslotSize, 24)
            .FeedbackEndpoint(ForeignFeedback, 4)
            .DataEndpoint(ForeignPlayback, MaxPacket(playback[i]), 1);
    builder.StreamingInterface(CaptureInterface, 0);
    for (size_t i = 0; i < capture.size(); ++i)
        builder.StreamingInterface(CaptureInterface, static_cast<uint8_t>(i + 1))
            .General(CaptureUsbTerminal, capture[i].channels)
            .Format(capture[i].subslotSize, 24)
            .DataEndpoint(ForeignCapture, MaxPacket(capture[i]), 1);
    return builder.Build();
}

vq::sim::Uac2Description Foreign(Bytes configuration)
{
    auto description = Nimbra2();
    description.quirks.rawConfiguration = std::move(configuration);
    return description;
}

std::vector<vq::sim::ControlRecord> ClassRequests(const vq::sim::Uac2Device& device)
{
    std::vector<vq::sim::ControlRecord> selected;
    for (const auto& record : device.Log().Records())
        if ((record.setup[0] & 0x60) == 0x20)
            selected.push_back(record);
    return selected;
}

class DescriptorLayoutTest : public StreamingTest
{
};

// The clock requests carry the UAC2 control interface's number, and the streams run on the data
// endpoints of the bytes, the playback one behind its feedback endpoint (pipe index 1).
TEST_F(DescriptorLayoutTest, AForeignLayoutIsAddressedWhereItsDescriptorsSay)
{
    PlugAt(Foreign(ForeignConfiguration(4, {{4, 4}}, 6, {{6, 3}})));
    ASSERT_EQ(bench.Report(*device).state, DeviceState::Started);

    const auto ranges = file.Ioctl(IOCTL_GET_SAMPLE_RATE_RANGES, {}, 2);
    EXPECT_EQ(ranges.status, nt::Success);
    EXPECT_EQ(file.Ioctl(IOCTL_SET_SAMPLE_RATE, Concat(U32Bytes(96000), U32Bytes(0))).status, nt::Success);
    const auto requests = ClassRequests(*device);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(SetupOf(requests[0]), SetupBytes(0xA1, 0x01, 0x0100, SelectedClock << 8 | ControlInterface, 4));
    EXPECT_EQ(SetupOf(requests[1]), SetupBytes(0xA1, 0x02, 0x0100, 0xC100 | ControlInterface, 2));
    EXPECT_EQ(SetupOf(requests[2]), SetupBytes(0x21, 0x01, 0x0100, 0xC100 | ControlInterface, 4));
    EXPECT_EQ(SetupOf(requests[3]), SetupBytes(0xA1, 0x01, 0x0100, SelectedClock << 8 | ControlInterface, 4));
    for (const auto& request : requests)
        EXPECT_EQ(request.status, nt::Success);
    EXPECT_EQ(Le32(file.Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4).output, 0), 96000u);

    const auto masks = file.Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(Le32(masks.output, 0), 0xFu);
    EXPECT_EQ(Le32(masks.output, 4), 0x3Fu);

    StepToFrame(1030);
    EXPECT_EQ(device->UrbsInFlight(ForeignCapture), 3u);
    EXPECT_FALSE(UrbsOf(ForeignPlayback).empty());
    EXPECT_TRUE(UrbsOf(ForeignFeedback).empty());
    EXPECT_TRUE(UrbsOf(CaptureEndpoint).empty());
    EXPECT_TRUE(UrbsOf(PlaybackEndpoint).empty());
    const auto packets = device->PlaybackPackets();
    ASSERT_FALSE(packets.empty());
    size_t frames = 0;
    for (const auto& packet : packets)
    {
        EXPECT_FALSE(packet.malformed);
        EXPECT_EQ(packet.usbdStatus, 0u);
        frames += packet.bytes.size() / (6 * 3);
    }
    EXPECT_GT(frames, 0u);
    EXPECT_GT(device->CapturePackets().back().frames, 0u);
}

struct SettingsCase
{
    const char* name;
    std::vector<Setting> capture;
    std::vector<Setting> playback;
    uint8_t captureAlternate;
    uint8_t playbackAlternate;
    uint8_t playbackSubslot;
};

using AlternateSettingsTest = CaseTest<DescriptorLayoutTest, SettingsCase>;

// A capture terminal of 4 channels and a playback terminal of 6: each side streams on the setting that
// carries its terminal's count, wherever it stands among the others, and every playback packet holds
// whole frames of that setting.
TEST_P(AlternateSettingsTest, EachSideTakesTheSettingOfItsTerminalsChannels)
{
    const SettingsCase& c = GetParam();
    PlugAt(Foreign(ForeignConfiguration(4, c.capture, 6, c.playback)));
    ASSERT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(device->AlternateSetting(CaptureInterface), c.captureAlternate);
    EXPECT_EQ(device->AlternateSetting(PlaybackInterface), c.playbackAlternate);

    StepToFrame(1030);
    EXPECT_EQ(device->UrbsInFlight(ForeignCapture), 3u);
    const auto packets = device->PlaybackPackets();
    ASSERT_FALSE(packets.empty());
    for (const auto& packet : packets)
    {
        EXPECT_FALSE(packet.malformed) << packet.bytes.size();
        EXPECT_EQ(packet.channels, 6);
        EXPECT_EQ(packet.subslotSize, c.playbackSubslot);
    }
    EXPECT_EQ(packets.back().bytes.size() % (6u * c.playbackSubslot), 0u);
    EXPECT_GT(packets.back().bytes.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, AlternateSettingsTest,
    ::testing::Values(SettingsCase{"MatchingFirst", {{4, 4}, {2, 4}}, {{6, 3}, {4, 4}}, 1, 1, 3},
                      SettingsCase{"MatchingLast", {{2, 4}, {4, 3}}, {{4, 4}, {6, 3}}, 2, 2, 3},
                      SettingsCase{"MatchingBetween", {{4, 4}}, {{4, 4}, {6, 4}, {10, 3}}, 1, 2, 4}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase
{
    const char* name;
    std::vector<Setting> capture;
    std::vector<Setting> playback;
    uint32_t arguments[4]; // side, terminal's channels, setting's channels, interface << 8 | setting
};

class SettingRefusalTest : public DriverTest, public ::testing::WithParamInterface<RefusalCase>
{
protected:
    // The event log runs on a family interface before the foreign one is plugged.
    void SetUp() override
    {
        bench.Parameters().Set("DebugControlWord", 0xF0FFFF00);
        PlugAndOpen(Nimbra2());
        logFile = bench.Open(*device, true);
        ASSERT_EQ(log.Start(logFile, EventLogTool::HeaderSize + 256 * EventLogTool::EntrySize).status,
                  nt::Pending);
    }

    vq::sim::File logFile;
    EventLogTool log;
};

// When no setting of a side carries its terminal's channel count, the start fails with
// STATUS_NOT_SUPPORTED and an entry naming the side, both counts and the setting kept (the last); no
// URB is sent and the settings are back at 0.
TEST_P(SettingRefusalTest, ASideWithoutASettingOfItsTerminalsChannelsRefusesTheStart)
{
    const RefusalCase& c = GetParam();
    auto& foreign = bench.Plug(Foreign(ForeignConfiguration(4, c.capture, 6, c.playback)));
    EXPECT_EQ(bench.Report(foreign).state, DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(foreign).failureStatus, nt::NotSupported);
    EXPECT_TRUE(foreign.Urbs().empty());
    EXPECT_EQ(foreign.AlternateSetting(CaptureInterface), 0);
    EXPECT_EQ(foreign.AlternateSetting(PlaybackInterface), 0);
    const auto refused = log.EntriesOf(EventStreamSettingRefused);
    ASSERT_EQ(refused.size(), 1u);
    for (size_t word = 0; word < 4; ++word)
        EXPECT_EQ(refused[0].arguments[word], c.arguments[word]) << word;
}

INSTANTIATE_TEST_SUITE_P(
    Sides, SettingRefusalTest,
    ::testing::Values(RefusalCase{"Playback", {{4, 4}}, {{2, 4}, {8, 3}}, {1, 6, 8, 0x0202}},
                      RefusalCase{"Capture", {{2, 4}}, {{6, 3}}, {0, 4, 2, 0x0301}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace driver_test
