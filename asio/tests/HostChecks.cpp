/*
 * Shared checks for tests that drive the driver through the ASIO host. They build buffer requests,
 * compare the host's first queries with expected values, run one start–wait–stop round, and read
 * the host's log. Switches collects both buffer-switch callbacks in start order; the period,
 * alternation, timing and loopback checks all work on that list, and the reset checks read the
 * log's asioMessage entries.
 */
#include "HostChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace asio_test
{

using namespace Vorq;

using namespace Vorq::AsioHost;

// Asks for every input and output; Channels instead names channels and leaves bufferSize at its
// default.
BufferRequest EveryChannel(long size)
{
    BufferRequest request;
    request.inputs.all = true;
    request.outputs.all = true;
    request.bufferSize = size;
    return request;
}

BufferRequest Channels(std::vector<long> inputs, std::vector<long> outputs)
{
    BufferRequest request;
    request.inputs.channels = std::move(inputs);
    request.outputs.channels = std::move(outputs);
    return request;
}

// reported is optional. The sizes are copied before the clock assertion, so the caller gets them
// even when that ASSERT ends the function.
void ExpectFirstQueries(Host& host, const FirstQueries& expected, BufferSizes* reported)
{
    const DriverText name = host.GetDriverName();
    EXPECT_EQ(name.text, "Halvex USB Audio Class 2.0");
    EXPECT_EQ(name.overrun, 0u);
    EXPECT_EQ(host.GetDriverVersion(), 2);
    long inputs = 0, outputs = 0, input = 0, output = 0;
    EXPECT_EQ(host.GetChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, expected.inputs);
    EXPECT_EQ(outputs, expected.outputs);
    EXPECT_EQ(host.GetLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, expected.inputLatency);
    EXPECT_EQ(output, expected.outputLatency);
    BufferSizes sizes;
    EXPECT_EQ(host.GetBufferSize(&sizes), ASE_OK);
    EXPECT_EQ(sizes.preferred, expected.preferredSize);
    // 44100 must be accepted and 22050 refused with ASE_NoClock, while the current rate reads
    // 48000.
    EXPECT_EQ(host.CanSampleRate(44100), ASE_OK);
    EXPECT_EQ(host.CanSampleRate(22050), ASE_NoClock);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.GetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    std::vector<ASIOClockSource> clocks;
    EXPECT_EQ(host.GetClockSources(&clocks, 4), ASE_OK);
    if (reported != nullptr)
        *reported = sizes;
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_STREQ(clocks[0].name, "Use control panel to set clock");
}

void StreamRound(Host& host, uint64_t count, std::vector<LogEntry>& switches)
{
    // The log is cleared so only this round's switches are checked: the first at position 0, and
    // no two in a row with the same index.
    host.Log().Clear();
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(count, 10000));
    ASSERT_EQ(host.Stop(), ASE_OK);
    switches = Switches(host.Log());
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(switches.front().Value("samplePosition"), 0);
    for (std::size_t n = 1; n < switches.size(); ++n)
        ASSERT_NE(switches[n].Value("index"), switches[n - 1].Value("index")) << "switch " << n;
}

std::vector<LogEntry> Switches(const HostLog& log)
{
    std::vector<LogEntry> switches;
    for (const LogEntry& entry : log.Entries())
        if (entry.kind == EntryKind::Callback &&
            (entry.name == "bufferSwitch" || entry.name == "bufferSwitchTimeInfo"))
            switches.push_back(entry);
    std::sort(switches.begin(), switches.end(),
              [](const LogEntry& a, const LogEntry& b) { return a.start < b.start; });
    return switches;
}

double MeanPeriodMs(const HostLog& log, const std::vector<LogEntry>& switches)
{
    // Needs at least two switches. The tick span becomes milliseconds and is split over size - 1
    // intervals: 11 switches spanning 10 ms give 1 ms.
    const double span = static_cast<double>(switches.back().start - switches.front().start);
    return span * 1000.0 / static_cast<double>(log.TicksPerSecond()) /
           static_cast<double>(switches.size() - 1);
}

