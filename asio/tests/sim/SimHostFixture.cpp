#include "SimHostFixture.h"

#include "../HostChecks.h"

#include <vq/sim/SimStackApi.h>

#include <cstdlib>

namespace asio_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

namespace
{

// The kernel driver's step window (SimHostFixture.h).
constexpr int64_t SyncWindow = 4;

} // namespace

void SimHostTest::SetUp()
{
    ASSERT_EQ(registration.Result(), S_OK);
    ASSERT_TRUE(LoadScenario(DeskScenario(desk)));
    path = FirstDevicePath();
    ASSERT_FALSE(path.empty());
}

void SimHostTest::TearDown()
{
    VqSimReset();
}

void SimHostTest::LoadAndInit(Host& host)
{
    ASSERT_TRUE(host.Active());
    ASSERT_TRUE(host.Load(DriverName));
    ASSERT_EQ(host.Init(), ASIOTrue);
}

void SimHostTest::CreateAllAndStart(Host& host, long size)
{
    ASSERT_EQ(host.CreateBuffers(EveryChannel(size)), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
}

void SimHostTest::ExpectLoopback(Host& host, uint32_t inputs, uint64_t minimumFrames)
{
    ExpectEveryInput(host, inputs, minimumFrames,
                     [](const LoopbackChecker::Channel& heard, uint32_t channel) {
                         EXPECT_EQ(heard.errors, 0u) << "input " << channel;
                         EXPECT_EQ(heard.roundTrips.size(), 1u) << "input " << channel;
                     });
}

void SimHostTest::ExpectLoopbackWithinTheDriversStepWindow(Host& host, uint32_t inputs,
                                                           uint64_t minimumFrames)
{
    ExpectEveryInput(host, inputs, minimumFrames,
                     [](const LoopbackChecker::Channel& heard, uint32_t channel) {
                         const int64_t roundTrip = heard.Prevailing().first;
                         uint64_t inPhase = 0;
                         for (const auto& [other, frames] : heard.roundTrips)
                             if (std::llabs(other - roundTrip) <= SyncWindow)
                                 inPhase += frames;
                         EXPECT_LE(heard.errors * 100, heard.framesChecked * 5)
                             << "input " << channel << ": " << heard.errors << " wrong samples in "
                             << heard.glitches << " runs";
                         EXPECT_GT(inPhase * 2, heard.framesChecked)
                             << "input " << channel << ": " << inPhase << " of " << heard.framesChecked
                             << " samples at round trip " << roundTrip;
                     });
}

void SimHostTest::ExpectEveryInput(Host& host, uint32_t inputs, uint64_t minimumFrames,
                                   const std::function<void(const LoopbackChecker::Channel&, uint32_t)>& more)
{
    long input = 0;
    long output = 0;
    ASIOSampleRate rate = 0;
    ASSERT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    ASSERT_EQ(host.GetSampleRate(&rate), ASE_OK);
    const int64_t millisecond = static_cast<int64_t>(rate) / 1000;
    for (uint32_t channel = 0; channel < inputs; ++channel)
    {
        const LoopbackChecker::Channel heard = host.Loopback(channel);
        ASSERT_TRUE(heard.locked) << "input " << channel;
        EXPECT_EQ(heard.source, channel) << "input " << channel << " hears its own output";
        EXPECT_GE(heard.framesChecked, minimumFrames) << "input " << channel;
        const int64_t roundTrip = heard.Prevailing().first;
        EXPECT_LE(std::llabs(roundTrip - (input + output)), millisecond)
            << "input " << channel << ": round trip " << roundTrip << ", latencies " << input << " + "
            << output;
        more(heard, channel);
    }
}

} // namespace asio_test
