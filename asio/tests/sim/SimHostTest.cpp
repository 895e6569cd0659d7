// A host's sequence on the real kernel driver in real time: the queries, the buffers, the buffer
// switches with and without time information, their period and sample positions, the loopback over
// thousands of buffers, stops and starts, another sample rate, queries from inside every buffer switch
// and input monitoring.
#include "../HostChecks.h"
#include "../StateBlocks.h"
#include "SimHostFixture.h"

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

constexpr long Frames = 768; // the kernel driver's buffer size here (SimStack.h)
// Of the buffer period, for the mean period of a run: the simulated interface's clock is the
// machine's, so only the first and last switch's place within their URBs stays, and a clock of 48 kHz
// in place of 44.1 kHz would be 8 % off.
constexpr double PeriodTolerance = 0.005;

// The mean period once the stream runs steadily, from the third switch on: the kernel driver here
// sends URBs of eight frames sixteen frames ahead, so its first two halves wait for the first URBs to
// come back (the first switch about 2.7 periods after the start, the second 1.8 after it).
double SteadyPeriodMs(const HostLog& log, const std::vector<LogEntry>& switches)
{
    return MeanPeriodMs(log, std::vector<LogEntry>(switches.begin() + 2, switches.end()));
}

double PeriodMs(long frames, double rate)
{
    return frames * 1000.0 / rate;
}

TEST_F(SimHostTest, AHostsWholeSequence)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    // Latencies: 768 + 50 at 48 kHz; 768 + 48 samples a frame x 8 frames a URB x 3 URBs.
    BufferSizes sizes;
    ASSERT_NO_FATAL_FAILURE(ExpectFirstQueries(host, {8, 10, 818, 1920, Frames}, &sizes));
    EXPECT_EQ(sizes.minimum, Frames);
    EXPECT_EQ(sizes.maximum, Frames);
    EXPECT_EQ(sizes.granularity, 1);
    EXPECT_EQ(host.CanSampleRate(96000), ASE_NoClock);
    for (long channel = 0; channel < 10; ++channel)
        for (ASIOBool isInput : {ASIOTrue, ASIOFalse})
        {
            if (isInput && channel >= 8)
                continue;
            ASIOChannelInfo info{};
            info.channel = channel;
            info.isInput = isInput;
            EXPECT_EQ(host.GetChannelInfo(&info), ASE_OK);
            EXPECT_EQ(info.name, (isInput ? "Input " : "Output ") + std::to_string(channel + 1));
            EXPECT_EQ(info.type, ASIOSTInt32LSB);
            EXPECT_EQ(info.isActive, ASIOFalse);
        }
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_NotPresent);

    ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
    EXPECT_EQ(ClientCount(path), 1);
    ASSERT_TRUE(host.WaitForBufferSwitches(300, 20000));
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.lo % Frames, 0u);
    EXPECT_GE(position.lo, 299u * Frames);
    EXPECT_EQ(host.Stop(), ASE_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 290 * Frames));
    EXPECT_EQ(host.DisposeBuffers(), ASE_OK);
    EXPECT_EQ(ClientCount(path), 0);
    EXPECT_EQ(host.Release(), 0u);

    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_NO_FATAL_FAILURE(ExpectTimedSwitches(switches, Frames, 300));
    for (std::size_t n = 0; n < switches.size(); ++n)
        ASSERT_EQ(switches[n].Value("directProcess"), ASIOTrue) << n;
    EXPECT_EQ(host.ResetRequests(), 0u);
}

TEST_F(SimHostTest,
       EveryInputHearsEverySampleOverThousandsOfBuffersAtTheInterfacesPaceOnceTheFirstUrbsAreBack)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
    ASSERT_TRUE(host.WaitForBufferSwitches(2000, 60000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_NO_FATAL_FAILURE(ExpectAlternatingFromZero(switches));
    EXPECT_NEAR(SteadyPeriodMs(host.Log(), switches), PeriodMs(Frames, 48000),
                PeriodMs(Frames, 48000) * PeriodTolerance);
    ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 1990 * Frames));
    EXPECT_EQ(host.ResetRequests(), 0u);
}

TEST_F(SimHostTest, StoppingAndStartingAgainStreamsEverySampleAtTheSameRoundTripEveryTime)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
    int64_t firstRoundTrip = -1;
    for (int round = 0; round < 6; ++round)
    {
        std::vector<LogEntry> switches;
        ASSERT_NO_FATAL_FAILURE(StreamRound(host, 60, switches)) << round;
        ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 50 * Frames)) << round;
        // The same distance between what the host plays and what it hears: its halves and the kernel
        // driver's are in step after every start.
        const int64_t roundTrip = host.Loopback(0).Prevailing().first;
        if (round == 0)
            firstRoundTrip = roundTrip;
        EXPECT_EQ(roundTrip, firstRoundTrip) << round;
        // The kernel driver goes on through the buffer while the host waits, and the interface plays
        // out what it had been sent (three URBs of 8 ms).
        host.Wait(static_cast<DWORD>(40 + round * 7));
    }
    EXPECT_EQ(host.ResetRequests(), 0u);
}

