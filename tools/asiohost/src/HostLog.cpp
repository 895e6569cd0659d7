/*
 * Keeps a list of log entries that several threads append to under one mutex, and converts that
 * list to and from JSON lines text. The first line is a header holding the tick rate and the tick
 * origin, and each later line holds one entry. FromJsonLines rebuilds a HostLog from that text,
 * stopping at the first bad line. The query helpers take the lock and return copies or counts, so
 * callers never hold a reference into the live list.
 */
#include <asiohost/HostLog.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace Vorq::AsioHost
{

using Json = nlohmann::ordered_json;

// This is a linear search; when a name appears more than once, the first match wins.
std::optional<int64_t> LogEntry::Value(std::string_view valueName) const
{
    for (const auto& [name, value] : values)
        if (name == valueName)
            return value;
    return std::nullopt;
}

int64_t LogEntry::ValueOr(std::string_view valueName, int64_t fallback) const
{
    return Value(valueName).value_or(fallback);
}

const char* EntryKindName(EntryKind kind)
{
    switch (kind)
    {
    case EntryKind::Call:
        return "call";
    case EntryKind::Callback:
        return "callback";
    case EntryKind::Host:
        return "host";
    }
    // Any value outside the enumerators falls back to "host".
    return "host";
}

namespace
{

std::optional<EntryKind> ParseKind(const std::string& name)
{
    // Reverses EntryKindName by comparing names, so the written and parsed spellings cannot drift
    // apart.
    for (EntryKind kind : {EntryKind::Call, EntryKind::Callback, EntryKind::Host})
        if (name == EntryKindName(kind))
            return kind;
    return std::nullopt;
}

} // namespace

HostLog::HostLog(int64_t ticksPerSecond, int64_t origin)
    : ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 1), origin_(origin)
{
    // A run of a few thousand buffer switches never reallocates while the stream runs.
    entries_.reserve(16384);
}

HostLog::HostLog(HostLog&& other) noexcept : ticksPerSecond_(other.ticksPerSecond_), origin_(other.origin_)
{
    // Only the source's mutex is locked; the new object's own lock_ is freshly constructed.
    std::lock_guard guard(other.lock_);
    entries_ = std::move(other.entries_);
}

void HostLog::Append(LogEntry entry)
{
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
}

std::vector<LogEntry> HostLog::Entries() const
{
    std::lock_guard guard(lock_);
    // Returns a copy taken under the lock, so callers can iterate it while other threads keep
    // appending.
    return entries_;
}

std::vector<LogEntry> HostLog::Named(std::string_view name) const
{
    std::lock_guard guard(lock_);
    std::vector<LogEntry> named;
    // Matches exact names only and keeps the original entry order.
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(named),
                 [&](const LogEntry& entry) { return entry.name == name; });
    return named;
}

std::size_t HostLog::Count(std::string_view name) const
{
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [&](const LogEntry& entry) { return entry.name == name; }));
}

void HostLog::Clear()
{
    std::lock_guard guard(lock_);
    entries_.clear();
}

double HostLog::Microseconds(int64_t ticks) const
{
    // Measured from origin_; e.g. ticksPerSecond 10000000, origin 0 and ticks 25 give 2.5, and
    // ticks before the origin give a negative value.
    return static_cast<double>(ticks - origin_) * 1e6 / static_cast<double>(ticksPerSecond_);
}

std::string HostLog::ToJsonLines() const
{
    std::ostringstream out;
    // The header must be the first line, because FromJsonLines rejects text that does not start
    // with it.
    out << Json{{"log", "asiohost"}, {"ticksPerSecond", ticksPerSecond_}, {"origin", origin_}}.dump() << '\n';
    // Iterates a snapshot from Entries(), so the lock is not held while formatting.
    for (const LogEntry& entry : Entries())
    {
        Json values = Json::object();
        for (const auto& [name, value] : entry.values)
            values[name] = value;
        const Json line{{"kind", EntryKindName(entry.kind)},
                        {"name", entry.name},
                        {"us", Microseconds(entry.start)},
                        {"start", entry.start},
                        {"end", entry.end},
                        {"thread", entry.thread},
                        {"result", entry.result},
                        {"values", values},
                        {"text", entry.text}};
        // Driver texts are in the thread's code page, not necessarily UTF-8.
        out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    return out.str();
}

std::optional<HostLog> HostLog::FromJsonLines(std::string_view text, std::string* error)
{
    // Records the reason only when error is non-null, then returns nullopt; the first failure ends
    // the parse.
    auto fail = [&](const std::string& reason) -> std::optional<HostLog> {
        if (error != nullptr)
            *error = reason;
        return std::nullopt;
    };
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line))
        return fail("empty log");
    // Parsing with exceptions disabled yields a discarded value instead of throwing on malformed
    // text.
    const Json header = Json::parse(line, nullptr, false);
    if (header.is_discarded() || !header.is_object() || header.value("log", "") != "asiohost" ||
        !header.contains("ticksPerSecond") || !header["ticksPerSecond"].is_number_integer() ||
        !header.contains("origin") || !header["origin"].is_number_integer())
        return fail("line 1: not an asiohost log header");
    std::optional<HostLog> log(std::in_place, header["ticksPerSecond"].get<int64_t>(),
                               header["origin"].get<int64_t>());
    for (int number = 2; std::getline(in, line); ++number)
    {
        if (line.empty())
            continue;
        const Json item = Json::parse(line, nullptr, false);
        const std::string where = "line " + std::to_string(number) + ": ";
        if (item.is_discarded() || !item.is_object())
            return fail(where + "not a JSON object");
        // Missing keys and wrong types throw from at() and get(), and are reported with the line
        // prefix.
        try
        {
            LogEntry entry;
            const std::optional<EntryKind> kind = ParseKind(item.at("kind").get<std::string>());
            if (!kind)
                return fail(where + "unknown kind");
            entry.kind = *kind;
            entry.name = item.at("name").get<std::string>();
            entry.start = item.at("start").get<int64_t>();
            entry.end = item.at("end").get<int64_t>();
            entry.thread = item.at("thread").get<uint32_t>();
            entry.result = item.at("result").get<int64_t>();
            // Every member of "values" must convert to int64_t; a non-numeric value throws and
            // fails the whole parse.
            for (const auto& [name, value] : item.at("values").items())
                entry.values.emplace_back(name, value.get<int64_t>());
            entry.text = item.at("text").get<std::string>();
            log->Append(std::move(entry));
        }
        catch (const Json::exception& e)
        {
            return fail(where + e.what());
        }
    }
    return log;
}

} // namespace Vorq::AsioHost
