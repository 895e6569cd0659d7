// The host against the fake driver, in the test's own process: each call and its result, the buffer
// switch order and period, time information, the test signal through the fake's loopback, and the
// guards around the host's text buffers.
#include "FakeAsioDriver.h"
#include "FakeDriverFixture.h"
#include "HostLogAnalysis.h"

#include <asiohost/Host.h>

#include <gtest/gtest.h>

namespace
{

using namespace Vorq::AsioHost;
using namespace asiohost_test;

// Frames per buffer times 1000 over the rate. With the 256 frames and 48000 Hz that the fake
// reports below, this is about 5.333 ms.
constexpr double PeriodMs = FakeAsioDefaultBufferSize * 1000.0 / FakeAsioDefaultRate;

class HostTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(registration.Result(), S_OK); }

    // Checks Active first because only one Host per process takes callbacks. An ASSERT inside this
    // helper only returns from the helper; the calling test keeps running after a failure here.
    void LoadAndInit(Host& host)
    {
        ASSERT_TRUE(host.Active());
        ASSERT_TRUE(host.Load(FakeAsioName));
        ASSERT_EQ(host.Init(), ASIOTrue);
    }

    FakeDriverRegistration registration;
};

// Drives a host's usual sequence of calls and then checks the log: the order of the calls and the
// values and text recorded for each answer.
TEST_F(HostTest, RunsAHostsSequenceAndRecordsEachCallWithItsAnswer)
{
    Host host;
    LoadAndInit(host);
    const DriverText name = host.GetDriverName();
    EXPECT_EQ(name.text, "Vorq Fake ASIO");
    EXPECT_TRUE(name.terminated);
    EXPECT_EQ(name.overrun, 0u);
    EXPECT_EQ(host.GetDriverVersion(), 1);
    long inputs = 0, outputs = 0, input = 0, output = 0;
    EXPECT_EQ(host.GetChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    BufferSizes sizes;
    EXPECT_EQ(host.GetBufferSize(&sizes), ASE_OK);
    EXPECT_EQ(host.CanSampleRate(48000), ASE_OK);
    EXPECT_EQ(host.CanSampleRate(22050), ASE_NoClock);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.GetSampleRate(&rate), ASE_OK);
    std::vector<ASIOClockSource> clocks;
    EXPECT_EQ(host.GetClockSources(&clocks, 4), ASE_OK);
    ASIOChannelInfo info{};
    info.channel = 3;
    info.isInput = ASIOFalse;
    EXPECT_EQ(host.GetChannelInfo(&info), ASE_OK);
    BufferRequest request;
    request.inputs.all = true;
    // All four inputs plus outputs 0 and 1 give the six buffer records that createBuffers reports
    // below.
    request.outputs.channels = {0, 1};
    EXPECT_EQ(host.CreateBuffers(request), ASE_OK);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(host.Start(), ASE_OK);
    EXPECT_TRUE(host.WaitForBufferSwitches(5, 5000));
    EXPECT_EQ(host.Stop(), ASE_OK);
    EXPECT_EQ(host.DisposeBuffers(), ASE_OK);
    EXPECT_EQ(host.Release(), 0u);

    // The second getChannels and getBufferSize come from the host's own setup inside
    // CreateBuffers. asioMessage is a driver-to-host callback of another entry kind, so it is not
    // in this list.
    const std::vector<std::string> calls{
        "init",           "getDriverName", "getDriverVersion", "getChannels",   "getLatencies",
        "getBufferSize",  "canSampleRate", "canSampleRate",    "getSampleRate", "getClockSources",
        "getChannelInfo", "getChannels",   "getBufferSize",    "createBuffers", "getSamplePosition",
        "start",          "stop",          "disposeBuffers",   "release"};
    EXPECT_EQ(Names(host.Log(), EntryKind::Call), calls);

    const HostLog& log = host.Log();
    EXPECT_EQ(log.Named("getChannels")[0].values,
              (decltype(LogEntry::values){{"inputs", 4}, {"outputs", 4}}));
    EXPECT_EQ(log.Named("getLatencies")[0].values,
              (decltype(LogEntry::values){{"input", 256}, {"output", 512}}));
    EXPECT_EQ(log.Named("getBufferSize")[0].values,
              (decltype(LogEntry::values){
                  {"minimum", 256}, {"maximum", 256}, {"preferred", 256}, {"granularity", 1}}));
    EXPECT_EQ(log.Named("canSampleRate")[1].result, ASE_NoClock);
    EXPECT_EQ(log.Named("getSampleRate")[0].Value("rate"), 48000);
    // The capacity given was 4, but the fake has one clock source, so count is 1 and nothing
    // overruns.
    const LogEntry clock = log.Named("getClockSources")[0];
    EXPECT_EQ(clock.text, "Internal");
    EXPECT_EQ(clock.Value("count"), 1);
    EXPECT_EQ(clock.Value("associatedChannel"), -1);
    EXPECT_EQ(clock.Value("isCurrentSource"), ASIOTrue);
    EXPECT_EQ(clock.Value("overrun"), 0);
    // Output channel 3 comes back as "Fake Out 4", so the fake names its channels from 1. It is
    // not active because buffers have not been created yet.
    const LogEntry channel = log.Named("getChannelInfo")[0];
    EXPECT_EQ(channel.text, "Fake Out 4");
    EXPECT_EQ(channel.Value("type"), ASIOSTInt32LSB);
    EXPECT_EQ(channel.Value("isActive"), ASIOFalse);
    const LogEntry created = log.Named("createBuffers")[0];
    EXPECT_EQ(created.Value("count"), 6);
    EXPECT_EQ(created.Value("bufferSize"), 256);
    EXPECT_EQ(created.Value("nullBuffers"), 0);
    // The first asioMessage is the driver asking whether the host supports time info; a default
    // host answers 1.
    EXPECT_EQ(log.Named("asioMessage")[0].Value("selector"), kAsioSupportsTimeInfo);
    EXPECT_EQ(log.Named("asioMessage")[0].result, 1);
    // Every entry, callbacks included, must end no earlier than it starts and must carry the id of
    // the thread it ran on.
    for (const LogEntry& entry : log.Entries())
    {
        EXPECT_LE(entry.start, entry.end) << entry.name;
        EXPECT_NE(entry.thread, 0u) << entry.name;
    }
}