double TypicalPeriodMs(const HostLog& log, const std::vector<LogEntry>& switches, std::size_t block)
{
    std::vector<double> periods;
    // The windows hold block + 1 switches and share their ends. With block 4 and 10 switches they
    // are 0–4 and 4–8, and switch 9 is left out; block 0 gives 0.
    for (std::size_t first = 0; block > 0 && first + block < switches.size(); first += block)
    {
        const std::vector<LogEntry> run(switches.begin() + static_cast<std::ptrdiff_t>(first),
                                        switches.begin() + static_cast<std::ptrdiff_t>(first + block + 1));
        periods.push_back(MeanPeriodMs(log, run));
    }
    if (periods.empty())
        return 0;
    // nth_element places the middle period. With an even count it takes the upper middle, index 1
    // of 2, so a single stalled window does not set the result.
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    return periods[periods.size() / 2];
}

void ExpectAlternatingFromZero(const std::vector<LogEntry>& switches)
{
    for (std::size_t n = 0; n < switches.size(); ++n)
        ASSERT_EQ(switches[n].ValueOr("index", -1), static_cast<int64_t>(n % 2)) << "switch " << n;
}

void ExpectLoopbackIntact(const Host& host, uint32_t inputs, uint64_t minimumFrames)
{
    for (uint32_t input = 0; input < inputs; ++input)
    {
        const LoopbackChecker::Channel channel = host.Loopback(input);
        EXPECT_TRUE(channel.locked) << "input " << input;
        // The locked source must equal the input's own number: each input hears the output with
        // the same number.
        EXPECT_EQ(channel.source, input) << "input " << input << " hears its own output";
        EXPECT_EQ(channel.errors, 0u) << "input " << input;
        EXPECT_GE(channel.framesChecked, minimumFrames) << "input " << input;
    }
}

void ExpectTimedSwitches(const std::vector<LogEntry>& switches, long frames, std::size_t minimum)
{
    ASSERT_GE(switches.size(), minimum);
    ASSERT_NO_FATAL_FAILURE(ExpectAlternatingFromZero(switches));
    for (std::size_t n = 0; n < switches.size(); ++n)
    {
        ASSERT_EQ(switches[n].name, "bufferSwitchTimeInfo");
        // Positions rise by frames per switch, for example 384 at switch 3 with 128 frames, and
        // flags must be exactly 7.
        ASSERT_EQ(switches[n].Value("samplePosition"), static_cast<int64_t>(n) * frames) << n;
        ASSERT_EQ(switches[n].Value("flags"), 7);
        ASSERT_EQ(switches[n].Value("sampleRate"), 48000);
    }
}

std::vector<int64_t> ResetCodes(const HostLog& log)
{
    std::vector<int64_t> codes;
    for (const LogEntry& entry : log.Named("asioMessage"))
        if (entry.Value("selector") == kAsioResetRequest)
            codes.push_back(entry.ValueOr("value", -1));
    return codes;
}

std::vector<int64_t> SettledResetCodes(Host& host, DWORD settleMs)
{
    // Waits settleMs before reading, so late messages are in the log.
    host.Wait(settleMs);
    return ResetCodes(host.Log());
}

void ExpectStreamingAgain(Host& host, double rate, long bufferSize, uint64_t count)
{
    // The log is cleared so the last switch shows the new rate; count switches must arrive within
    // 5 s.
    host.Log().Clear();
    ASSERT_TRUE(host.WaitForBufferSwitches(count, 5000));
    const auto switches = host.Log().Named("bufferSwitchTimeInfo");
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(switches.back().Value("sampleRate"), static_cast<int64_t>(rate));
    EXPECT_EQ(host.BufferSize(), bufferSize);
}

} // namespace asio_test
