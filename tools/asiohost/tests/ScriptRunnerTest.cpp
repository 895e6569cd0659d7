// Scenarios run in the test's own process.
#include "FakeAsioDriver.h"
#include "FakeDriverFixture.h"
#include "HostLogAnalysis.h"

#include <asiohost/ScriptRunner.h>

#include <gtest/gtest.h>

namespace
{

using namespace Vorq::AsioHost;
using namespace asiohost_test;

// A parse error is reported as a non-fatal failure, and whatever steps were parsed are still run,
// so the caller also sees the run's own result.
RunResult RunText(Host& host, const char* text)
{
    const ParsedScript script = ParseScript(text);
    EXPECT_TRUE(script.Ok()) << script.error;
    return RunScript(host, script.steps);
}

// Runs a full scenario in-process, including a reset. Because timeInfo is off, only legacy
// bufferSwitch callbacks are logged. setSampleRate 48000 near the end puts the fake's rate back
// for later tests, and the final release leaves the host with no driver.
TEST(ScriptRunner, RunsAHostSequenceWithAResetInTheMiddle)
{
    FakeDriverRegistration registration;
    ASSERT_EQ(registration.Result(), S_OK);
    Host host;
    const RunResult result = RunText(host, "option timeInfo off\n"
                                           "load Vorq Fake ASIO\n"
                                           "init\n"
                                           "getChannelInfo all\n"
                                           "getClockSources 1\n"
                                           "createBuffers inputs=0-1 outputs=0-1\n"
                                           "start\n"
                                           "waitBuffers 10\n"
                                           "setSampleRate 96000\n"
                                           "waitReset 2000\n"
                                           "handleReset\n"
                                           "waitBuffers 10\n"
                                           "inputMonitor 0 1 536870912 1 0\n"
                                           "loopback\n"
                                           "stop\n"
                                           "disposeBuffers\n"
                                           "setSampleRate 48000\n"
                                           "release\n");
    ASSERT_TRUE(result.ok) << result.error;
    const HostLog& log = host.Log();
    // "getChannelInfo all" queries every channel: the fake's four inputs and four outputs give 8
    // calls.
    EXPECT_EQ(log.Count("getChannelInfo"), 8u);
    EXPECT_EQ(log.Named("getClockSources")[0].Value("capacity"), 1);
    EXPECT_EQ(log.Named("handleReset")[0].result, 1);
    // The second waitBuffers comes after the reset; a result of 1 means the stream ran again.
    EXPECT_EQ(log.Named("waitBuffers")[1].result, 1);
    EXPECT_GE(log.Count("bufferSwitch"), 20u);
    EXPECT_EQ(log.Count("bufferSwitchTimeInfo"), 0u);
    EXPECT_EQ(log.Named("future")[0].result, ASE_SUCCESS);
    const auto loopback = log.Named("loopback");
    ASSERT_EQ(loopback.size(), 2u);
    // "loopback" logs one entry per requested input, 0 and 1, each locked on to the output with
    // the same number.
    for (int64_t input = 0; input < 2; ++input)
    {
        EXPECT_EQ(loopback[input].Value("input"), input);
        EXPECT_EQ(loopback[input].Value("source"), input);
        EXPECT_EQ(loopback[input].result, 1);
    }
    EXPECT_EQ(host.Driver(), nullptr);
}

TEST(ScriptRunner, EndsWhereTheHostCannotGoOn)
{
    struct Case
    {
        const char* script;
        std::string error;
    };
    const Case cases[] = {
        {"init\n", "line 1: init needs a loaded driver"},
        {"\nload No Such Driver\ninit\n", "line 2: load failed"},
        {"loadClass {00000000-0000-0000-0000-000000000001}\n", "line 1: loadClass failed"},
    };
    for (const Case& c : cases)
    {
        Host host;
        const RunResult result = RunText(host, c.script);
        EXPECT_FALSE(result.ok) << c.script;
        EXPECT_EQ(result.error, c.error);
    }
}

// A wait that times out is logged with result 0 and the run goes on. A sleep must last at least 15
// ms of the 20 asked; Microseconds turns the log's ticks into time.
TEST(ScriptRunner, WaitThatRunsOutIsRecordedAndTheRunGoesOn)
{
    FakeDriverRegistration registration;
    Host host;
    const RunResult result =
        RunText(host, "load Vorq Fake ASIO\ninit\nwaitBuffers 1 50\nwaitReset 10\nsleep 20\n");
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(host.Log().Named("waitBuffers")[0].result, 0);
    EXPECT_EQ(host.Log().Named("waitReset")[0].result, 0);
    const LogEntry sleep = host.Log().Named("sleep")[0];
    EXPECT_GE(host.Log().Microseconds(sleep.end) - host.Log().Microseconds(sleep.start), 15000.0);
}

} // namespace