// Over at least 100 switches, each switch must alternate halves, count up its sequence number,
// advance its position by one buffer, and carry valid time information.
TEST_F(HostTest, BufferSwitchesAlternateHalvesAtTheBufferPeriodWithTimeInformation)
{
    Host host;
    LoadAndInit(host);
    BufferRequest request;
    request.outputs.all = true;
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(100, 10000));
    host.Stop();

    const std::vector<LogEntry> switches = BufferSwitches(host.Log());
    ASSERT_GE(switches.size(), 100u);
    for (std::size_t k = 0; k < switches.size(); ++k)
    {
        const LogEntry& s = switches[k];
        ASSERT_EQ(s.name, "bufferSwitchTimeInfo");
        // For example, switch k = 3 uses half 1 and reports position 3 × 256 = 768.
        EXPECT_EQ(s.Value("index"), static_cast<int64_t>(k % 2)) << k;
        EXPECT_EQ(s.Value("sequence"), static_cast<int64_t>(k));
        EXPECT_EQ(s.Value("directProcess"), ASIOTrue);
        EXPECT_EQ(s.Value("samplePosition"), static_cast<int64_t>(k * 256)) << k;
        EXPECT_EQ(s.Value("flags"), kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
        EXPECT_EQ(s.Value("sampleRate"), 48000);
        EXPECT_EQ(s.Value("speedMillis"), 1000);
        EXPECT_NE(s.thread, GetCurrentThreadId()); // the driver's own thread
    }
    // The mean period must be within 5% of about 5.333 ms, that is within about 0.27 ms.
    EXPECT_NEAR(MeanPeriodMs(host.Log(), switches), PeriodMs, PeriodMs * 0.05);
}

TEST_F(HostTest, HostWithoutTimeInformationGetsOnlyTheLegacyBufferSwitch)
{
    // With timeInfo off, the host answers 0 when the driver asks about time info, so the driver
    // falls back to the legacy bufferSwitch callback.
    Host host(HostOptions{.timeInfo = false});
    LoadAndInit(host);
    BufferRequest request;
    request.outputs.channels = {0};
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(10, 5000));
    host.Stop();
    EXPECT_EQ(host.Log().Count("bufferSwitchTimeInfo"), 0u);
    EXPECT_GE(host.Log().Count("bufferSwitch"), 10u);
    EXPECT_EQ(host.Log().Named("asioMessage")[0].result, 0);
}

