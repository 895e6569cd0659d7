// createBuffers on the fake kernel, half by half: the switch each kind of host gets, and the adapter
// that buffers which exist keep.
#include "FakeKernelTest.h"

#include <halvex/ControlCodes.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

constexpr long Frames = 128;

class CreateBuffersTest : public FakeKernelTest
{
protected:
    void SetUp() override
    {
        FakeKernelTest::SetUp();
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
    }

    DriverObject driver;
};

TEST_F(CreateBuffersTest, HostsWithTimeInformationGetBufferSwitchTimeInfoOnly)
{
    for (bool timeInfo : {true, false})
    {
        HostRecorder host(timeInfo);
        ASSERT_EQ(driver.Create({0}, {0}, Frames, host), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        ASSERT_TRUE(host.WaitForSwitches(1));
        AdvanceToNextHalf();
        ASSERT_TRUE(host.WaitForSwitches(2));
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
        for (const HostSwitch& entry : host.Switches())
            EXPECT_EQ(entry.timeInfo, timeInfo);
    }
}

TEST_F(CreateBuffersTest, BuffersThatExistKeepTheirAdapter)
{
    HostRecorder first;
    ASSERT_EQ(driver.Create({0}, {0}, Frames, first), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(first.WaitForSwitches(1));
    {
        HostRecorder second;
        EXPECT_EQ(driver.Create({1}, {1}, Frames, second), ASE_NoMemory);
        EXPECT_EQ(driver.ErrorMessage(), "createBuffers(): Failed to create buffers");
    }
    // The callbacks carry no context: the first recorder takes the calls again.
    HostRecorder again;
    AdvanceToNextHalf();
    ASSERT_TRUE(again.WaitForSwitches(1)) << "the stream still calls its own adapter";
    ASIOSamples position{};
    ASIOTimeStamp time{};
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_OK);
    EXPECT_EQ(position.lo, 2u * Frames);
}

} // namespace
