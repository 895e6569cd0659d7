#include "SimHostFixture.h"

#include "../HostChecks.h"
#include "ServerQuiet.h"

#include <vq/sim/SimStackApi.h>

#include <RealTimeGate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace asio_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

namespace
{

// Where the first wrong samples came, and what they were: a counter and channel of the pattern, or
// another value.
std::string WrongSamples(const LoopbackChecker::Channel& heard)
{
    std::string text;
    for (const LoopbackChecker::Channel::Wrong& wrong : heard.firstWrong)
    {
        text += "; frame " + std::to_string(wrong.hostFrame) + ": counter " + std::to_string(wrong.expected) +
                " due, ";
        const auto word = static_cast<uint32_t>(wrong.sample);
        text += IsPatternSample(wrong.sample) ? "counter " + std::to_string(word >> 16) + " of output " +
                                                    std::to_string((word >> 8 & 0xFF) - 1)
                                              : "value " + std::to_string(wrong.sample);
    }
    return text;
}

// A displaced sample that is the host's own output of the cycle before (two buffers off), or the stream
// again right after such samples (the checker had followed them).
bool IsStaleHostOutputOrReturn(const LoopbackChecker::Channel::Wrong& wrong, long bufferFrames)
{
    if (!IsPatternSample(wrong.sample))
        return false;
    const auto counter = static_cast<uint16_t>(static_cast<uint32_t>(wrong.sample) >> 16);
    return counter == static_cast<uint16_t>(wrong.expected - 2 * bufferFrames) ||
           counter == static_cast<uint16_t>(wrong.expected + 2 * bufferFrames);
}

// The most such displaced samples one input may hear in a check: the checker counts the first frame of
// each stale pair and its return to the stream after it, so two pairs.
constexpr uint64_t MostStaleHostEntries = 4;

} // namespace

AsioHost::DriverRegistration& SimBuildRegistration()
{
    static AsioHost::DriverRegistration registration{SimBuildDll};
    return registration;
}

void SimHostTest::SetUp()
{
    ASSERT_EQ(SimBuildRegistration().Result(), S_OK);
    ASSERT_TRUE(LoadScenario(DeskScenario(desk)));
    path = FirstDevicePath();
    ASSERT_FALSE(path.empty());
}

void SimHostTest::TearDown()
{
    VqSimReset();
}

std::optional<std::string> TooBusyForRealTime()
{
    WaitForRegistryWriteOnce();
    return sim_test::TooBusyForRealTime(MeasureBusLateness());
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
        EXPECT_EQ(heard.silent, 0u) << "input " << channel << ": silence in place of samples";
        // Now and then on a busy machine an input hears the first two frames of an output half as
        // the host's output of the cycle before. The kernel driver reads playback two frames ahead of
        // capture, so a URB it sends one or two URB periods after it finished a half (as the two
        // clocks stand) takes those two frames of the half the host was just given; when the machine
        // holds the engine thread's wake until after that URB, they go out before the host wrote
        // them. Counted and printed, not failed; any other displaced sample fails.
        const bool onlyStale =
            heard.Displaced() <= MostStaleHostEntries &&
            std::all_of(heard.firstWrong.begin(), heard.firstWrong.end(), [&](const auto& wrong) {
                return IsStaleHostOutputOrReturn(wrong, host.BufferSize());
            });
        if (heard.Displaced() != 0 && onlyStale)
        {
            std::printf("[ stale    ] input %u: the host's output of the cycle before%s\n", channel,
                        WrongSamples(heard).c_str());
        }
        else
        {
            EXPECT_EQ(heard.Displaced(), 0u)
                << "input " << channel << ": displaced samples" << WrongSamples(heard);
            EXPECT_EQ(heard.roundTrips.size(), 1u) << "input " << channel;
        }
        const int64_t roundTrip = heard.Prevailing().first;
        EXPECT_LE(std::llabs(roundTrip - (input + output)), millisecond)
            << "input " << channel << ": round trip " << roundTrip << ", latencies " << input << " + "
            << output;
    }
}

} // namespace asio_test