// The fake loops each output back to the input with the same number. So every input must lock on
// to its own output's pattern with no errors, one period of 256 frames late.
TEST_F(HostTest, TestSignalComesBackIntactThroughALoopback)
{
    Host host;
    LoadAndInit(host);
    BufferRequest request;
    request.inputs.all = true;
    request.outputs.all = true;
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(200, 10000));
    host.Stop();
    for (uint32_t input = 0; input < FakeAsioInputs; ++input)
    {
        const LoopbackChecker::Channel report = host.Loopback(input);
        EXPECT_TRUE(report.locked) << input;
        EXPECT_EQ(report.source, input);
        EXPECT_EQ(report.errors, 0u) << input;
        // Only 190 of the 200 periods are required. This leaves room for frames not yet checked at
        // the start, before the checker locks on and while the round trip fills.
        EXPECT_GE(report.framesChecked, 190u * 256u) << input;
        EXPECT_EQ(report.roundTrip, 256) << input; // one period through the fake
    }
}

// Input 2 has no matching output in this request, so it only ever receives silence. After 10
// switches at least the first 9 periods of 256 frames are counted as leading silence.
TEST_F(HostTest, ChannelWithoutLoopbackStaysSilentAndUnlocked)
{
    Host host;
    LoadAndInit(host);
    BufferRequest request;
    request.inputs.channels = {2};
    request.outputs.channels = {0};
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(10, 5000));
    host.Stop();
    EXPECT_FALSE(host.Loopback(2).locked);
    EXPECT_GE(host.Loopback(2).leadingSilence, 9u * 256u);
}

// The fake's error text is 150 characters long. A bounded driver cuts it to kAsioErrorMessageSize
// − 1 characters and a terminator. An unbounded driver writes past the host's buffer, and the
// host's guard reports how far.
TEST_F(HostTest, GuardsShowADriverWritingPastTheHostsTextBuffer)
{
    const std::wstring longText(150, L'e');
    ScopedEnvironment text(L"VQ_FAKE_ASIO_ERROR_TEXT", longText);
    {
        Host host;
        LoadAndInit(host);
        EXPECT_EQ(host.SetClockSource(7), ASE_InvalidParameter);
        const DriverText message = host.GetErrorMessage();
        EXPECT_EQ(message.text, std::string(kAsioErrorMessageSize - 1, 'e'));
        EXPECT_TRUE(message.terminated);
        EXPECT_EQ(message.overrun, 0u);
    }
    ScopedEnvironment unbounded(L"VQ_FAKE_ASIO_UNBOUNDED_TEXT", L"1");
    Host host;
    LoadAndInit(host);
    host.SetClockSource(7);
    const DriverText message = host.GetErrorMessage();
    EXPECT_FALSE(message.terminated);
    // Writing 150 characters plus a terminator into a buffer of kAsioErrorMessageSize chars spills
    // the difference; the log records this as 27.
    EXPECT_EQ(message.overrun, 150u + 1 - kAsioErrorMessageSize);
    EXPECT_EQ(host.Log().Named("getErrorMessage")[0].Value("overrun"), 27);
}

// The error text follows the most recent failure: "No Error" at first, then the message from the
// failed second Init, then the message from the refused clock source.
TEST_F(HostTest, ErrorTextOfTheLastFailure)
{
    Host host;
    LoadAndInit(host);
    EXPECT_EQ(host.GetErrorMessage().text, "No Error");
    EXPECT_EQ(host.Init(), ASIOFalse);
    EXPECT_EQ(host.GetErrorMessage().text, "Failed to open audio device");
    EXPECT_EQ(host.SetClockSource(1), ASE_InvalidParameter);
    EXPECT_EQ(host.GetErrorMessage().text, "setClockSource() index not zero");
}

TEST_F(HostTest, QueriesFromInsideTheBufferSwitchRunOnTheDriversThread)
{
    // With queriesInBufferSwitch the host queries the driver from inside each switch. Those calls
    // are therefore logged on the driver's thread, at least once per switch.
    Host host(HostOptions{.queriesInBufferSwitch = true});
    LoadAndInit(host);
    BufferRequest request;
    request.outputs.channels = {0};
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(5, 5000));
    host.Stop();
    const std::vector<LogEntry> switches = BufferSwitches(host.Log());
    const std::vector<LogEntry> rates = host.Log().Named("getSampleRate");
    ASSERT_GE(rates.size(), 5u);
    EXPECT_EQ(rates[0].thread, switches[0].thread);
    EXPECT_EQ(rates[0].result, ASE_OK);
    EXPECT_GE(host.Log().Count("getLatencies"), 5u);
    EXPECT_EQ(host.Log().Named("getChannelInfo")[0].text, "Fake In 1");
}

