// An interface plugged with a raw configuration descriptor answers as its bytes say: clock requests on
// the control interface and the clock sources they name, isochronous packets on their data endpoints in
// the sample frames of the selected setting, and playback packets that are no whole number of those
// frames recorded as malformed. The descriptors come from the configuration builder.
#include <vq/kmdf/NtStatus.h>

#include "StreamFixture.h"

namespace
{

using namespace sim_test;
using vq::sim::ConfigurationBuilder;
using vq::sim::LineConnectorTerminal;
using vq::sim::UsbStreamingTerminal;

vq::sim::Uac2Description WithConfiguration(const ConfigurationBuilder& builder)
{
    auto description = vq::sim::Preset("nimbra2");
    description.quirks.rawConfiguration = builder.Build();
    return description;
}

TEST(ConfigurationBuilderTest, FillsInTotalsCountsAndEndpoints)
{
    const Bytes bytes = ConfigurationBuilder()
                            .ControlInterface(0, 0x00)
                            .ControlInterface(1)
                            .ClockSource(0x11)
                            .StreamingInterface(2, 0)
                            .StreamingInterface(2, 1)
                            .General(3, 2)
                            .Format(4, 24)
                            .DataEndpoint(0x05, 0x40, 1)
                            .Build();
    // clang-format off
    const Bytes expected = {
        0x09, 0x02, 0x6B, 0x00, 0x03, 0x01, 0x00, 0x80, 0xFA,
        0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
        0x08, 0x24, 0x01, 0x00, 0x01, 0x08, 0x00, 0x00,
        0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00,
        0x09, 0x24, 0x01, 0x00, 0x02, 0x08, 0x11, 0x00, 0x00,
        0x08, 0x24, 0x0A, 0x11, 0x03, 0x07, 0x00, 0x00,
        0x09, 0x04, 0x02, 0x00, 0x00, 0x01, 0x02, 0x20, 0x00,
        0x09, 0x04, 0x02, 0x01, 0x01, 0x01, 0x02, 0x20, 0x00,
        0x10, 0x24, 0x01, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x06, 0x24, 0x02, 0x01, 0x04, 0x18,
        0x07, 0x05, 0x05, 0x05, 0x40, 0x00, 0x01,
        0x08, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // clang-format on
    EXPECT_EQ(bytes, expected);
}

class RawConfigurationTest : public StreamFixture
{
protected:
    vq::kmdf::ControlOutcome Send(vq::kmdf::SetupPacket setup, Bytes& data)
    {
        data.resize(std::max<size_t>(data.size(), setup.wLength));
        return device->Control(setup, data.data());
    }

    void Select(uint8_t interfaceNumber, uint8_t alternate)
    {
        Bytes none;
        ASSERT_EQ(Send({0x01, 0x0B, alternate, interfaceNumber, 0}, none).status, vq::nt::Success);
    }

    const vq::sim::PlaybackPacket& Play(uint8_t endpoint, Bytes bytes)
    {
        const auto result =
            device->IsochronousPacket(endpoint, 100, bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(result.usbdStatus, 0u);
        packets = device->PlaybackPackets();
        return packets.back();
    }

    std::vector<vq::sim::PlaybackPacket> packets;
};

struct ClockCase
{
    const char* name;
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wIndex;
    uint32_t status;
};

class ClockRequestTest : public RawConfigurationTest, public ::testing::WithParamInterface<ClockCase>
{
};

// A UAC1 control interface 0 before the UAC2 control interface 1, with clock sources 0x11 and 0x12 and
// a selector 0x28 over them: only interface 1 and its clock sources take sampling-frequency requests.
TEST_P(ClockRequestTest, FollowTheControlInterfaceAndClockSourcesOfTheBytes)
{
    const ClockCase& c = GetParam();
    Attach(WithConfiguration(ConfigurationBuilder()
                                 .ControlInterface(0, 0x00)
                                 .ControlInterface(1)
                                 .ClockSource(0x11)
                                 .ClockSource(0x12)
                                 .ClockSelector(0x28, {0x11, 0x12})));
    Bytes data = {0x44, 0xAC, 0, 0};
    const auto outcome = Send({c.bmRequestType, c.bRequest, 0x0100, c.wIndex, 4}, data);
    EXPECT_EQ(outcome.status, c.status);
    if (c.status == vq::nt::Success && c.bmRequestType == 0xA1 && c.bRequest == 1)
    {
        EXPECT_EQ(data, (Bytes{0x80, 0xBB, 0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ClockRequestTest,
    ::testing::Values(ClockCase{"GetCurFirstSource", 0xA1, 1, 0x1101, vq::nt::Success},
                      ClockCase{"GetCurSecondSource", 0xA1, 1, 0x1201, vq::nt::Success},
                      ClockCase{"SetCur", 0x21, 1, 0x1101, vq::nt::Success},
                      ClockCase{"GetRange", 0xA1, 2, 0x1201, vq::nt::Success},
                      ClockCase{"TheUac1Interface", 0xA1, 1, 0x1100, vq::nt::Unsuccessful},
                      ClockCase{"TheFamilysClockSource", 0xA1, 1, 0xC101, vq::nt::Unsuccessful},
                      ClockCase{"TheSelector", 0xA1, 1, 0x2801, vq::nt::Unsuccessful}),
    [](const auto& info) { return std::string(info.param.name); });

// Playback OUT 0x05 (2 channels of 4 bytes, a feedback endpoint 0x85 beside it) on interface 3 and
// capture IN 0x86 (6 channels of 3 bytes, a packet every 2 microframes) on interface 4.
TEST_F(RawConfigurationTest, PacketsUseTheEndpointsAndFramesOfTheBytes)
{
    Attach(WithConfiguration(ConfigurationBuilder()
                                 .ControlInterface(0)
                                 .ClockSource(0xC1)
                                 .StreamingInterface(3, 0)
                                 .StreamingInterface(3, 1)
                                 .General(1, 2)
                                 .Format(4, 24)
                                 .DataEndpoint(0x05, 72, 1)
                                 .FeedbackEndpoint(0x85, 4)
                                 .StreamingInterface(4, 0)
                                 .StreamingInterface(4, 1)
                                 .General(2, 6)
                                 .Format(3, 24)
                                 .DataEndpoint(0x86, 1024, 2)));
    Select(4, 1);
    Bytes capture(1024, 0xEE);
    const auto captured = device->IsochronousPacket(0x86, 80, capture.data(), 1024);
    // 48 kHz: the frames of microframes 80 and 81, 480 to 491, each of 6 subslots of 3 bytes.
    ASSERT_EQ(captured.length, 12u * 6 * 3);
    EXPECT_EQ(Bytes(capture.begin(), capture.begin() + 3), (Bytes{0, 0xE0, 0x01}));
    EXPECT_EQ(Bytes(capture.begin() + 33, capture.begin() + 36), (Bytes{5, 0xE1, 0x01}));
    ASSERT_EQ(device->CapturePackets().size(), 1u);
    EXPECT_EQ(device->CapturePackets()[0].frames, 12u);

    for (uint8_t elsewhere : {Capture, Playback, uint8_t{0x85}})
    {
        Bytes room(64, 0);
        const auto result = device->IsochronousPacket(elsewhere, 82, room.data(), 64);
        EXPECT_EQ(result.usbdStatus, vq::nt::UsbdIsoNotAccessedByHw) << int(elsewhere);
        EXPECT_EQ(result.length, 0u);
    }
    EXPECT_TRUE(device->PlaybackPackets().empty());

    Select(3, 1);
    const auto& played = Play(0x05, Bytes(16, 0x11));
    EXPECT_EQ(played.channels, 2);
    EXPECT_EQ(played.subslotSize, 4);
    EXPECT_FALSE(played.malformed);
    EXPECT_EQ(device->PlaybackSamples(1), (std::vector<int32_t>{0x11111111, 0x11111111}));
}

// One playback endpoint in two settings: 2 channels of 4 bytes (8-byte frames) and 6 channels of 3
// bytes (18-byte frames). Whether a packet is whole frames depends on the setting selected.
TEST_F(RawConfigurationTest, APlaybackPacketOfNoWholeFramesOfTheSelectedSettingIsMalformed)
{
    Attach(WithConfiguration(ConfigurationBuilder()
                                 .ControlInterface(0)
                                 .ClockSource(0xC1)
                                 .StreamingInterface(1, 0)
                                 .StreamingInterface(1, 1)
                                 .General(1, 2)
                                 .Format(4, 24)
                                 .DataEndpoint(0x01, 72, 1)
                                 .StreamingInterface(1, 2)
                                 .General(1, 6)
                                 .Format(3, 24)
                                 .DataEndpoint(0x01, 144, 1)));
    struct Case
    {
        uint8_t alternate;
        size_t length;
        bool malformed;
    };
    for (const Case& c :
         {Case{1, 16, false}, Case{1, 18, true}, Case{2, 36, false}, Case{2, 32, true}, Case{2, 0, false}})
    {
        Select(1, c.alternate);
        const auto& played = Play(0x01, Bytes(c.length, 0x22));
        EXPECT_EQ(played.malformed, c.malformed) << int(c.alternate) << "/" << c.length;
        EXPECT_EQ(played.bytes.size(), c.length);
        EXPECT_EQ(played.channels, c.alternate == 1 ? 2 : 6);
    }
    // Channel 5 exists only in the second setting: two frames of its 36-byte packet and one of the
    // 32-byte one.
    EXPECT_EQ(device->PlaybackSamples(5), (std::vector<int32_t>(3, 0x22222200)));
}

} // namespace
