// Input monitoring through future(kAsioSetInputMonitor): the vendor requests that reach the real kernel
// driver.
#include "../AsioTestSupport.h"
#include "SimKernelTest.h"

#include <halvex/ControlCodes.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

constexpr long Gain0dB = 0x20000000;
constexpr long PanMiddle = 0x3FFFFFFF;

class MonitorTest : public SimKernelTest
{
protected:
    void SetUp() override
    {
        SimKernelTest::SetUp();
        // Routes 0, 1, 2 and 5; route 0 lists sources 0-7 and 18-19.
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
        // init sends its own control requests, and clearing them leaves only those from Monitor
        // calls to compare.
        access.ClearCalls();
    }

    // Fills an ASIOInputMonitor in its field order and passes it through future with
    // kAsioSetInputMonitor, returning the driver's ASIOError.
    ASIOError Monitor(long input, long output, long gain, ASIOBool state, long pan)
    {
        ASIOInputMonitor request{input, output, gain, state, pan};
        return driver->future(kAsioSetInputMonitor, &request);
    }

    // Gathers the input bytes of each vendor write in the order they were sent and ignores every
    // other control code.
    std::vector<Bytes> VendorWrites() const
    {
        std::vector<Bytes> writes;
        for (const devicelib_test::ControlCall& call : CallsOf(IOCTL_VENDOR_WRITE))
            writes.push_back(call.input);
        return writes;
    }

    DriverObject driver{access};
};

TEST_F(MonitorTest, SwitchingAnInputOnUnlinksItsPairAndSetsGainAndPan)
{
    // Switching an input on sends three writes, and they are compared byte for byte and in this
    // order.
    EXPECT_EQ(Monitor(3, 0, Gain0dB, ASIOTrue, PanMiddle), ASE_SUCCESS);
    const std::vector<Bytes> expected = {
        {4, 7, 0, 0x00, 0x01, 0},
        {4, 1, 0, 0x00, 0x03, 0x00, 0x00},
        {4, 5, 0, 0x00, 0x03, 20},
    };
    EXPECT_EQ(VendorWrites(), expected);
}

TEST_F(MonitorTest, SwitchingOffTwiceSendsOnce)
{
    ASSERT_EQ(Monitor(3, 0, Gain0dB, ASIOTrue, PanMiddle), ASE_SUCCESS);
    // Clearing here leaves only the switch-off writes to compare.
    access.ClearCalls();
    EXPECT_EQ(Monitor(3, 0, Gain0dB, ASIOFalse, PanMiddle), ASE_SUCCESS);
    // The second switch-off finds the input already off and sends nothing more, so only two writes
    // are expected.
    EXPECT_EQ(Monitor(3, 0, Gain0dB, ASIOFalse, PanMiddle), ASE_SUCCESS);
    const std::vector<Bytes> expected = {
        {4, 1, 0, 0x00, 0x03, 0x00, 0x80}, // silenced
        {4, 5, 0, 0x00, 0x03, 40},         // slot 3 pans to its own side of its pair
    };
    EXPECT_EQ(VendorWrites(), expected);
}

TEST_F(MonitorTest, AnInputThatWasNeverOnSendsNothingWhenSwitchedOff)
{
    // Input 0 was never switched on, so switching it off has nothing to undo.
    EXPECT_EQ(Monitor(0, 0, Gain0dB, ASIOFalse, 0), ASE_SUCCESS);
    EXPECT_TRUE(VendorWrites().empty());
}

TEST_F(MonitorTest, ChannelsMapToSlotsAndRouteCodes)
{
    // Input 9 is slot 19; outputs 6 and 7 are the fourth present route, record 5, route code 9.
    EXPECT_EQ(Monitor(9, 7, 0x40000000, ASIOTrue, 0x7FFFFFFF), ASE_SUCCESS);
    const std::vector<Bytes> expected = {
        {4, 7, 0, 0x09, 0x09, 0},
        {4, 1, 0, 0x09, 0x13, 0x00, 0x00}, // +6 dB is held at 0 dB
        {4, 5, 0, 0x09, 0x13, 40},
    };
    EXPECT_EQ(VendorWrites(), expected);
}

TEST_F(MonitorTest, ChannelsAndValuesOutsideTheMapsAreRefusedUnsent)
{
    struct Case
    {
        long input;
        long output;
        long gain;
        ASIOBool state;
        long pan;
    };
    // Each case breaks one value and must be refused before anything is sent.
    const Case refused[] = {
        {10, 0, Gain0dB, ASIOTrue, 0},                                 // the interface monitors ten inputs
        {-1, 0, Gain0dB, ASIOTrue, 0},                                 //
        {32, 0, Gain0dB, ASIOTrue, 0},                                 //
        {1000, 0, Gain0dB, ASIOTrue, 0}, {0, 8, Gain0dB, ASIOTrue, 0}, // four routes: outputs 0 to 7
        {0, -1, Gain0dB, ASIOTrue, 0},   {0, 64, Gain0dB, ASIOTrue, 0},
        {0, 0, -1, ASIOTrue, 0}, // gains and pans start at 0
        {0, 0, Gain0dB, ASIOTrue, -5},
    };
    for (const Case& c : refused)
        EXPECT_EQ(Monitor(c.input, c.output, c.gain, c.state, c.pan), ASE_InvalidParameter)
            << c.input << " " << c.output << " " << c.gain << " " << c.pan;
    // A null request is refused as well.
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, nullptr), ASE_InvalidParameter);
    EXPECT_TRUE(VendorWrites().empty());
}

TEST_F(MonitorTest, GainAndPanDoNotCountWhenSwitchingOff)
{
    ASSERT_EQ(Monitor(2, 2, Gain0dB, ASIOTrue, 0), ASE_SUCCESS);
    access.ClearCalls();
    // Gain and pan of -1, refused above when switching on, are accepted when switching off.
    EXPECT_EQ(Monitor(2, 2, -1, ASIOFalse, -1), ASE_SUCCESS);
    const std::vector<Bytes> expected = {{4, 1, 0, 0x01, 0x02, 0x00, 0x80}, {4, 5, 0, 0x01, 0x02, 0}};
    EXPECT_EQ(VendorWrites(), expected);
}

} // namespace