TEST_F(HostTest, SamplePositionFollowsTheStream)
{
    Host host;
    LoadAndInit(host);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    // Before buffers exist the fake refuses with ASE_NotPresent, so the read taken while streaming
    // is the second getSamplePosition entry.
    EXPECT_EQ(host.GetSamplePosition(&position, &stamp), ASE_NotPresent); // no buffers yet
    BufferRequest request;
    request.outputs.channels = {0};
    ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(20, 5000));
    ASSERT_EQ(host.GetSamplePosition(&position, &stamp), ASE_OK);
    host.Stop();
    const LogEntry read = host.Log().Named("getSamplePosition")[1];
    // The fallback values are chosen so that a missing value fails: 0 is below 19 × 256, and 1 %
    // 256 is not 0.
    EXPECT_GE(read.ValueOr("samplePosition", 0), 19 * 256);
    EXPECT_EQ(read.ValueOr("samplePosition", 1) % 256, 0);
    EXPECT_GT(read.ValueOr("systemTime", 0), 0);
}

TEST_F(HostTest, FutureCallsAndTheControlPanelReportTheDriversAnswers)
{
    Host host;
    LoadAndInit(host);
    // The input monitor request is recorded as a future call with kAsioSetInputMonitor as the
    // selector and each field of the request as a value.
    EXPECT_EQ(host.SetInputMonitor(ASIOInputMonitor{3, 0, 0x20000000, ASIOTrue, 0x3FFFFFFF}), ASE_SUCCESS);
    EXPECT_EQ(host.Future(kAsioCanInputMonitor, nullptr), ASE_NotPresent);
    EXPECT_EQ(host.Future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
    EXPECT_EQ(host.OutputReady(), ASE_NotPresent);
    EXPECT_EQ(host.ControlPanel(), ASE_NotPresent); // the fake's key has no "ControlPanel" value
    const LogEntry monitor = host.Log().Named("future")[0];
    EXPECT_EQ(monitor.values, (decltype(LogEntry::values){{"selector", kAsioSetInputMonitor},
                                                          {"input", 3},
                                                          {"output", 0},
                                                          {"gain", 0x20000000},
                                                          {"state", ASIOTrue},
                                                          {"pan", 0x3FFFFFFF}}));
}

TEST_F(HostTest, DriverRefusalsAreRecordedNotHidden)
{
    Host host;
    LoadAndInit(host);
    // The refused calls are still passed to the driver and logged with its answer. Here the fake
    // rejects: null pointers, input channel −1, output 9 (beyond the fake's four outputs) and a
    // request with no records.
    EXPECT_EQ(host.GetChannels(nullptr, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(host.CreateBuffers({ASIOBufferInfo{ASIOTrue, -1, {}}}, 256), ASE_InvalidParameter);
    EXPECT_EQ(host.CreateBuffers({ASIOBufferInfo{ASIOFalse, 9, {}}}, 256), ASE_InvalidParameter);
    EXPECT_EQ(host.CreateBuffers({}, 256), ASE_InvalidParameter); // no records at all
    EXPECT_EQ(host.Start(), ASE_NotPresent);
    const std::vector<LogEntry> creates = host.Log().Named("createBuffers");
    // Only the three createBuffers calls are counted. The last one logs a count of 0 and leaves
    // the host with no buffer records.
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_EQ(creates[2].Value("count"), 0);
    EXPECT_TRUE(host.BufferInfos().empty());
}

TEST_F(HostTest, CallsWithoutADriverAreRefusedAndRecorded)
{
    // Without a loaded driver, Start and Init are refused and logged, but Release leaves no entry,
    // which gives two entries in all.
    Host host;
    EXPECT_EQ(host.Start(), ASE_NotPresent);
    EXPECT_EQ(host.Init(), ASIOFalse);
    EXPECT_EQ(host.Release(), 0u);
    const std::vector<LogEntry> entries = host.Log().Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "no driver loaded");
    EXPECT_EQ(entries[0].result, ASE_NotPresent);
}

// The first Host constructed takes the process's callbacks. The second one's Load is refused at
// createInstance, and the log marks that with refused = 1.
TEST_F(HostTest, OnlyOneHostOfAProcessTakesCallbacks)
{
    Host first;
    Host second;
    EXPECT_TRUE(first.Active());
    EXPECT_FALSE(second.Active());
    EXPECT_FALSE(second.Load(FakeAsioName));
    EXPECT_EQ(second.Log().Named("createInstance")[0].Value("refused"), 1);
}

TEST_F(HostTest, UnknownDriverIsNotLoaded)
{
    Host host;
    // An unregistered name is logged with REGDB_E_CLASSNOTREG and the name asked for, and the host
    // keeps no driver.
    EXPECT_FALSE(host.Load(L"No Such Driver"));
    const std::vector<LogEntry> loads = host.Log().Named("load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(loads[0].text, "No Such Driver");
    EXPECT_EQ(host.Driver(), nullptr);
}

} // namespace
