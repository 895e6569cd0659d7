#pragma once
// The fixture of the driver's tests on the fake kernel: each test starts on an empty kernel, and setup
// describes the interface that Plug adds.
#include "AsioTestSupport.h"

#include <FakeUac.h>
#include <StateBlocks.h>

#include <gtest/gtest.h>

#include <vector>

namespace asio_test
{

// The kernel is checked and emptied when the fixture ends, after the derived fixture's driver objects
// have gone.
class FakeKernelTest : public testing::Test
{
protected:
    ~FakeKernelTest() override;
    void SetUp() override;

    fakeuac::Kernel& Kernel() const { return fakeuac::Instance(); }
    void Plug() { Kernel().Plug(setup); }
    std::vector<ControlCall> CallsOf(DWORD code) const;
    std::vector<fakeuac::ClientView> Clients() const { return Kernel().Clients(setup.path); }
    // Completions of half requests that were not cancelled.
    std::size_t HalfCompletions() const;
    // Streams frames in small steps until the kernel has completed one more half request.
    void AdvanceToNextHalf();
    // True once a client waits on both halves: the engine thread has issued its next request.
    bool WaitForBothHalvesPending() const;
    // Streams half by half until the host has had count more buffer switches, each followed by the
    // engine thread's next request.
    void StepSwitches(const HostRecorder& host, std::size_t count);

    fakeuac::InterfaceSetup setup;
};

} // namespace asio_test