TEST_F(SimHostTest, HostsWithoutTimeInformationGetThePlainBufferSwitch)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host(HostOptions{.timeInfo = false});
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(Channels({0, 1}, {0, 1})), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(100, 5000));
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_GE(position.lo, 99u * Frames);
    EXPECT_EQ(host.Stop(), ASE_OK);
    EXPECT_EQ(host.Log().Count("bufferSwitchTimeInfo"), 0u);
    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_GE(switches.size(), 100u);
    ASSERT_NO_FATAL_FAILURE(ExpectAlternatingFromZero(switches));
    ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 2, 90 * Frames));
}

class SimHostAt44100 : public SimHostTest
{
protected:
    SimHostAt44100() { desk.sampleRate = 44100; }
};

TEST_F(SimHostAt44100, StreamsEverySampleAtTheInterfacesRateOnceTheFirstUrbsAreBack)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.GetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    long input = 0, output = 0;
    EXPECT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, Frames + 48);
    EXPECT_EQ(output, Frames + 44 * 8 * 3);
    ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
    ASSERT_TRUE(host.WaitForBufferSwitches(300, 20000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    const std::vector<LogEntry> switches = Switches(host.Log());
    ASSERT_NO_FATAL_FAILURE(ExpectAlternatingFromZero(switches));
    EXPECT_EQ(switches.back().Value("sampleRate"), 44100);
    EXPECT_NEAR(SteadyPeriodMs(host.Log(), switches), PeriodMs(Frames, 44100),
                PeriodMs(Frames, 44100) * PeriodTolerance);
    ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 290 * Frames));
}

// The desk of the tests on the fake kernel: 256 samples per buffer and two frames a URB, so that a host
// may ask for buffers of 128 frames, and box 1 with routes 0, 1, 2 and 5, route 0 listing the inputs.
class SimHostOnTheTestDesk : public SimHostTest
{
protected:
    SimHostOnTheTestDesk()
    {
        desk.framesPerUrb = 2;
        desk.samplesPerBuffer = 256;
        const StateBlock state = DefaultStateBlock();
        desk.stateBlock.assign(state.bytes.begin(), state.bytes.end());
    }
};

TEST_F(SimHostOnTheTestDesk, QueriesFromInsideEveryBufferSwitchWhileTheHostStops)
{
    Host host(HostOptions{.queriesInBufferSwitch = true});
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    ASSERT_EQ(host.CreateBuffers(EveryChannel(128)), ASE_OK);
    for (int round = 0; round < 10; ++round)
    {
        ASSERT_EQ(host.Start(), ASE_OK);
        ASSERT_TRUE(host.WaitForBufferSwitches(10, 5000));
        ASSERT_EQ(host.Stop(), ASE_OK);
    }
    for (const LogEntry& entry : host.Log().Named("getSampleRate"))
        EXPECT_EQ(entry.result, ASE_OK);
    for (const LogEntry& entry : host.Log().Named("getChannelInfo"))
        EXPECT_EQ(entry.result, ASE_OK);
}

TEST_F(SimHostOnTheTestDesk, InputMonitoringSendsTheMixerRequests)
{
    Host host;
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
    const uint64_t before = LastDeskRequest();
    EXPECT_EQ(host.SetInputMonitor(ASIOInputMonitor{3, 0, 0x20000000, ASIOTrue, 0x3FFFFFFF}), ASE_SUCCESS);
    EXPECT_EQ(host.SetInputMonitor(ASIOInputMonitor{3, 0, 0x20000000, ASIOFalse, 0}), ASE_SUCCESS);
    EXPECT_EQ(host.SetInputMonitor(ASIOInputMonitor{3, 0, 0x20000000, ASIOFalse, 0}), ASE_SUCCESS);
    EXPECT_EQ(host.SetInputMonitor(ASIOInputMonitor{12, 0, 0x20000000, ASIOTrue, 0}), ASE_InvalidParameter);
    EXPECT_EQ(host.Future(kAsioCanInputMonitor, nullptr), ASE_NotPresent);
    const std::vector<std::vector<uint8_t>> expected = {
        {4, 7, 0, 0x00, 0x01, 0},          {4, 1, 0, 0x00, 0x03, 0x00, 0x00}, {4, 5, 0, 0x00, 0x03, 20},
        {4, 1, 0, 0x00, 0x03, 0x00, 0x80}, {4, 5, 0, 0x00, 0x03, 40},
    };
    EXPECT_EQ(DeskVendorWrites(before), expected);
}

} // namespace
