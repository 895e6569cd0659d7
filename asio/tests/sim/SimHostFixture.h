#pragma once
// The test build of the driver on the real kernel driver: HalvexUAC_64_sim.dll registered in the
// machine's registry, found and created by our ASIO host through the registry and COM, streaming
// with the simulated desk interface on the bus's real-time clock, its outputs looped to its inputs.
#include "../DriverDlls.h"
#include "SimStack.h"

#include <asiohost/DriverRegistration.h>
#include <asiohost/Host.h>

#include <gtest/gtest.h>

namespace asio_test
{

using namespace Vorq;

class SimHostTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the registered driver by name and inits it.
    void LoadAndInit(AsioHost::Host& host);
    // Buffers for every channel at the preferred size (or `size`), then start.
    void CreateAllAndStart(AsioHost::Host& host, long size = 0);
    // Every input 0 to inputs - 1 hears its own output, at least minimumFrames of it, and most of its
    // samples come at one round trip (give or take the kernel driver's window of four samples in which
    // it holds playback and capture in step), within a millisecond of what getLatencies reports in and
    // out. A machine busy elsewhere may delay the simulated bus or the engine thread past a deadline
    // now and then, and the audio of that moment is lost as it would be on any machine: up to five in
    // a hundred samples may be wrong. Until the kernel driver has put playback in step with capture
    // again, or a host that missed a buffer has heard what was on its way meanwhile, samples come at
    // another round trip.
    void ExpectLoopback(AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames);

    DeskSetup desk;
    std::wstring path;
    AsioHost::DriverRegistration registration{SimBuildDll};
};

} // namespace asio_test
