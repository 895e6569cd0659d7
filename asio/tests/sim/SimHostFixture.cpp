/*
 * Shared setup for tests that stream the registered sim build through the host: the registration
 * is made once per process, each test loads a fresh desk scenario and finds the first interface,
 * and teardown resets the stack. The gate waits out the Wine registry write before measuring bus
 * lateness. The loopback check joins the host's latencies, its switch log and the bus figures read
 * since that measurement.
 */
#include "SimHostFixture.h"

#include "../HostChecks.h"
#include "ServerQuiet.h"

#include <vq/sim/SimStackApi.h>

#include <RealTimeGate.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace asio_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

namespace
{

// How late the bus clock ran, and how long the machine held the driver's DPCs, since the gate's
// measurement began: over the gate's second and the stream after it.
BusFigures BusSinceTheGate()
{
    VQSIM_CLOCK_LATENESS measured{};
    // If the lateness can't be read, the run carries default-constructed bus figures.
    if (!VqSimReadClockLateness(&measured))
        return {};
    VQSIM_DPC_HOLD held{};
    // A failed DPC read only clears the hold counts and keeps the clock figures.
    if (!VqSimReadDpcHold(&held))
        held = {};
    return {measured.microframes, measured.percentile99Us, measured.worstUs, held.dpcs, held.worstUs};
}

} // namespace

AsioHost::DriverRegistration& SimBuildRegistration()
{
    // A function-local static is built on the first call and destroyed at process exit, so every
    // test shares this one registration.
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
    // The registry write stalls every thread, so measuring before it passes would charge the
    // server's pause to the machine.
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

RunFigures SimHostTest::FiguresOf(Host& host)
{
    ASIOSampleRate rate = 0;
    host.GetSampleRate(&rate);
    RunFigures run;
    run.geometry = {host.BufferSize(), rate, desk.framesPerUrb};
    run.switches = TimeSwitches(run.geometry, host.Log());
    run.bus = BusSinceTheGate();
    return run;
}

void SimHostTest::ExpectLoopback(Host& host, uint32_t inputs, uint64_t minimumFrames)
{
    long input = 0;
    long output = 0;
    ASIOSampleRate rate = 0;
    ASSERT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    ASSERT_EQ(host.GetSampleRate(&rate), ASE_OK);
    // At 48000 Hz this is 48 samples, the tolerance allowed for each round trip.
    const int64_t millisecond = static_cast<int64_t>(rate) / 1000;
    const RunFigures run = FiguresOf(host);

    std::vector<LoopbackChecker::Channel> heard;
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        heard.push_back(host.Loopback(channel));
        ASSERT_TRUE(heard.back().locked) << "input " << channel;
        EXPECT_EQ(heard.back().source, channel) << "input " << channel << " hears its own output";
        EXPECT_GE(heard.back().framesChecked, minimumFrames) << "input " << channel;
    }
    const Attribution attribution = Attribute(run, heard);
    ExpectAttributed(run, attribution);
    if (IsSkipped())
        return;
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        // Only a run with no stale or unexplained samples must show a single round trip per input;
        // otherwise just the prevailing one is checked against the latencies.
        if (attribution.unexplained.empty() && attribution.staleAtLateSwitches.empty())
        {
            EXPECT_EQ(heard[channel].roundTrips.size(), 1u) << "input " << channel;
        }
        const int64_t roundTrip = heard[channel].Prevailing().first;
        EXPECT_LE(std::llabs(roundTrip - (input + output)), millisecond)
            << "input " << channel << ": round trip " << roundTrip << ", latencies " << input << " + "
            << output;
    }
}

} // namespace asio_test
