#include "DriverDllFixture.h"

#include <halvex/ControlCodes.h>

namespace asio_test
{

using namespace Vorq;

void StreamingHostTest::SetUp()
{
    ASSERT_EQ(registration.Result(), S_OK);
    Kernel().Reset();
    setup.state = fakeuac::DefaultStateBlock();
    Kernel().Plug(setup);
    Kernel().SetLoopback(true, 0);
    Kernel().RunRealTime(true, true);
}

StreamingHostTest::~StreamingHostTest()
{
    Kernel().RunRealTime(false);
    EXPECT_EQ(Kernel().Violations(), std::vector<std::string>{});
    Kernel().Reset();
}

void StreamingHostTest::LoadAndInit(AsioHost::Host& host)
{
    ASSERT_TRUE(host.Active());
    ASSERT_TRUE(host.Load(DriverName));
    ASSERT_EQ(host.Init(), ASIOTrue);
}

std::vector<std::vector<uint8_t>> StreamingHostTest::VendorWrites() const
{
    std::vector<std::vector<uint8_t>> writes;
    for (const fakeuac::ControlCall& call : Kernel().Calls())
        if (call.code == IOCTL_VENDOR_WRITE)
            writes.push_back(call.input);
    return writes;
}

} // namespace asio_test
