// Changes under a host that streams on the real kernel driver: the host's own sample-rate change, a
// buffer-size change and a refused rate change from the control path (a device object of the
// control application on the same interface), and the interface's removal and return. Each change
// that ends the stream asks the host for exactly one reset, and the host that sets the driver up again
// streams with the new values.
#include "../HostChecks.h"
#include "ResetCodes.h"
#include "SimHostFixture.h"

#include <devicelib/Device.h>
#include <vq/sim/SimStackApi.h>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

class SimHostChanges : public SimHostTest
{
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        if (HasFatalFailure())
            return;
        if (const auto busy = TooBusyForRealTime())
            GTEST_SKIP() << *busy;
        ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
        ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
        ASSERT_TRUE(host.WaitForBufferSwitches(20, 5000));
    }

    void TearDown() override
    {
        host.Close();
        SimHostTest::TearDown();
    }

    // Whatever else would follow a reset has had its time.
    std::vector<int64_t> SettledResetCodes() { return asio_test::SettledResetCodes(host, 200); }

    void StreamsAgainAt(double rate, long bufferSize)
    {
        ASSERT_NO_FATAL_FAILURE(ExpectStreamingAgain(host, rate, bufferSize, 60));
        EXPECT_EQ(ResetCodes(host.Log()), std::vector<int64_t>{});
        ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 50 * static_cast<uint64_t>(bufferSize)));
    }

    Host host;
};

TEST_F(SimHostChanges, TheHostsRateChangeAsksOnceAndTheReloadStreamsAtTheNewRate)
{
    EXPECT_EQ(host.SetSampleRate(44100), ASE_OK);
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    EXPECT_EQ(SettledResetCodes(), std::vector<int64_t>{Vorq::RateChangedByHost});
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.GetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(44100, 768));
}

TEST_F(SimHostChanges, TheControlPathsBufferSizeChangeAsksOnceAndTheReloadUsesTheNewSize)
{
    Device control(path.c_str());
    ASSERT_TRUE(control.SetBufferSize(1024));
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The ended half wait (5) or attachment (ClientEndedCode), or, when the engine thread was in the host's
    // buffer switch at that moment, its next half request refused (HalfRefusedCode).
    const auto codes = SettledResetCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0] == 5 || codes[0] == Vorq::ClientEndedCode || codes[0] == Vorq::HalfRefusedCode)
        << codes[0];
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    BufferSizes sizes;
    EXPECT_EQ(host.GetBufferSize(&sizes), ASE_OK);
    EXPECT_EQ(sizes.preferred, 1024);
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(48000, 1024));
}

TEST_F(SimHostChanges, TheControlPathCannotChangeTheRateUnderAnExclusiveClient)
{
    Device control(path.c_str());
    ASSERT_TRUE(control.ReadRateList());
    EXPECT_FALSE(control.SetSampleRate(44100));
    EXPECT_EQ(control.ReadSampleRate(), 48000u);
    EXPECT_EQ(SettledResetCodes(), std::vector<int64_t>{});
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(48000, 768));
}

TEST_F(SimHostChanges, RemovalWhileStreamingAsksOnceAndTheReturnedInterfaceStreamsAgain)
{
    ASSERT_TRUE(VqSimUnplug(DeskName));
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The kernel driver ends the client's waits (5) or its attachment (ClientEndedCode); an engine thread
    // that was in the host's buffer switch meanwhile finds its next half request refused (HalfRefusedCode).
    const auto codes = SettledResetCodes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0] == 5 || codes[0] == Vorq::ClientEndedCode || codes[0] == Vorq::HalfRefusedCode)
        << codes[0];
    EXPECT_FALSE(host.HandleReset(ResetMode::Reload));
    const auto inits = host.Log().Named("init");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].result, ASIOFalse);
    EXPECT_EQ(host.GetErrorMessage().text, "Failed to open audio device");
    host.Release();

    ASSERT_TRUE(VqSimReplug(DeskName));
    ASSERT_TRUE(WaitForInterface(2000));
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
    ASSERT_NO_FATAL_FAILURE(StreamsAgainAt(48000, 768));
}

} // namespace
