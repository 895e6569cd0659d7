// A host on the real kernel driver in real time with short buffers (256 frames, two frames a URB)
// while other processes keep every processor but one busy: nothing lost, at the interface's pace.
// It does not run with the suite: on a machine whose every processor other builds keep busy as well,
// the kernel driver's DPCs still run milliseconds late now and then (between 200 and 1000 of 512000
// samples wrong on each input, the mean period 2 % to 13 % long). Run it with
// --gtest_also_run_disabled_tests --gtest_filter=SimHostUnderLoad.*
#include "../HostChecks.h"
#include "BusyMachine.h"
#include "SimHostFixture.h"

#include <cstdlib>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

constexpr long Frames = 256;
constexpr double Rate = 48000;
constexpr std::size_t Periods = 2000;
// The other processes' time limit: the stream of 2000 periods (10.7 s) and its set-up, with room.
constexpr DWORD LoadMilliseconds = 40000;

class SimHostUnderLoad : public SimHostTest
{
protected:
    SimHostUnderLoad()
    {
        desk.framesPerUrb = 2;
        desk.samplesPerBuffer = Frames;
    }
};

double Milliseconds(const HostLog& log, int64_t ticks)
{
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(log.TicksPerSecond());
}

TEST_F(SimHostUnderLoad, DISABLED_TwoThousandPeriodsLoseNothingWhileOtherProcessesKeepAllButOneProcessorBusy)
{
    const double period = Frames * 1000.0 / Rate;
    BusyMachine load(LoadMilliseconds);
    ASSERT_TRUE(load.Running());
    ASSERT_EQ(load.BusyProcessors(), UsableProcessors() - 1);

    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
    ASSERT_EQ(host.BufferSize(), Frames);
    host.Log().Clear();
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(Periods + 1, 30000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    EXPECT_TRUE(load.Running()) << "the other processes ended before the stream did";

    const std::vector<LogEntry> starts = host.Log().Named("start");
    ASSERT_EQ(starts.size(), 1u);
    std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_GE(switches.size(), Periods + 1);
    switches.resize(Periods + 1);
    ASSERT_NO_FATAL_FAILURE(ExpectTimedSwitches(switches, Frames, Periods + 1));

    // The first half comes at once and the next in turn: none is missed at the start or later.
    EXPECT_LE(Milliseconds(host.Log(), switches[0].start - starts[0].start), 2 * period);
    std::size_t missed = 0;
    for (std::size_t n = 1; n < switches.size(); ++n)
        if (Milliseconds(host.Log(), switches[n].start - switches[n - 1].start) > 1.5 * period)
        {
            ++missed;
            ADD_FAILURE() << "switch " << n << " came "
                          << Milliseconds(host.Log(), switches[n].start - switches[n - 1].start)
                          << " ms after the one before it";
        }
    EXPECT_EQ(missed, 0u);
    EXPECT_NEAR(MeanPeriodMs(host.Log(), switches), period, period * 0.005);

    // Every input hears its own output, every sample of it, at one round trip: the latencies the
    // driver reports, within a millisecond.
    long input = 0;
    long output = 0;
    ASSERT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectLoopbackIntact(host, 8, (Periods - 10) * Frames));
    for (uint32_t channel = 0; channel < 8; ++channel)
    {
        const LoopbackChecker::Channel heard = host.Loopback(channel);
        ASSERT_EQ(heard.roundTrips.size(), 1u) << "input " << channel;
        EXPECT_LE(std::llabs(heard.roundTrips.begin()->first - (input + output)), 48) << "input " << channel;
    }
    EXPECT_EQ(host.ResetRequests(), 0u);
}

} // namespace
