// Changes that end the stream while a host streams through the test build of the driver: each asks the
// host for exactly one reset, after which the host sets the driver up again as hosts do.
#include "DriverDllFixture.h"
#include "HostChecks.h"
#include "ResetCodes.h"

#include <devicelib/Device.h>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

class HostReset : public StreamingHostTest
{
protected:
    void SetUp() override
    {
        StreamingHostTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
        ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
        ASSERT_EQ(host.Start(), ASE_OK);
        ASSERT_TRUE(host.WaitForBufferSwitches(20, 5000));
    }

    // Whatever else would follow a reset has had its time.
    std::vector<int64_t> SettledResetCodes() { return asio_test::SettledResetCodes(host, 100); }

    void StreamsAgainAt(double rate, long bufferSize)
    {
        ASSERT_NO_FATAL_FAILURE(ExpectStreamingAgain(host, rate, bufferSize, 40));
        EXPECT_EQ(host.Loopback(0).errors, 0u);
    }

    Host host;
};

TEST_F(HostReset, TheHostsRateChangeAsksOnceAndTheReloadStreamsAtTheNewRate)
{
    EXPECT_EQ(host.SetSampleRate(96000), ASE_OK);
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    EXPECT_EQ(SettledResetCodes(), std::vector<int64_t>{Vorq::RateChangedByHost});
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(96000, 256));
    EXPECT_EQ(ResetCodes(host.Log()), std::vector<int64_t>{});
}

TEST_F(HostReset, TheControlApplicationsBufferSizeChangeAsksOnceAndTheReloadUsesTheNewSize)
{
    Device control(setup.path.c_str(), Kernel());
    ASSERT_TRUE(control.SetBufferSize(384));
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The ended half wait (5) or attachment (ClientEndedCode), or, when the engine thread was in the host's
    // buffer switch at that moment, its next half request refused (HalfRefusedCode).
    const auto codes = SettledResetCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0] == 5 || codes[0] == Vorq::ClientEndedCode || codes[0] == Vorq::HalfRefusedCode)
        << codes[0];
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(48000, 384));
    EXPECT_EQ(ResetCodes(host.Log()), std::vector<int64_t>{});
}

TEST_F(HostReset, TheControlApplicationCannotChangeTheRateUnderTheHost)
{
    Device control(setup.path.c_str(), Kernel());
    ASSERT_TRUE(control.ReadRateList());
    EXPECT_FALSE(control.SetSampleRate(96000));
    EXPECT_EQ(SettledResetCodes(), std::vector<int64_t>{});
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(48000, 256));
}

TEST_F(HostReset, RemovalWhileStreamingAsksOnceAndTheReloadFindsNoInterface)
{
    Kernel().Unplug(setup.path);
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The kernel driver ends the client's waits (5); an engine thread that was in the host's buffer
    // switch meanwhile finds its next half request refused (HalfRefusedCode).
    const auto codes = SettledResetCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0] == 5 || codes[0] == Vorq::HalfRefusedCode) << codes[0];
    EXPECT_FALSE(host.HandleReset(ResetMode::Reload));
    const auto inits = host.Log().Named("init");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].result, ASIOFalse);
    EXPECT_EQ(host.GetErrorMessage().text, "Failed to open audio device");
}

} // namespace
