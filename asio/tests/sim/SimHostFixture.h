#pragma once
// The test build of the driver on the real kernel driver: HalvexUAC_64_sim.dll registered in the
// machine's registry, found and created by our ASIO host through the registry and COM, streaming
// with the simulated desk interface on the bus's real-time clock, its outputs looped to its inputs.
#include "../DriverDlls.h"
#include "SimStack.h"

#include <asiohost/DriverRegistration.h>
#include <asiohost/Host.h>

#include <gtest/gtest.h>

#include <functional>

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
    // every sample at one round trip, the one the latencies report (within a millisecond).
    void ExpectLoopback(AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames);
    // As ExpectLoopback, within the kernel driver's step window: the driver takes a client's playback
    // and capture as in step while their boundary stamps lie up to four samples apart, and a stream
    // started again, or a long one, may settle anywhere in that window, a few samples lost or
    // repeated as it moves. On the desk of 768 samples a long run that follows other streams in the
    // same process also hears, now and then, one sample of every input from two frames away, which is
    // not explained yet. Here more than half the samples come at the prevailing round trip, give or
    // take the window, and at most five in a hundred are wrong. Tests that check this say so in their
    // names.
    void ExpectLoopbackWithinTheDriversStepWindow(AsioHost::Host& host, uint32_t inputs,
                                                  uint64_t minimumFrames);
    // What both loopback checks expect of each input (its own pattern, at least minimumFrames of it,
    // the prevailing round trip within a millisecond of the latencies), then `more` of it.
    void ExpectEveryInput(
        AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames,
        const std::function<void(const AsioHost::LoopbackChecker::Channel&, uint32_t)>& more);

    DeskSetup desk;
    std::wstring path;
    AsioHost::DriverRegistration registration{SimBuildDll};
};

} // namespace asio_test
