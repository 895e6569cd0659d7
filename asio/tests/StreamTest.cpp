// The streaming cycle as the host sees it, with the fake kernel's clock stepped by hand: the order of
// the halves, the sample positions, and the phase between the host and the kernel driver across stops.
#include "FakeKernelTest.h"

#include <halvex/ControlCodes.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

// Half size in frames handed to the driver. A client's position divided by it names the half the
// kernel driver is in: position 130 / 128 = 1, so half 1.
constexpr long Frames = 128;

class StreamTest : public FakeKernelTest
{
protected:
    // Runs before each test. It plugs and initialises the driver, then installs the phase check
    // before the buffers are created, so the check sees every switch from the first start on.
    void SetUp() override
    {
        FakeKernelTest::SetUp();
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
        // In each switch: where is the kernel driver in the buffer while the host has this half?
        host.onSwitch = [this](long half) {
            // With no registered client there is no kernel position to compare, so that switch
            // adds nothing to the count.
            const auto clients = Clients();
            if (clients.empty())
                return;
            // A collision means the host was handed the half the kernel driver is still inside.
            // Example: position 200 gives 200 / 128 = 1, so a switch handing over half 1 counts as
            // a collision, and one handing over half 0 does not.
            const bool kernelInHostsHalf = clients[0].position / Frames == static_cast<uint32_t>(half);
            // Collisions() reads the count under the same lock, so the count and the read never
            // interleave.
            std::lock_guard guard(phaseLock);
            collisions += kernelInHostsHalf ? 1 : 0;
        };
        // Both channel lists and the frame count go to the driver here. The onSwitch hook above is
        // already in place before this call.
        ASSERT_EQ(driver.Create({0, 1}, {0, 1}, Frames, host), ASE_OK);
    }

    int Collisions()
    {
        std::lock_guard guard(phaseLock);
        return collisions;
    }

    HostRecorder host;
    DriverObject driver;
    std::mutex phaseLock;
    int collisions = 0;
};

// Each switch hands over the opposite half from the one before it. The first handover comes
// straight from start, without waiting for a kernel completion.
TEST_F(StreamTest, HalvesAlternateFromHalfZeroGivenAtOnce)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    EXPECT_EQ(HalfCompletions(), 0u)
        << "the first half goes to the host before the kernel driver finished any";
    // The one switch already seen plus 7 stepped gives the eight halves checked below.
    StepSwitches(host, 7);
    std::vector<long> halves;
    for (const HostSwitch& entry : host.Switches())
        halves.push_back(entry.half);
    EXPECT_EQ(halves, (std::vector<long>{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Collisions(), 0);
}

// Sample positions grow by one buffer per switch from the start. getSamplePosition then reports
// the values of the last switch.
TEST_F(StreamTest, SamplePositionsCountBuffersFromTheStart)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    StepSwitches(host, 2);
    const auto switches = host.Switches();
    ASSERT_EQ(switches.size(), 3u);
    for (std::size_t n = 0; n < switches.size(); ++n)
    {
        EXPECT_EQ(switches[n].samplePosition, static_cast<int64_t>(n) * Frames) << n;
        // The value 7 carries three valid flags: system time, sample position and sample rate.
        EXPECT_EQ(switches[n].flags, 7u) << "system time, sample position and rate valid";
        EXPECT_EQ(switches[n].sampleRate, 48000.0);
        EXPECT_GT(switches[n].systemTime, 0);
        // The system time is whole milliseconds expressed in nanoseconds, so it divides evenly by
        // 1,000,000.
        EXPECT_EQ(switches[n].systemTime % 1000000, 0) << "milliseconds in nanoseconds";
    }
    ASIOSamples position{};
    ASIOTimeStamp time{};
    ASSERT_EQ(driver->getSamplePosition(&position, &time), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    // Three switches of 128 frames make 384, which fits in the low word.
    EXPECT_EQ(position.lo, 3u * Frames) << "after 3 switches of 128 frames";
    // The hi and lo words are joined into one 64-bit time and matched against the last switch.
    EXPECT_EQ(static_cast<int64_t>(uint64_t{time.hi} << 32 | time.lo), switches.back().systemTime);
}

// Stop, Clear and start again leaves only the new run recorded. Its positions restart at 0 and 128
// instead of continuing from the first run.
TEST_F(StreamTest, EachStartCountsFromZeroAgain)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    StepSwitches(host, 3);
    ASSERT_EQ(driver->stop(), ASE_OK);
    host.Clear();
    ASSERT_EQ(driver->start(), ASE_OK);
    StepSwitches(host, 2);
    const auto switches = host.Switches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].samplePosition, 0);
    EXPECT_EQ(switches[1].samplePosition, Frames);
}

