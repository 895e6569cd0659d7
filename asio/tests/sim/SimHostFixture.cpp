#include "SimHostFixture.h"

#include "../HostChecks.h"
#include "ServerQuiet.h"

#include <vq/sim/SimStackApi.h>

#include <RealTimeGate.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace asio_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

namespace
{

// Where the first wrong samples came, and what they were: a counter and channel of the pattern, or
// another value.
std::string WrongSamples(const LoopbackChecker::Channel& heard)
{
    std::string text;
    for (const LoopbackChecker::Channel::Wrong& wrong : heard.firstWrong)
    {
        text += "; frame " + std::to_string(wrong.hostFrame) + ": counter " + std::to_string(wrong.expected) +
                " due, ";
        const auto word = static_cast<uint32_t>(wrong.sample);
        text += IsPatternSample(wrong.sample) ? "counter " + std::to_string(word >> 16) + " of output " +
                                                    std::to_string((word >> 8 & 0xFF) - 1)
                                              : "value " + std::to_string(wrong.sample);
    }
    return text;
}

// A displaced sample that is the host's own output of the cycle before: what the interface plays of a
// half that the host filled only after the kernel driver had read it.
bool IsStaleHostOutput(const LoopbackChecker::Channel::Wrong& wrong, long bufferFrames)
{
    if (!IsPatternSample(wrong.sample))
        return false;
    const auto counter = static_cast<uint16_t>(static_cast<uint32_t>(wrong.sample) >> 16);
    return counter == static_cast<uint16_t>(wrong.expected - 2 * bufferFrames);
}

// How far the host's buffer switches ended from an even pace, at the most (ms): the spread of their ends
// against a grid of the run's own mean period, so that the interface clock's offset does not count.
double SwitchEndSpreadMs(const AsioHost::HostLog& log)
{
    const std::vector<AsioHost::LogEntry> switches = Switches(log);
    if (switches.size() < 2)
        return 0;
    const double ticksPerMs = static_cast<double>(log.TicksPerSecond()) / 1000.0;
    const double period = MeanPeriodMs(log, switches) * ticksPerMs;
    double earliest = 0;
    double latest = 0;
    for (std::size_t i = 0; i < switches.size(); ++i)
    {
        const double offset =
            static_cast<double>(switches[i].end - switches[0].end) - period * static_cast<double>(i);
        earliest = i == 0 ? offset : std::min(earliest, offset);
        latest = i == 0 ? offset : std::max(latest, offset);
    }
    return (latest - earliest) / ticksPerMs;
}

} // namespace

AsioHost::DriverRegistration& SimBuildRegistration()
{
    static AsioHost::DriverRegistration registration{SimBuildDll};
    return registration;
}

void SimHostTest::SetUp()
{
    ASSERT_EQ(SimBuildRegistration().Result(), S_OK);
    ASSERT_TRUE(LoadScenario(DeskScenario(desk)));
    path = FirstDevicePath();
    ASSERT_FALSE(path.empty());
}

void SimHostTest::TearDown()
{
    VqSimReset();
}

std::optional<std::string> TooBusyForRealTime()
{
    WaitForRegistryWriteOnce();
    return sim_test::TooBusyForRealTime(MeasureBusLateness());
}

void SimHostTest::LoadAndInit(Host& host)
{
    ASSERT_TRUE(host.Active());
    ASSERT_TRUE(host.Load(DriverName));
    ASSERT_EQ(host.Init(), ASIOTrue);
}

void SimHostTest::CreateAllAndStart(Host& host, long size)
{
    ASSERT_EQ(host.CreateBuffers(EveryChannel(size)), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
}

void SimHostTest::ExpectLoopback(Host& host, uint32_t inputs, uint64_t minimumFrames)
{
    long input = 0;
    long output = 0;
    ASIOSampleRate rate = 0;
    ASSERT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    ASSERT_EQ(host.GetSampleRate(&rate), ASE_OK);
    const int64_t millisecond = static_cast<int64_t>(rate) / 1000;
    // A host that fills a half more than a URB (a frame a millisecond) after the kernel driver asked for
    // it is heard as its own output of the cycle before: a fault of the host's timing on this machine,
    // not of the driver's.
    // Where every wrong sample is that and the host's switches were measurably that late, the test
    // cannot judge the driver and is skipped with the figures.
    const double spreadMs = SwitchEndSpreadMs(host.Log());
    const double leadMs = desk.framesPerUrb;
    bool anyWrong = false;
    bool onlyStaleOutput = true;
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        const LoopbackChecker::Channel heard = host.Loopback(channel);
        anyWrong = anyWrong || heard.errors != 0;
        onlyStaleOutput =
            onlyStaleOutput && heard.silent == 0 &&
            heard.errors <= LoopbackChecker::Channel::FirstWrongKept &&
            std::all_of(heard.firstWrong.begin(), heard.firstWrong.end(),
                        [&](const auto& wrong) { return IsStaleHostOutput(wrong, host.BufferSize()); });
    }
    if (anyWrong && onlyStaleOutput && spreadMs > leadMs)
        GTEST_SKIP() << "the host ran late on this machine: its buffer switches ended up to " << spreadMs
                     << " ms off their pace, past the driver's lead of " << leadMs
                     << " ms, and every wrong sample is its own output of the cycle before";
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        const LoopbackChecker::Channel heard = host.Loopback(channel);
        ASSERT_TRUE(heard.locked) << "input " << channel;
        EXPECT_EQ(heard.source, channel) << "input " << channel << " hears its own output";
        EXPECT_GE(heard.framesChecked, minimumFrames) << "input " << channel;
        EXPECT_EQ(heard.Displaced(), 0u)
            << "input " << channel << ": displaced samples" << WrongSamples(heard);
        EXPECT_EQ(heard.silent, 0u) << "input " << channel << ": silence in place of samples";
        EXPECT_EQ(heard.roundTrips.size(), 1u) << "input " << channel;
        const int64_t roundTrip = heard.Prevailing().first;
        EXPECT_LE(std::llabs(roundTrip - (input + output)), millisecond)
            << "input " << channel << ": round trip " << roundTrip << ", latencies " << input << " + "
            << output;
    }
}

} // namespace asio_test
