#pragma once
// The record of one host run: every driver call the host made and every callback the driver made,
// with the performance-counter ticks at which it began and ended and the thread it ran on. Tests
// read it in memory or from the JSON-lines file that the host program writes.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vorq::AsioHost
{

enum class EntryKind
{
    Call,     // the host called the driver
    Callback, // the driver called the host
    Host      // a step of the host's own (loading, waiting, reset handling)
};

struct LogEntry
{
    EntryKind kind = EntryKind::Call;
    std::string name;
    int64_t start = 0; // ticks
    int64_t end = 0;   // ticks
    uint32_t thread = 0;
    int64_t result = 0;
    std::vector<std::pair<std::string, int64_t>> values;
    std::string text;

    std::optional<int64_t> Value(std::string_view valueName) const;
    int64_t ValueOr(std::string_view valueName, int64_t fallback) const;
    bool operator==(const LogEntry&) const = default;
};

class HostLog
{
public:
    HostLog(int64_t ticksPerSecond, int64_t origin);
    HostLog(HostLog&& other) noexcept;
    HostLog& operator=(HostLog&&) = delete;

    // Safe from any thread. Entries are kept in the order they ended, so a callback that came during
    // a call stands before that call; sort by start for the order in which they began.
    void Append(LogEntry entry);
    std::vector<LogEntry> Entries() const;
    std::vector<LogEntry> Named(std::string_view name) const;
    std::size_t Count(std::string_view name) const;
    void Clear();

    int64_t TicksPerSecond() const { return ticksPerSecond_; }
    int64_t Origin() const { return origin_; }
    // Time since the log's origin.
    double Microseconds(int64_t ticks) const;

    // A header line with the tick rate and origin, then one JSON object per entry.
    std::string ToJsonLines() const;
    // The inverse of ToJsonLines; nullopt with a reason for text that is not such a log.
    static std::optional<HostLog> FromJsonLines(std::string_view text, std::string* error);

private:
    int64_t ticksPerSecond_;
    int64_t origin_;
    mutable std::mutex lock_;
    std::vector<LogEntry> entries_;
};

const char* EntryKindName(EntryKind kind);

} // namespace Vorq::AsioHost
