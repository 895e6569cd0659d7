/*
 * Prepares each streaming test: checks that the test build is registered, empties the fake kernel,
 * plugs the default interface, turns the loopback on and runs real time; the destructor stops it,
 * checks violations and empties it.
 */
#include "DriverDllFixture.h"

namespace asio_test
{

using namespace Vorq;

void StreamingHostTest::SetUp()
{
    ASSERT_EQ(registration.Result(), S_OK);
    Kernel().Reset();
    setup.state = DefaultStateBlock();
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

} // namespace asio_test
