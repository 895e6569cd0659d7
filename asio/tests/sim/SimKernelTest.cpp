/*
 * Gives each test an emptied stack and a stepped-time desk description without loopback, which
 * Plug turns into a loaded scenario; the destructor empties the stack again.
 */
#include "SimKernelTest.h"

#include "../StateBlocks.h"

#include <vq/sim/SimStackApi.h>

namespace asio_test
{

void SimKernelTest::SetUp()
{
    // A failed reset fails the test before any desk is described.
    ASSERT_TRUE(VqSimReset());
    setup = DeskSetup{};
    setup.realTime = false;
    setup.loopback = false;
    setup.outputs = 8;
    setup.rates = {44100, 48000, 88200, 96000};
    setup.samplesPerBuffer = 256;
    setup.framesPerUrb = 2;
    const StateBlock state = DefaultStateBlock();
    setup.stateBlock.assign(state.bytes.begin(), state.bytes.end());
}

SimKernelTest::~SimKernelTest()
{
    VqSimReset();
}

void SimKernelTest::Plug()
{
    ASSERT_TRUE(LoadScenario(DeskScenario(setup)));
}

std::vector<devicelib_test::ControlCall> SimKernelTest::CallsOf(DWORD code) const
{
    return access.CallsOf(code);
}

} // namespace asio_test
