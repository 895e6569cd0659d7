#pragma once
// The steps and checks that the host tests share: buffers for every channel, a round of start and
// stop, and what they read from our ASIO host's log after a stream (the buffer switches in order,
// their mean period, the halves they named, the loopback on each input, the reset requests).
#include <asiohost/Host.h>
#include <asiohost/HostLog.h>

#include <cstdint>
#include <vector>

namespace Vorq::AsioTest
{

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
// The codes of the kAsioResetRequest messages, in order.
std::vector<int64_t> ResetCodes(const AsioHost::HostLog& log);

} // namespace Vorq::AsioTest
