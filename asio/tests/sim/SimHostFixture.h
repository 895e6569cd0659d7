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
    // Each input 0 to inputs - 1 hears its own output's pattern, at least minimumFrames samples of it,
    // every sample at one round trip, the one the latencies report (within a millisecond). A test that
    // allows `mostOutOfPlace` samples per input to come from elsewhere in the stream says so in its
    // name.
    void ExpectLoopback(AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames,
                        uint64_t mostOutOfPlace = 0);
    // As ExpectLoopback, for a short stream just started again: until the kernel driver has put
    // playback in step with capture (within its window of four samples), a few samples may be wrong or
    // come at another round trip. Most samples (more than half) come at the prevailing round trip,
    // give or take that window, and at most five in a hundred are wrong.
    void ExpectLoopbackSettlingAfterStart(AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames);

    DeskSetup desk;
    std::wstring path;
    AsioHost::DriverRegistration registration{SimBuildDll};
};

} // namespace asio_test
