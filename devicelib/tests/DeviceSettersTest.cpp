/*
 * Checks that each Device setter sends exactly one vendor write with no reply buffer and the
 * expected message bytes. This covers setters on the device itself, on its analog, digital and
 * adat sections, and on a route entry. It also checks that a failing write returns false and
 * leaves the cached state block unchanged, and that a successful write does not alter the cache.
 * The fixture prepares one block with firmware 1.4 and a route at record 2, and ExpectMessages
 * runs a table of cases against a single Device.
 */
#include <devicelib/Device.h>

#include <functional>
#include <gtest/gtest.h>
#include <halvex/ControlCodes.h>

#include "BlockBuilder.h"
#include "FakeDeviceAccess.h"

using devicelib_test::BlockBuilder;
using devicelib_test::Bytes;
using devicelib_test::FakeDeviceAccess;

namespace
{

// One table row: name labels any failure, call runs the setter and returns its result, and
// expected is the complete input of the single write it must send.
struct SetterCase
{
    const char* name;
    std::function<bool(Vorq::Device&)> call;
    Bytes expected;
};

class DeviceSettersTest : public ::testing::Test
{
protected:
    // Record 2 with sources 0, 1, 8 and 9 becomes GetRoute(0) in the mixer cases, whose messages
    // carry that record 2 in their fourth byte.
    DeviceSettersTest() { access.block = BlockBuilder().Firmware(1, 4, 0).Route(2, 0, {0, 1, 8, 9}); }

    // Uses one Device for all cases and clears the recorded calls before each one, so neither
    // construction requests nor an earlier case are counted. ASSERT stops at the first case that
    // sends anything other than one request.
    void ExpectMessages(const SetterCase* begin, const SetterCase* end)
    {
        Vorq::Device device(L"\\\\?\\fake#0", access);
        for (const SetterCase* c = begin; c != end; ++c)
        {
            access.ClearCalls();
            EXPECT_TRUE(c->call(device)) << c->name;
            ASSERT_EQ(access.Calls().size(), 1u) << c->name;
            EXPECT_EQ(access.Calls()[0].code, IOCTL_VENDOR_WRITE) << c->name;
            EXPECT_EQ(access.Calls()[0].outputSize, 0u) << c->name;
            EXPECT_EQ(access.Calls()[0].input, c->expected) << c->name;
        }
    }

