// The test build of the driver as a host uses it: found through the registry, created through COM, and
// streamed on the fake kernel's real-time clock with every output looped back to its input.
#include "DriverDllFixture.h"
#include "HostChecks.h"

#include <vq/kmdf/BusClock.h>
#include <vq/sim/ClockLateness.h>

#include <RealTimeGate.h>

#include <chrono>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

// The gate of the checks of the interface's pace. The fake kernel's clock keeps no figures of how
// late it runs, so a bus clock of the simulator runs alone in real time for a second before the stream:
// a machine that keeps it later than the real-time limit cannot host the stream at its pace now.
std::optional<std::string> TooBusyForRealTime()
{
    vq::kmdf::BusClock probe;
    probe.SetMode(vq::kmdf::BusClock::Mode::RealTime);
    const vq::sim::ClockLateness lateness = vq::sim::MeasureLateness(probe, std::chrono::seconds(1));
    probe.SetMode(vq::kmdf::BusClock::Mode::Stepped);
    return sim_test::TooBusyForRealTime(lateness);
}

class HostScenario : public StreamingHostTest
{
};

TEST_F(HostScenario, AHostsWholeSequence)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstQueries(host, {8, 8, 306, 544, 256}));
    std::vector<ASIOClockSource> clocks;
    std::size_t overrun = 99;
    EXPECT_EQ(host.GetClockSources(&clocks, 0, &overrun), ASE_OK);
    EXPECT_EQ(overrun, 0u) << "nothing written into an array of no records";
    for (long channel = 0; channel < 8; ++channel)
        for (ASIOBool isInput : {ASIOTrue, ASIOFalse})
        {
            ASIOChannelInfo info{};
            info.channel = channel;
            info.isInput = isInput;
            EXPECT_EQ(host.GetChannelInfo(&info, &overrun), ASE_OK);
            EXPECT_EQ(overrun, 0u);
            EXPECT_EQ(info.type, ASIOSTInt32LSB);
        }

    ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(300, 10000));
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(host.Stop(), ASE_OK);
    EXPECT_EQ(host.DisposeBuffers(), ASE_OK);
    EXPECT_EQ(host.Release(), 0u);

    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_NO_FATAL_FAILURE(ExpectTimedSwitches(switches, 256, 300));
    EXPECT_NEAR(MeanPeriodMs(host.Log(), switches), 256 * 1000.0 / 48000, 256 * 1000.0 / 48000 * 0.03);
    ExpectLoopbackIntact(host, 8, 250 * 256);
    EXPECT_TRUE(Kernel().Clients(setup.path).empty());
}

TEST_F(HostScenario, AudioComesBackIntactOverThousandsOfBuffers)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(EveryChannel(128)), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(2500, 30000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_NO_FATAL_FAILURE(ExpectAlternatingFromZero(switches));
    EXPECT_NEAR(MeanPeriodMs(host.Log(), switches), 128 * 1000.0 / 48000, 128 * 1000.0 / 48000 * 0.03);
    ExpectLoopbackIntact(host, 8, 2400 * 128);
    EXPECT_EQ(host.ResetRequests(), 0u);
}

TEST_F(HostScenario, StoppingAndStartingAgainStreamsInPhaseEveryTime)
{
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
    for (int round = 0; round < 8; ++round)
    {
        std::vector<LogEntry> switches;
        ASSERT_NO_FATAL_FAILURE(StreamRound(host, 40, switches)) << round;
        ExpectLoopbackIntact(host, 8, 30 * 256);
        // The kernel driver goes on through the buffer while the host waits.
        host.Wait(static_cast<DWORD>(round * 3 + 1));
    }
    EXPECT_EQ(host.ResetRequests(), 0u);
}

TEST_F(HostScenario, HostsWithoutTimeInformationGetThePlainBufferSwitch)
{
    Host host(HostOptions{.timeInfo = false});
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(Channels({0, 1}, {0, 1})), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(50, 5000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    EXPECT_EQ(host.Log().Count("bufferSwitchTimeInfo"), 0u);
    EXPECT_GE(host.Log().Count("bufferSwitch"), 50u);
    ExpectLoopbackIntact(host, 2, 40 * 256);
}

} // namespace
