#pragma once
// The debug event log as a diagnostic tool sees it: a buffer lent to the driver with
// IOCTL_START_EVENT_LOG on an overlapped file, read back as the header and the ring of entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <halvex/EventLogRecords.h>

#include "DriverTestSupport.h"

namespace driver_test
{

struct LogEntry
{
    uint64_t counter;
    uint64_t code;
    uint64_t thread;
    uint64_t irql;
    uint64_t sequence;
    uint32_t arguments[4];
};

class EventLogTool
{
public:
    static constexpr size_t HeaderSize = sizeof(Halvex::EventLogHeader);
    static constexpr size_t EntrySize = sizeof(Halvex::EventLogEntry);
    static constexpr uint8_t Fill = 0xA5; // what the buffer holds before the driver writes

    // Lends a buffer of `length` bytes; the result is the immediate one (nt::Pending while it runs).
    vq::sim::IoctlResult Start(vq::sim::File& file, size_t length)
    {
        buffer.assign(length, Fill);
        vq::sim::IoctlResult immediate;
        request = file.StartInPlace(IOCTL_START_EVENT_LOG, {}, buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), &immediate);
        return immediate;
    }

    uint32_t NextIndex() const { return RecordAt<Halvex::EventLogHeader>(buffer).NextIndex; }

    LogEntry Entry(size_t index) const
    {
        const size_t at = HeaderSize + EntrySize * index;
        const auto record = RecordAt<Halvex::EventLogEntry>(buffer, at);
        LogEntry entry{static_cast<uint64_t>(record.Counter),
                       record.Code,
                       record.ThreadId,
                       record.Irql,
                       record.Sequence,
                       {}};
        // The packed array is copied as bytes: its words need not be aligned.
        const size_t arguments = at + offsetof(Halvex::EventLogEntry, Arguments);
        std::memcpy(entry.arguments, buffer.data() + arguments, sizeof(entry.arguments));
        return entry;
    }

    // The entries written so far, oldest first, as long as the ring has not wrapped.
    std::vector<LogEntry> Entries() const
    {
        std::vector<LogEntry> entries;
        for (size_t index = 0; index < NextIndex(); ++index)
            entries.push_back(Entry(index));
        return entries;
    }

    std::vector<LogEntry> EntriesOf(uint32_t code) const
    {
        std::vector<LogEntry> selected;
        for (const auto& entry : Entries())
            if (entry.code == code)
                selected.push_back(entry);
        return selected;
    }

    // The codes of the entries written so far that are among `codes`, in order.
    std::vector<uint32_t> CodesAmong(const std::vector<uint32_t>& codes) const
    {
        std::vector<uint32_t> selected;
        for (const auto& entry : Entries())
            for (uint32_t code : codes)
                if (entry.code == code)
                    selected.push_back(code);
        return selected;
    }

    Bytes buffer;
    std::unique_ptr<vq::sim::PendingIoctl> request;
};

} // namespace driver_test