    FakeDeviceAccess access;
};

TEST_F(DeviceSettersTest, GlobalSettersCarryIndexZero)
{
    // The gain cases show the conversion only by example: -1000 gives 25, 0 gives 29 (the same
    // byte as SetMasterVolume(29)) and -32768 bottoms out at 0. Data 0xFF leaves the index bytes
    // at zero. SaveSettings sends a five-byte message with no data byte.
    const SetterCase cases[] = {
        {"sync source", [](Vorq::Device& d) { return d.SetSyncSource(3); }, {1, 2, 0, 0, 0, 3}},
        {"src", [](Vorq::Device& d) { return d.SetSrc(2); }, {1, 3, 0, 0, 0, 2}},
        {"clock out", [](Vorq::Device& d) { return d.SetClockOut(1); }, {1, 4, 0, 0, 0, 1}},
        {"fp meters", [](Vorq::Device& d) { return d.SetFpMeters(3); }, {1, 5, 0, 0, 0, 3}},
        {"identify", [](Vorq::Device& d) { return d.SetIdentified(1); }, {1, 6, 0, 0, 0, 1}},
        {"master volume", [](Vorq::Device& d) { return d.SetMasterVolume(29); }, {1, 7, 0, 0, 0, 29}},
        {"master volume gain",
         [](Vorq::Device& d) { return d.SetMasterVolumeGain(-1000); },
         {1, 7, 0, 0, 0, 25}},
        {"master volume gain 0 dB",
         [](Vorq::Device& d) { return d.SetMasterVolumeGain(0); },
         {1, 7, 0, 0, 0, 29}},
        {"master volume gain floor",
         [](Vorq::Device& d) { return d.SetMasterVolumeGain(-32768); },
         {1, 7, 0, 0, 0, 0}},
        {"master mute", [](Vorq::Device& d) { return d.SetMasterMute(1); }, {1, 8, 0, 0, 0, 1}},
        {"master lock", [](Vorq::Device& d) { return d.SetMasterLock(0); }, {1, 9, 0, 0, 0, 0}},
        {"led brightness", [](Vorq::Device& d) { return d.SetLedBrightness(15); }, {1, 10, 0, 0, 0, 15}},
        {"mode", [](Vorq::Device& d) { return d.SetMode(2); }, {1, 11, 0, 0, 0, 2}},
        {"data 0xFF keeps index 0", [](Vorq::Device& d) { return d.SetMode(0xFF); }, {1, 11, 0, 0, 0, 0xFF}},
        {"kestrum", [](Vorq::Device& d) { return d.SetKestrum(1); }, {2, 14, 0, 0, 0, 1}},
        {"save settings", [](Vorq::Device& d) { return d.SaveSettings(); }, {1, 14, 0, 0, 0}},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

TEST_F(DeviceSettersTest, SectionAndMixerSettersGoThroughTheDevice)
{
    // The route gain 0x0100 follows the 0xFF byte low byte first. The pan and balance messages
    // carry a selector byte (0x08 for source position 2, 0x04 for pair 1) before the value.
    const SetterCase cases[] = {
        {"mid plus side", [](Vorq::Device& d) { return d.analog.SetMidPlusSide(2, 1); }, {2, 7, 0, 2, 0, 1}},
        {"mic gain", [](Vorq::Device& d) { return d.analog.SetMicGain(7, 44); }, {2, 9, 0, 7, 0, 44}},
        {"digital rate", [](Vorq::Device& d) { return d.digital.SetDigitalOutRate(5); }, {3, 4, 0, 0, 0, 5}},
        {"adat volume",
         [](Vorq::Device& d) { return d.adat.SetAdatVolumeAssigned(3, 1); },
         {5, 1, 0, 3, 0, 1}},
        {"route gain",
         [](Vorq::Device& d) { return d.GetRoute(0)->SetGain(0x0100); },
         {4, 1, 0, 2, 0xFF, 0x00, 0x01}},
        {"digital source pan",
         [](Vorq::Device& d) { return d.GetRoute(0)->SetSourcePan(2, 20); },
         {4, 5, 0, 2, 0x08, 20}},
        {"digital pair balance",
         [](Vorq::Device& d) { return d.GetRoute(0)->SetPairBalance(1, 10); },
         {4, 6, 0, 2, 0x04, 10}},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

TEST_F(DeviceSettersTest, FailedRequestIsReportedAndChangesNothing)
{
    Vorq::Device device(L"\\\\?\\fake#0", access);
    const StateBlock before = device.GetStateBlock();
    // Three failing tries cover the three setters below one each, so all three fail only if each
    // setter makes a single try; a retrying setter would use up the failures and let a later one
    // succeed.
    access.failingTries[IOCTL_VENDOR_WRITE] = 3;
    EXPECT_FALSE(device.SetMasterMute(1));
    EXPECT_FALSE(device.analog.SetPad(1, 1));
    EXPECT_FALSE(device.GetRoute(0)->SetMute(1));
    // Compares raw bytes, so even a partial update of the cached block would show.
    EXPECT_EQ(device.GetStateBlock().bytes, before.bytes);
}

TEST_F(DeviceSettersTest, SettersDoNotTouchTheCache)
{
    Vorq::Device device(L"\\\\?\\fake#0", access);
    // The write succeeds, but reads keep coming from the cached block, in which this fixture never
    // set mute.
    EXPECT_TRUE(device.SetMasterMute(1));
    EXPECT_FALSE(device.IsMasterMuted()) << "a new value shows only after the next state-block read";
}

} // namespace
