#pragma once
// The steps and checks that the host tests share: buffers for every channel, a round of start and
// stop, and what they read from our ASIO host's log after a stream (the buffer switches in order,
// their mean period, the halves they named, the loopback on each input, the reset requests).
#include <asiohost/Host.h>
#include <asiohost/HostLog.h>

#include <cstdint>
#include <vector>

namespace asio_test
{

using namespace Vorq;

// What a host's first queries find on a driver at 48 kHz with its one clock source.
struct FirstQueries
{
    long inputs;
    long outputs;
    long inputLatency;
    long outputLatency;
    long preferredSize;
};
// The driver's name and version, its channels, latencies and preferred buffer size, 44.1 kHz possible
// and 22.05 kHz not, the rate in force and the clock source; the buffer sizes it reported go to
// `reported` when asked for.
void ExpectFirstQueries(AsioHost::Host& host, const FirstQueries& expected,
                        AsioHost::BufferSizes* reported = nullptr);
// Buffers for every channel in both directions, at the driver's preferred size or `size`.
AsioHost::BufferRequest EveryChannel(long size = 0);
// Buffers for these channels, at the driver's preferred size.
AsioHost::BufferRequest Channels(std::vector<long> inputs, std::vector<long> outputs);
// A round of a host that starts, lets `count` buffer switches pass and stops: the round's switches,
// which begin at sample position 0 and alternate between the halves.
void StreamRound(AsioHost::Host& host, uint64_t count, std::vector<AsioHost::LogEntry>& switches);
// The bufferSwitch and bufferSwitchTimeInfo callbacks, in the order they began.
std::vector<AsioHost::LogEntry> Switches(const AsioHost::HostLog& log);
double MeanPeriodMs(const AsioHost::HostLog& log, const std::vector<AsioHost::LogEntry>& switches);
// The stream's pace where nothing held it up: the mean period of each run of `block` switches, and
// the median of those, so that the few runs in which a busy machine delayed the stream do not count.
double TypicalPeriodMs(const AsioHost::HostLog& log, const std::vector<AsioHost::LogEntry>& switches,
                       std::size_t block);
// Half 0 first, then 1, 0, 1 ...
void ExpectAlternatingFromZero(const std::vector<AsioHost::LogEntry>& switches);
// Each input 0 to inputs - 1 hears its own output's pattern, every sample of at least minimumFrames.
void ExpectLoopbackIntact(const AsioHost::Host& host, uint32_t inputs, uint64_t minimumFrames);
// At least `minimum` bufferSwitchTimeInfo callbacks, alternating from half 0, each `frames` samples on
// from the one before it from position 0, with valid time information at 48 kHz.
void ExpectTimedSwitches(const std::vector<AsioHost::LogEntry>& switches, long frames, std::size_t minimum);
// The codes of the kAsioResetRequest messages, in order.
std::vector<int64_t> ResetCodes(const AsioHost::HostLog& log);

// The codes of the reset requests once `settleMs` have passed for whatever else would follow a reset.
std::vector<int64_t> SettledResetCodes(AsioHost::Host& host, DWORD settleMs);
// With its log cleared, the host sees `count` more buffer switches, the last at `rate`, and its buffers
// have `bufferSize` samples.
void ExpectStreamingAgain(AsioHost::Host& host, double rate, long bufferSize, uint64_t count);

} // namespace asio_test
