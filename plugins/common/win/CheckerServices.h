// What both checker plug-ins give their portable monitor from Windows: the local clock and the log
// file, and the copy of the monitor's results that a save writes out after the plug-in lock is
// released, so that the audio thread never waits for the disk.
#pragma once

#include "kestrum/HostServices.h"
#include "kestrum/KestrumLog.h"
#include "kestrum/KestrumMonitor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Vorq
{

class Win32LocalClock : public LocalClock
{
public:
    SystemTime LocalTime() override;
};

// Opens the UTF-8 path through the UTF-16 file API, so that any path the file dialog returns can be
// written; text mode, as the log's lines expect.
class Win32LogFile : public LogFileWriter
{
public:
    ~Win32LogFile();
    bool Open(std::string_view path) override;
    void Write(std::string_view text) override;
    void Close() override;

private:
    FILE* mFile = nullptr;
};

// The events and the count that one save prints, copied under the plug-in lock.
class LogSnapshot
{
public:
    LogSnapshot() { mEvents.reserve(KestrumEventList::kCapacity); }
    void Take(const KestrumMonitor& monitor);
    // Writes the copy; runs without the plug-in lock.
    void Write(const std::string& path, ModuleFormat format, LocalClock& clock) const;

private:
    CheckerKind mKind = CheckerKind::Stereo;
    std::vector<KestrumEvent> mEvents;
    uint32_t mTotalErrors = 0;
};

} // namespace Vorq
