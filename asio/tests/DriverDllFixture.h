#pragma once
// A fixture that streams the test build of the driver through our ASIO host on the fake kernel's
// real-time clock with the loopback on.
#include "DriverDlls.h"

#include <asiohost/DriverRegistration.h>

#include <FakeUac.h>
#include <StateBlocks.h>
#include <asiohost/Host.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace asio_test
{

using namespace Vorq;

// The fake kernel is stopped, checked and emptied when the fixture ends, after the derived fixture's
// hosts have released their drivers.
class StreamingHostTest : public testing::Test
{
protected:
    ~StreamingHostTest() override;
    void SetUp() override;

    fakeuac::Kernel& Kernel() const { return fakeuac::Instance(); }
    // Loads the registered driver by name and inits it.
    void LoadAndInit(AsioHost::Host& host);

    fakeuac::InterfaceSetup setup;
    AsioHost::DriverRegistration registration{TestBuildDll};
};

} // namespace asio_test
