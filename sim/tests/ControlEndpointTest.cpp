// The control endpoint of a simulated interface: clock requests, vendor requests, the mode request,
// failure injection and the request log.
#include <gtest/gtest.h>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/Uac2Device.h>

namespace
{

using Bytes = std::vector<uint8_t>;

// Stands in for the bus: counts every re-enumeration the device asks for and hands the device a
// clock that the test can advance.
class RecordingPort final : public vq::kmdf::UsbPort
{
public:
    void Reenumerate() override { ++reenumerations; }
    vq::kmdf::BusClock& Clock() override { return clock; }
    int reenumerations = 0;
    vq::kmdf::BusClock clock;
};

class ControlEndpointTest : public ::testing::Test
{
protected:
    // The clock reaches microframe 24 before Attach, so the first enumeration and every logged
    // request carry 24; port is declared before device, so it is built first and outlives the
    // device that holds its address.
    ControlEndpointTest() : device(Description())
    {
        port.clock.Advance(24);
        device.Attach(&port);
    }

    // nimbra2 with three rates and the clock selector inputs 0x29 and 0xC1; the 1060-byte state
    // block is zero except byte 0, which is set to 7 so that a vendor read of the block can be
    // recognized.
    static vq::sim::Uac2Description Description()
    {
        auto description = vq::sim::Preset("nimbra2");
        description.rates = vq::sim::DiscreteRates({44100, 48000, 96000});
        description.clockSelectorInputs = {0x29, 0xC1};
        description.stateBlock.assign(1060, 0);
        description.stateBlock[0] = 7;
        return description;
    }

    // data grows to at least wLength, read little-endian from setup bytes 6 and 7, so an IN reply
    // has room; it is never shrunk, so an OUT payload keeps all of its bytes.
    vq::kmdf::ControlOutcome Send(Bytes setup, Bytes& data)
    {
        auto packet = vq::kmdf::SetupPacket::FromBytes(setup.data());
        data.resize(std::max<size_t>(data.size(), packet.wLength));
        return device.Control(packet, data.data());
    }

    RecordingPort port;
    vq::sim::Uac2Device device;
};

TEST_F(ControlEndpointTest, ClockRequestsAddressAnyClockSource)
{
    Bytes data;
    // GET CUR (bRequest 1) of the sampling frequency control (wValue 0x0100) on clock 0x29 (wIndex
    // 0x2900); the reply 0x80 0xBB 0 0 is 48000 in little-endian order.
    auto outcome = Send({0xA1, 0x01, 0x00, 0x01, 0x00, 0x29, 4, 0}, data);
    EXPECT_EQ(outcome.status, vq::nt::Success);
    EXPECT_EQ(outcome.transferred, 4u);
    EXPECT_EQ(data, (Bytes{0x80, 0xBB, 0, 0}));

    // 0x00 0x77 0x01 0x00 is 0x017700, 96000, a listed rate, set here through the other clock,
    // 0xC1.
    data = {0x00, 0x77, 0x01, 0x00};
    EXPECT_EQ(Send({0x21, 0x01, 0x00, 0x01, 0x00, 0xC1, 4, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(device.SampleRate(), 96000u);

    // 0x2211 is 8721, which is not a listed rate, so the request stalls and the rate stays 96000.
    data = {0x11, 0x22, 0x00, 0x00};
    auto refused = Send({0x21, 0x01, 0x00, 0x01, 0x00, 0xC1, 4, 0}, data);
    EXPECT_EQ(refused.status, vq::nt::Unsuccessful);
    EXPECT_EQ(refused.usbdStatus, vq::nt::UsbdStallPid);
    EXPECT_EQ(device.SampleRate(), 96000u);

    data.clear();
    EXPECT_EQ(Send({0xA1, 0x01, 0x00, 0x01, 0x00, 0x30, 4, 0}, data).status, vq::nt::Unsuccessful);
}

TEST_F(ControlEndpointTest, RangeBlockIsCutToTheRequestedLength)
{
    Bytes data;
    // RANGE (bRequest 2) with wLength 2 returns only the subrange count, 3.
    auto count = Send({0xA1, 0x02, 0x00, 0x01, 0x00, 0xC1, 2, 0}, data);
    EXPECT_EQ(count.transferred, 2u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), (Bytes{3, 0}));
    data.clear();
    // The full block is 2 count bytes plus 12 per subrange, 2 + 3 × 12 = 38, which is less than
    // the 100 asked.
    auto whole = Send({0xA1, 0x02, 0x00, 0x01, 0x00, 0xC1, 100, 0}, data);
    EXPECT_EQ(whole.transferred, 38u);
}

TEST_F(ControlEndpointTest, VendorReadsOfStateBlockIdentityAndMeasuredRate)
{
    Bytes data;
    // 0xC1 is a vendor IN request to an interface; bRequest 1 with wLength 0x0424, 1060, returns
    // the whole state block.
    auto state = Send({0xC1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x24, 0x04}, data);
    EXPECT_EQ(state.transferred, 1060u);
    EXPECT_EQ(data[0], 7);
    data.clear();
    auto identity = Send({0xC1, 0x00, 0x31, 0x00, 0x40, 0x00, 8, 0}, data);
    EXPECT_EQ(identity.transferred, 8u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{42, 0, 0, 2, 0, 0, 0, 0}));
    data.clear();
    auto rate = Send({0xC1, 0x06, 0x00, 0x00, 0x00, 0x00, 8, 0}, data);
    EXPECT_EQ(rate.transferred, 8u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x00, 0x06, 0x00}));
    data.clear();
    EXPECT_EQ(Send({0xC1, 0x07, 0x00, 0x00, 0x00, 0x00, 8, 0}, data).status, vq::nt::Unsuccessful);
}