// Stop keeps the client registered but cancels both pending half waits. Advancing the kernel clock
// four buffers and sleeping gives any stray switch time to show up.
TEST_F(StreamTest, StopEndsTheSwitchesAndCollectsTheHalfRequests)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    StepSwitches(host, 2);
    ASSERT_EQ(driver->stop(), ASE_OK);
    const auto clients = Clients();
    ASSERT_EQ(clients.size(), 1u) << "the client stays registered and attached";
    EXPECT_TRUE(clients[0].attached);
    EXPECT_FALSE(clients[0].halfPending[0]);
    EXPECT_FALSE(clients[0].halfPending[1]);
    const std::size_t switches = host.SwitchCount();
    Kernel().Advance(4 * Frames);
    Sleep(20);
    EXPECT_EQ(host.SwitchCount(), switches);
    // A second stop on a stopped stream still returns ASE_OK.
    EXPECT_EQ(driver->stop(), ASE_OK) << "stop while stopped";
}

// The kernel driver goes on through a stopped client's buffer at its own pace. Wherever it is when the
// host starts again, the host must get each half just after the kernel driver finished it.
TEST_F(StreamTest, AStartAfterAStopStreamsInPhaseWhereverTheKernelDriverIs)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    StepSwitches(host, 3);
    // The drifts land mid-half, past a whole buffer, one frame short of a buffer, just past the
    // start, on an exact half, at zero, and at a half and a half.
    for (long drift : {Frames / 3, Frames + 17, 2 * Frames - 1, 5L, Frames, 0L, 3 * Frames / 2})
    {
        ASSERT_EQ(driver->stop(), ASE_OK);
        Kernel().Advance(static_cast<uint32_t>(drift));
        ASSERT_EQ(driver->start(), ASE_OK) << "drift " << drift;
        const std::size_t before = host.SwitchCount();
        StepSwitches(host, 6);
        const auto switches = host.Switches();
        // Each checked pair lies within the run since this start, because the new run may begin on
        // either half.
        for (std::size_t n = before + 1; n < switches.size(); ++n)
            EXPECT_NE(switches[n].half, switches[n - 1].half) << "drift " << drift << ", switch " << n;
    }
    EXPECT_EQ(Collisions(), 0);
    // Restarting in phase must never need a reset request.
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

// Five start-stop pairs with no switches stepped between them, then a normal start. Phase stays
// right and no reset is asked for.
TEST_F(StreamTest, AStopRightAfterTheStartCanBeStartedAgainAtOnce)
{
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_EQ(driver->start(), ASE_OK) << round;
        ASSERT_EQ(driver->stop(), ASE_OK) << round;
    }
    ASSERT_EQ(driver->start(), ASE_OK);
    StepSwitches(host, 4);
    EXPECT_EQ(Collisions(), 0);
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

// isActive follows start and stop for the queried input channel.
TEST_F(StreamTest, ChannelInfoShowsWhetherTheStreamRuns)
{
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = ASIOTrue;
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOTrue);
    ASSERT_EQ(driver->stop(), ASE_OK);
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
}

} // namespace
