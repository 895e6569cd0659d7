// A host on the real kernel driver in real time with short buffers (256 frames, two frames a URB)
// while other processes keep every processor but one busy: nothing lost, at the interface's pace. The
// test program runs alone (the suite runs it serially), as an audio program on a machine whose other
// work runs at ordinary priority.
#include "../HostChecks.h"
#include "BusyMachine.h"
#include "ServerQuiet.h"
#include "SimHostFixture.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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

TEST_F(SimHostUnderLoad, TwoThousandPeriodsLoseNothingWhileOtherProcessesKeepAllButOneProcessorBusy)
{
    const double period = Frames * 1000.0 / Rate;
    // The Wine server's write of the driver's registration comes first, before the other processes'
    // time runs.
    WaitForRegistryWriteOnce();
    BusyMachine load(LoadMilliseconds);
    ASSERT_TRUE(load.Running());
    ASSERT_EQ(load.BusyProcessors(), UsableProcessors() - 1);
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;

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

    // The first half comes at once and the next in turn: none is missed at the start or later (a missed
    // half leaves two periods between switches). Where the bus clock's own figures over the stream show
    // that the machine kept it from its time, the switches' pace says nothing of the driver's: the test
    // is skipped with those figures.
    const RunFigures run = FiguresOf(host);
    std::vector<std::string> missed;
    for (std::size_t n = 1; n < switches.size(); ++n)
        if (Milliseconds(host.Log(), switches[n].start - switches[n - 1].start) >= 2 * period)
            missed.push_back(
                "switch " + std::to_string(n) + " came " +
                std::to_string(Milliseconds(host.Log(), switches[n].start - switches[n - 1].start)) +
                " ms after the one before it");
    const double meanPeriod = MeanPeriodMs(host.Log(), switches);
    const double firstSwitch = Milliseconds(host.Log(), switches[0].start - starts[0].start);
    const bool offPace =
        !missed.empty() || std::abs(meanPeriod - period) > period * 0.005 || firstSwitch > 2 * period;
    if (const auto busy = BusCouldNotKeepTime(run); offPace && busy)
        GTEST_SKIP() << *busy << "; " << missed.size() << " halves missed, mean period " << meanPeriod
                     << " ms, first switch after " << firstSwitch << " ms";
    EXPECT_LE(firstSwitch, 2 * period);
    for (const std::string& text : missed)
        ADD_FAILURE() << text << " (" << DescribeRun(run) << ")";
    EXPECT_EQ(missed.size(), 0u);
    EXPECT_NEAR(meanPeriod, period, period * 0.005);

    // Every input hears its own output, every sample of it, at one round trip: the one the latencies
    // report.
    ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, (Periods - 10) * Frames));
    EXPECT_EQ(host.ResetRequests(), 0u);
}

} // namespace