TEST_F(ControlEndpointTest, TheModeRequestReenumeratesAfterItsTransfer)
{
    Bytes data = {0x01};
    EXPECT_EQ(Send({0x41, 0x01, 0x0C, 0x00, 0x00, 0x00, 1, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(port.reenumerations, 0);
    data = {0xFF};
    EXPECT_EQ(Send({0x41, 0x01, 0x0B, 0x00, 0x00, 0x00, 1, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(port.reenumerations, 1);
}

TEST_F(ControlEndpointTest, InjectedFailuresHitMatchingRequestsAsOftenAsAsked)
{
    // Only requests with bRequest 1 and wValue 0 match, so the identity read in between neither
    // fails nor uses up one of the two failures.
    device.InjectFailure({.bRequest = 1, .wValue = 0}, vq::nt::EndOfFile, 2);
    Bytes data;
    Bytes stateRead = {0xC1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
    EXPECT_EQ(Send(stateRead, data).status, vq::nt::EndOfFile);
    EXPECT_EQ(Send({0xC1, 0x00, 0x31, 0x00, 0x40, 0x00, 8, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(Send(stateRead, data).status, vq::nt::EndOfFile);
    EXPECT_EQ(Send(stateRead, data).status, vq::nt::Success);
}

// Scripted replies answer the matching IN requests first, cut to wLength or short, then the interface
// answers itself; an injected failure still comes first, and OUT requests are never scripted.
TEST_F(ControlEndpointTest, ScriptedRepliesAnswerMatchingRequestsInOrderThenTheInterfaceItself)
{
    const Bytes getCur = {0xA1, 0x01, 0x00, 0x01, 0x00, 0x29, 4, 0};
    // The six-byte reply is cut to the four asked, the one-byte reply comes back short, and the
    // empty one transfers nothing.
    device.ScriptReplies({.bmRequestType = 0xA1, .bRequest = 0x01}, {{1, 2, 3, 4, 5, 6}, {9}, {}});
    // With no count given, the failure fires once, and it consumes no scripted reply.
    device.InjectFailure({.bRequest = 0x01, .wValue = 0x0100}, vq::nt::EndOfFile);
    Bytes data;
    EXPECT_EQ(Send(getCur, data).status, vq::nt::EndOfFile);
    auto outcome = Send(getCur, data);
    EXPECT_EQ(outcome.transferred, 4u);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Send(getCur, data).transferred, 1u);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(Send(getCur, data).transferred, 0u);
    // Once the script is used up, the device answers with its own rate, 48000.
    outcome = Send(getCur, data);
    EXPECT_EQ(outcome.transferred, 4u);
    EXPECT_EQ(data, (Bytes{0x80, 0xBB, 0, 0}));

    // This script matches on bRequest alone, yet the SET CUR of 0xAC44, 44100, still reaches the
    // device.
    device.ScriptReplies({.bRequest = 0x01}, {{7, 7, 7, 7}});
    data = {0x44, 0xAC, 0, 0};
    EXPECT_EQ(Send({0x21, 0x01, 0x00, 0x01, 0x00, 0x29, 4, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(device.SampleRate(), 44100u);
    data.clear();
    Send(getCur, data);
    EXPECT_EQ(data, (Bytes{7, 7, 7, 7}));
}

TEST_F(ControlEndpointTest, TheLogHoldsEveryRequestByteExact)
{
    Bytes data = {0x10, 0x20, 0x30};
    Send({0x41, 0x04, 0x01, 0x00, 0x03, 0xFF, 3, 0}, data);
    data.clear();
    Send({0xC1, 0x00, 0x31, 0x00, 0x40, 0x00, 8, 0}, data);
    // Sequence numbers start at 1, and the enumeration is 1 after the fixture's single Attach.
    auto records = device.Log().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].sequence, 1u);
    EXPECT_EQ(records[0].enumeration, 1u);
    EXPECT_EQ(records[0].microframe, 24u);
    EXPECT_EQ(records[0].setup, (std::array<uint8_t, 8>{0x41, 0x04, 0x01, 0x00, 0x03, 0xFF, 3, 0}));
    EXPECT_EQ(records[0].data, (Bytes{0x10, 0x20, 0x30}));
    EXPECT_EQ(records[1].data, (Bytes{42, 0, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(records[1].transferred, 8u);
    // The setup and data appear as lowercase hex and the statuses as eight-digit hex.
    EXPECT_EQ(vq::sim::RequestLog::ToJsonLine("desk", records[0]),
              "{\"interface\":\"desk\",\"sequence\":1,\"enumeration\":1,\"microframe\":24,"
              "\"setup\":\"4104010003ff0300\",\"data\":\"102030\",\"status\":\"0x00000000\","
              "\"usbdStatus\":\"0x00000000\",\"transferred\":3}");
}

TEST_F(ControlEndpointTest, StandardRequestsSelectConfigurationAndSettings)
{
    Bytes data;
    // SET_CONFIGURATION 1, then SET_INTERFACE to alternate setting 1 of interface 2; alternate
    // setting 2 is refused.
    EXPECT_EQ(Send({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(Send({0x01, 0x0B, 0x01, 0x00, 0x02, 0x00, 0, 0}, data).status, vq::nt::Success);
    EXPECT_EQ(device.Configuration(), 1);
    EXPECT_EQ(device.AlternateSetting(2), 1);
    EXPECT_EQ(Send({0x01, 0x0B, 0x02, 0x00, 0x02, 0x00, 0, 0}, data).status, vq::nt::Unsuccessful);
    // GET_DESCRIPTOR of string 2 in language 0x0409: eight UTF-16 characters plus the two header
    // bytes make 18, below the 255 asked.
    auto text = Send({0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0}, data);
    EXPECT_EQ(text.transferred, 18u); // "Nimbra 2"
}

TEST_F(ControlEndpointTest, ANewDescriptionTakesEffectAtTheNextEnumeration)
{
    auto bootloader = vq::sim::Preset("bootloader");
    // The new description is only staged: Description() keeps the fixture's product ID until the
    // re-attach, which is the second enumeration.
    device.UpdateDescription(bootloader);
    EXPECT_EQ(device.Description().productId, 0x0102);
    device.Attach(nullptr);
    device.Attach(&port);
    EXPECT_EQ(device.Description().productId, 0x0100);
    EXPECT_EQ(device.Enumerations(), 2u);
}

} // namespace
