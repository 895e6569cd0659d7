#pragma once
// What the host tests read out of a HostLog: the order of calls and the buffer switches.
#include <asiohost/HostLog.h>

#include <string>
#include <vector>

namespace asiohost_test
{

using namespace Vorq;
using namespace Vorq::AsioHost;

inline bool IsBufferSwitch(const LogEntry& entry)
{
    return entry.kind == EntryKind::Callback &&
           (entry.name == "bufferSwitch" || entry.name == "bufferSwitchTimeInfo");
}

// Names of the entries of one kind, in log order.
inline std::vector<std::string> Names(const HostLog& log, EntryKind kind)
{
    std::vector<std::string> names;
    for (const LogEntry& entry : log.Entries())
        if (entry.kind == kind)
            names.push_back(entry.name);
    return names;
}

inline std::vector<LogEntry> BufferSwitches(const HostLog& log)
{
    std::vector<LogEntry> switches;
    for (const LogEntry& entry : log.Entries())
        if (IsBufferSwitch(entry))
            switches.push_back(entry);
    return switches;
}

// Mean time between the starts of consecutive buffer switches, in milliseconds.
inline double MeanPeriodMs(const HostLog& log, const std::vector<LogEntry>& switches)
{
    if (switches.size() < 2)
        return 0;
    const double span = static_cast<double>(switches.back().start - switches.front().start);
    return span * 1000.0 / static_cast<double>(log.TicksPerSecond()) /
           static_cast<double>(switches.size() - 1);
}

} // namespace asiohost_test
