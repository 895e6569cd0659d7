#pragma once
// The test build of the driver on the real kernel driver: HalvexUAC_64_sim.dll registered in the
// machine's registry, found and created by our ASIO host through the registry and COM, streaming
// with the simulated desk interface on the bus's real-time clock, its outputs looped to its inputs.
#include "../DriverDlls.h"
#include "../RealTimeRun.h"
#include "SimStack.h"

#include <asiohost/DriverRegistration.h>
#include <asiohost/Host.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace asio_test
{

using namespace Vorq;

// HalvexUAC_64_sim.dll registered once for every test of the process and unregistered as it ends: a
// registration changes the machine's registry, and under Wine the server's write of it, 30 s later,
// stalls every thread for tens of milliseconds (ServerQuiet.h); with one registration that write is
// let pass once, before the first stream that must keep real time.
AsioHost::DriverRegistration& SimBuildRegistration();

// The gate of a test that checks streaming in real time exactly, measured with the stack of this
// process streaming (the test's desk) and whatever else the test runs at the time, once the Wine
// server's write of the registration has passed: the reason to skip the test when the machine keeps
// the bus's clock too late (RealTimeGate.h).
std::optional<std::string> TooBusyForRealTime();

class SimHostTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the registered driver by name and inits it.
    void LoadAndInit(AsioHost::Host& host);
    // Buffers for every channel at the preferred size (or `size`), then start.
    void CreateAllAndStart(AsioHost::Host& host, long size = 0);
    // Each input 0 to inputs - 1 hears its own output's pattern, at least minimumFrames samples of it,
    // every sample at one round trip, the one the latencies report (within a millisecond): no sample
    // displaced and no silence in place of one. The first frames of an output half heard as the host's
    // output of the cycle before pass only at a buffer switch that the host's log shows came after the
    // pump that read them (../RealTimeRun.h); they are printed with the switch's figures. Any other
    // wrong sample fails, unless the run's own figures (the bus clock's lateness since the gate, the
    // switches' lateness) show the machine could not host it: then the test is skipped with them.
    void ExpectLoopback(AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames);
    // The figures of the host's latest stream: its switches against the desk's URBs, and the bus
    // clock's lateness since the gate's measurement began.
    RunFigures FiguresOf(AsioHost::Host& host);

    DeskSetup desk;
    std::wstring path;
};

} // namespace asio_test
