/*
 * Shared helpers for tests on the fake kernel. SetUp empties the kernel and gives setup a fresh
 * interface with the default state block; the destructor fails on any recorded violation and
 * empties the kernel again. CallsOf filters the recorded control calls by code. AdvanceToNextHalf
 * drives the kernel until one more uncancelled half request completes, and StepSwitches repeats
 * it, each time waiting for the host's switch and for both halves to be pending again.
 */
#include "FakeKernelTest.h"

#include <algorithm>

namespace asio_test
{

void FakeKernelTest::SetUp()
{
    Kernel().Reset();
    setup = fakeuac::InterfaceSetup{};
    setup.state = DefaultStateBlock();
}

FakeKernelTest::~FakeKernelTest()
{
    EXPECT_EQ(Kernel().Violations(), std::vector<std::string>{});
    Kernel().Reset();
}

std::vector<ControlCall> FakeKernelTest::CallsOf(DWORD code) const
{
    std::vector<ControlCall> matching;
    for (const ControlCall& call : Kernel().Calls())
        if (call.code == code)
            matching.push_back(call);
    return matching;
}

std::size_t FakeKernelTest::HalfCompletions() const
{
    const auto completions = Kernel().Completions();
    return static_cast<std::size_t>(std::count_if(completions.begin(), completions.end(), [](const auto& c) {
        return !c.cancelled && c.kind != fakeuac::Completion::Kind::Attach;
    }));
}

void FakeKernelTest::AdvanceToNextHalf()
{
    const std::size_t before = HalfCompletions();
    // Stops after 10000 steps of Advance(1), so a stalled kernel ends the loop instead of hanging
    // the test.
    for (int step = 0; step < 10000 && HalfCompletions() == before; ++step)
        Kernel().Advance(1);
}

bool FakeKernelTest::WaitForBothHalvesPending() const
{
    return WaitUntil([&] {
        const auto clients = Clients();
        return std::any_of(clients.begin(), clients.end(),
                           [](const auto& client) { return client.halfPending[0] && client.halfPending[1]; });
    });
}

void FakeKernelTest::StepSwitches(const HostRecorder& host, std::size_t count)
{
    const std::size_t target = host.SwitchCount() + count;
    while (host.SwitchCount() < target)
    {
        const std::size_t before = host.SwitchCount();
        AdvanceToNextHalf();
        ASSERT_TRUE(host.WaitForSwitches(before + 1));
        ASSERT_TRUE(WaitForBothHalvesPending());
    }
}

} // namespace asio_test
