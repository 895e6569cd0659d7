/*
 * Defines the reset scenarios run against a streaming driver on a ResetStand. They cover a host
 * rate change, a buffer-size change and a rate change through the control device, and removal and
 * return of the interface. Each scenario acts through the stand, waits up to 2000 ms for the
 * driver's reset request and checks the reset codes once they settle. The host then handles the
 * reset with a reload, and the scenario checks that streaming resumes at the expected rate and
 * buffer size with audio intact. ResetScenarios returns the named list, built once.
 */
#include "ResetScenarios.h"

#include "HostChecks.h"
#include "ResetCodes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace asio_test
{

namespace
{

using namespace Vorq;
using namespace Vorq::AsioHost;

// The rate the scenarios expect when nothing has changed it.
constexpr double StartRate = 48000;

// Reset codes recorded by the streaming host, taken using the stand's settleMs.
std::vector<int64_t> SettledCodes(ResetStand& stand)
{
    return asio_test::SettledResetCodes(stand.StreamingHost(), stand.StandValues().settleMs);
}

// After a reload, streaming must resume at rate and bufferSize, with no new reset codes and intact
// audio.
void ExpectStreamsAgainAt(ResetStand& stand, double rate, long bufferSize)
{
    Host& host = stand.StreamingHost();
    ASSERT_NO_FATAL_FAILURE(ExpectStreamingAgain(host, rate, bufferSize, stand.StandValues().switchesAgain));
    EXPECT_EQ(ResetCodes(host.Log()), std::vector<int64_t>{});
    ASSERT_NO_FATAL_FAILURE(stand.ExpectAudioIntact(bufferSize));
}

void HostsRateChange(ResetStand& stand)
{
    Host& host = stand.StreamingHost();
    const double rate = stand.StandValues().otherRate;
    EXPECT_EQ(host.SetSampleRate(rate), ASE_OK);
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // A host rate change must produce exactly one reset code, RateChangedByHost.
    EXPECT_EQ(SettledCodes(stand), std::vector<int64_t>{Vorq::RateChangedByHost});
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    ASIOSampleRate reloaded = 0;
    EXPECT_EQ(host.GetSampleRate(&reloaded), ASE_OK);
    // The reloaded driver reports the rate the host asked for.
    EXPECT_EQ(reloaded, rate);
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAgainAt(stand, rate, stand.StandValues().preferredSize));
}

void ControlPathsBufferSizeChange(ResetStand& stand)
{
    Host& host = stand.StreamingHost();
    const long size = stand.StandValues().otherSize;
    const auto control = stand.ControlDevice();
    // The control device takes the buffer size as 16 bits.
    ASSERT_TRUE(control->SetBufferSize(static_cast<uint16_t>(size)));
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The ended half wait (5) or attachment (ClientEndedCode), or, when the engine thread was in the host's
    // buffer switch at that moment, its next half request refused (HalfRefusedCode).
    const auto codes = SettledCodes(stand);
    // Whichever cause applies, the reset is reported exactly once.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0] == 5 || codes[0] == Vorq::ClientEndedCode || codes[0] == Vorq::HalfRefusedCode)
        << codes[0];
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    BufferSizes sizes;
    EXPECT_EQ(host.GetBufferSize(&sizes), ASE_OK);
    EXPECT_EQ(sizes.preferred, size);
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAgainAt(stand, StartRate, size));
}

void ControlPathsRateChangeUnderTheHost(ResetStand& stand)
{
    const auto control = stand.ControlDevice();
    ASSERT_TRUE(control->ReadRateList());
    // While the host streams, the control path may not change the rate: the set fails, the rate
    // stays at 48000 and no reset is requested.
    EXPECT_FALSE(control->SetSampleRate(static_cast<uint32_t>(stand.StandValues().otherRate)));
    EXPECT_EQ(control->ReadSampleRate(), static_cast<uint32_t>(StartRate));
    EXPECT_EQ(SettledCodes(stand), std::vector<int64_t>{});
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAgainAt(stand, StartRate, stand.StandValues().preferredSize));
}

void RemovalAndReturn(ResetStand& stand)
{
    Host& host = stand.StreamingHost();
    stand.Unplug();
    ASSERT_TRUE(host.WaitForResetRequest(2000));
    // The kernel driver ends the client's waits (5) or, where it does so, its attachment (ClientEndedCode);
    // an engine thread that was in the host's buffer switch meanwhile finds its next half request refused
    // (HalfRefusedCode).
    const auto codes = SettledCodes(stand);
    ASSERT_EQ(codes.size(), 1u);
    // The codes accepted after removal depend on the stand, so it supplies them.
    const auto& allowed = stand.StandValues().removalCodes;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), codes[0]), allowed.end()) << codes[0];
    // With the interface gone, the reload fails.
    EXPECT_FALSE(host.HandleReset(ResetMode::Reload));
    const auto inits = host.Log().Named("init");
    // The log holds two inits: the original load and the reload attempt, which reported ASIOFalse.
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].result, ASIOFalse);
    EXPECT_EQ(host.GetErrorMessage().text, "Failed to open audio device");
    // The host lets go of the driver before the interface returns, so the stand can load it
    // afresh.
    host.Release();

    ASSERT_NO_FATAL_FAILURE(stand.Replug());
    ASSERT_NO_FATAL_FAILURE(stand.LoadAndStart());
    ASSERT_NO_FATAL_FAILURE(ExpectStreamsAgainAt(stand, StartRate, stand.StandValues().preferredSize));
}

} // namespace

const std::vector<ResetScenario>& ResetScenarios()
{
    // Built once, on the first call; each entry pairs a scenario's name with the function that
    // runs it.
    static const std::vector<ResetScenario> scenarios = {
        {"TheHostsRateChangeAsksOnceAndTheReloadStreamsAtTheNewRate", HostsRateChange},
        {"TheControlPathsBufferSizeChangeAsksOnceAndTheReloadUsesTheNewSize", ControlPathsBufferSizeChange},
        {"TheControlPathCannotChangeTheRateUnderTheHost", ControlPathsRateChangeUnderTheHost},
        {"RemovalWhileStreamingAsksOnceAndTheReturnedInterfaceStreamsAgain", RemovalAndReturn},
    };
    return scenarios;
}

} // namespace asio_test
