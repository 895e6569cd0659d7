#include "HostChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace Vorq::AsioTest
{

using namespace Vorq::AsioHost;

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

void StreamRound(Host& host, uint64_t count, std::vector<LogEntry>& switches)
{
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
    const double span = static_cast<double>(switches.back().start - switches.front().start);
    return span * 1000.0 / static_cast<double>(log.TicksPerSecond()) /
           static_cast<double>(switches.size() - 1);
}

double TypicalPeriodMs(const HostLog& log, const std::vector<LogEntry>& switches, std::size_t block)
{
    std::vector<double> periods;
    for (std::size_t first = 0; block > 0 && first + block < switches.size(); first += block)
    {
        const std::vector<LogEntry> run(switches.begin() + static_cast<std::ptrdiff_t>(first),
                                        switches.begin() + static_cast<std::ptrdiff_t>(first + block + 1));
        periods.push_back(MeanPeriodMs(log, run));
    }
    if (periods.empty())
        return 0;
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
        EXPECT_EQ(channel.source, input) << "input " << input << " hears its own output";
        EXPECT_EQ(channel.errors, 0u) << "input " << input;
        EXPECT_GE(channel.framesChecked, minimumFrames) << "input " << input;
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

} // namespace Vorq::AsioTest
