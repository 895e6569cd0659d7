#pragma once
// The fixture of the driver object's tests on the real kernel driver over the simulated stack, in
// stepped time. Each test starts on an empty stack; setup describes the desk that Plug adds, by default
// the interface that the tests on the fake kernel use (8 inputs and 8 outputs at 48 kHz, rates 44.1 to
// 96 kHz, 256 samples per buffer, 2 frames per URB, box 1 with routes 0, 1, 2 and 5). A driver object
// built on `access` (the scripted seam in front of the stack's, with no script) leaves a record of every
// control code it sends.
#include "SimStack.h"

#include <FakeDeviceAccess.h>
#include <devicelib/DeviceAccess.h>
#include <gtest/gtest.h>

#include <vector>

namespace asio_test
{

class SimKernelTest : public testing::Test
{
protected:
    // The stack is emptied when the fixture ends, after the derived fixture's driver objects have gone.
    ~SimKernelTest() override;
    void SetUp() override;

    void Plug();
    std::vector<devicelib_test::ControlCall> CallsOf(DWORD code) const;
    // The kernel driver's count of clients of the first interface; -1 without one.
    int64_t ClientCount() const { return asio_test::ClientCount(FirstDevicePath()); }

    DeskSetup setup;
    devicelib_test::FakeDeviceAccess access{Vorq::DeviceAccess::System()};
};

} // namespace asio_test
