/*
 * A client of the control pipe that a process under test serves. Each command goes out as one JSON
 * line and each reply comes back as one JSON line. Connect opens the pipe for overlapped I/O and
 * retries until a deadline. Call connects when needed, writes the command and reads until a
 * newline within the reply timeout, and keeps any bytes past that newline in pending_ for the next
 * call. A transport or parse failure goes through Fail, which closes the pipe so that the next
 * Call reconnects; a reply whose "ok" is false is returned as a failure and leaves the connection
 * open.
 */
#include <vq/sim/RemoteStack.h>

#include <atomic>

#include <vq/sim/Hex.h>

namespace vq::sim
{
namespace
{
using nlohmann::json;

// Put in front of a bare name by the constructor; a name that already starts with it is kept as it
// is.
constexpr wchar_t PipePrefix[] = L"\\\\.\\pipe\\";
// Bounds each single write of a command and each read of a reply.
constexpr DWORD ChunkBytes = 1 << 16;

// Parses hex text such as "c0000001" into 0xC0000001. A value that is not a string, or not hex,
// throws, and the catch in Requests turns that into a failure.
uint32_t Status(const json& value)
{
    return static_cast<uint32_t>(std::stoul(value.get<std::string>(), nullptr, 16));
}

// Converts one entry of a "requests" reply. at() throws on a missing field. Extra setup bytes are
// dropped, and a shorter setup leaves the rest of record.setup as a fresh ControlRecord holds it.
ControlRecord Record(const json& line)
{
    ControlRecord record;
    record.sequence = line.at("sequence").get<uint64_t>();
    record.enumeration = line.at("enumeration").get<uint64_t>();
    record.microframe = line.at("microframe").get<uint64_t>();
    const std::vector<uint8_t> setup = ParseHex(line.at("setup").get<std::string>());
    std::copy_n(setup.begin(), std::min(setup.size(), record.setup.size()), record.setup.begin());
    record.data = ParseHex(line.at("data").get<std::string>());
    record.status = Status(line.at("status"));
    record.usbdStatus = Status(line.at("usbdStatus"));
    record.transferred = line.at("transferred").get<uint32_t>();
    return record;
}

std::string ErrorText(const char* what, DWORD error)
{
    // These three errors all mean the other end has gone, so they share one message. Any other
    // error names the step and its code.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
        return "the process under test closed the control pipe";
    return std::string(what) + " failed with error " + std::to_string(error);
}

// Milliseconds left before `deadline` (a GetTickCount value); 0 once it has passed.
DWORD Remaining(DWORD deadline)
{
    // The unsigned difference, read as signed, survives GetTickCount wrapping. For example, a
    // deadline of 0x10 reached from a time of 0xFFFFFFF0 gives 0x20, which is 32 ms. Once the
    // deadline is past, the difference is negative and the result is 0.
    const auto left = static_cast<LONG>(deadline - GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : 0;
}
} // namespace

std::wstring RemoteStack::UniqueName()
{
    // The process id keeps the names of different processes apart, and the atomic counter gives
    // concurrent callers within one process distinct names.
    static std::atomic<unsigned> count{0};
    return L"vq-sim-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
}

// The event is manual-reset and starts unset. Every Transfer shares it, because only one transfer
// is in flight at a time.
RemoteStack::RemoteStack(std::wstring name)
    : path_(name.rfind(PipePrefix, 0) == 0 ? std::move(name) : PipePrefix + name),
      event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

RemoteStack::~RemoteStack()
{
    Disconnect();
    if (event_ != nullptr)
        CloseHandle(event_);
}

// Drops any earlier connection first, along with bytes it left in pending_.
RemoteResult RemoteStack::Connect(DWORD timeoutMs)
{
    Disconnect();
    const DWORD deadline = GetTickCount() + timeoutMs;
    for (;;)
    {
        // Identification only: the server learns who we are but cannot act as us.
        pipe_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        // On success the reply is an empty JSON object.
        if (pipe_ != INVALID_HANDLE_VALUE)
            return {true, {}, json::object()};
        const DWORD error = GetLastError();
        // The deadline is checked only after a failed attempt, so a timeout of 0 still makes one
        // attempt.
        if (Remaining(deadline) == 0)
            return {false,
                    "no control pipe " + std::string(path_.begin(), path_.end()) + " within " +
                        std::to_string(timeoutMs) + " ms (error " + std::to_string(error) + ")",
                    {}};
        // ERROR_PIPE_BUSY means the pipe exists but every instance is taken, so this waits up to
        // 100 ms for one to free. Any other error, such as no pipe yet, retries after 10 ms.
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(path_.c_str(), std::min<DWORD>(Remaining(deadline), 100));
        else
            Sleep(10);
    }
}

bool RemoteStack::Connected() const
{
    return pipe_ != INVALID_HANDLE_VALUE;
}

void RemoteStack::Disconnect()
{
    if (pipe_ != INVALID_HANDLE_VALUE)
        CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    // Buffered bytes belong to the closed connection and must not be read as a reply on the next
    // one.
    pending_.clear();
}

void RemoteStack::SetReplyTimeout(DWORD milliseconds)
{
    replyTimeout_ = milliseconds;
}

// Disconnecting leaves the stream at a known start for the next Call, which reconnects.
RemoteResult RemoteStack::Fail(std::string error)
{
    Disconnect();
    return {false, std::move(error), {}};
}

bool RemoteStack::Transfer(bool write, void* buffer, DWORD size, DWORD& moved, DWORD deadline,
                           std::string& error)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event_;
    // Reset before the I/O is issued, so that a set left by the previous transfer cannot end this
    // wait early.
    ResetEvent(event_);
    const BOOL done = write ? WriteFile(pipe_, buffer, size, &moved, &overlapped)
                            : ReadFile(pipe_, buffer, size, &moved, &overlapped);
    // With an overlapped handle, an immediate completion also sets the event, so that case takes
    // the same wait below.
    if (!done && GetLastError() != ERROR_IO_PENDING)
    {
        error = ErrorText(write ? "writing the command" : "reading the reply", GetLastError());
        return false;
    }
    // A deadline that has already passed gives a wait of 0, which only polls.
    if (WaitForSingleObject(event_, Remaining(deadline)) != WAIT_OBJECT_0)
    {
        CancelIo(pipe_);
        // After CancelIo, the blocking GetOverlappedResult waits until the cancelled I/O has
        // ended, so the stack-held OVERLAPPED and buffer are no longer in use when this returns.
        GetOverlappedResult(pipe_, &overlapped, &moved, TRUE);
        error = "no reply within " + std::to_string(replyTimeout_) + " ms";
        return false;
    }
    if (!GetOverlappedResult(pipe_, &overlapped, &moved, FALSE))
    {
        error = ErrorText(write ? "writing the command" : "reading the reply", GetLastError());
        return false;
    }
    return true;
}

RemoteResult RemoteStack::Call(const json& command)
{
    if (!Connected())
        if (RemoteResult connected = Connect(); !connected)
            return connected;
    // One deadline covers both writing and reading, so the whole exchange takes at most
    // replyTimeout_.
    const DWORD deadline = GetTickCount() + replyTimeout_;
    std::string line = command.dump() + "\n";
    std::string error;
    for (size_t sent = 0; sent < line.size();)
    {
        DWORD moved = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(line.size() - sent, ChunkBytes));
        if (!Transfer(true, line.data() + sent, chunk, moved, deadline, error))
            return Fail(error);
        // A partial write advances by the bytes actually moved, and the rest is sent on the next
        // pass.
        sent += moved;
    }
    size_t end;
    std::string buffer(ChunkBytes, '\0');
    // pending_ is searched before any read, so a reply already buffered by an earlier call is used
    // without reading.
    while ((end = pending_.find('\n')) == std::string::npos)
    {
        DWORD moved = 0;
        if (!Transfer(false, buffer.data(), ChunkBytes, moved, deadline, error))
            return Fail(error);
        pending_.append(buffer.data(), moved);
    }
    const std::string replyText = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    try
    {
        json reply = json::parse(replyText);
        // A reply without "ok" counts as a failure.
        if (reply.value("ok", false))
            return {true, {}, std::move(reply)};
        std::string text = reply.value("error", std::string("the reply names no error"));
        return {false, std::move(text), std::move(reply)};
    }
    catch (const std::exception&)
    {
        // Unlike a reply with "ok" false, unparsable text ends the connection, because later
        // replies may no longer line up with their commands.
        return Fail("the reply is not JSON: " + replyText);
    }
}

RemoteResult RemoteStack::Ping()
{
    return Call({{"command", "ping"}});
}

RemoteResult RemoteStack::Load(const json& scenario)
{
    return Call({{"command", "load"}, {"scenario", scenario}});
}

RemoteResult RemoteStack::Plug(const json& description)
{
    return Call({{"command", "plug"}, {"interface", description}});
}

RemoteResult RemoteStack::Unplug(const std::string& name)
{
    return Call({{"command", "unplug"}, {"name", name}});
}

RemoteResult RemoteStack::Replug(const std::string& name)
{
    return Call({{"command", "replug"}, {"name", name}});
}

RemoteResult RemoteStack::Remove(const std::string& name)
{
    return Call({{"command", "remove"}, {"name", name}});
}

RemoteResult RemoteStack::Reset()
{
    return Call({{"command", "reset"}});
}

RemoteResult RemoteStack::List()
{
    return Call({{"command", "list"}});
}

RemoteResult RemoteStack::StateBlock(const std::string& name, std::vector<uint8_t>& block)
{
    // block is written only when the call succeeded and the hex decoded; otherwise it keeps what
    // it held.
    RemoteResult result = Call({{"command", "stateBlock"}, {"name", name}});
    try
    {
        if (result)
            block = ParseHex(result.reply.at("stateBlock").get<std::string>());
    }
    catch (const std::exception& failure)
    {
        return Fail(std::string("a malformed reply: ") + failure.what());
    }
    return result;
}

RemoteResult RemoteStack::SetStateBlock(const std::string& name, const std::vector<uint8_t>& block)
{
    return Call({{"command", "setStateBlock"}, {"name", name}, {"stateBlock", HexString(block)}});
}

RemoteResult RemoteStack::SetStateBytes(const std::string& name, size_t offset,
                                        const std::vector<uint8_t>& data, const std::vector<uint8_t>& mask)
{
    json command = {
        {"command", "setStateBytes"}, {"name", name}, {"offset", offset}, {"data", HexString(data)}};
    if (!mask.empty())
        command["mask"] = HexString(mask);
    return Call(command);
}

RemoteResult RemoteStack::Requests(const std::string& name, std::vector<ControlRecord>& records, bool clear)
{
    RemoteResult result = Call({{"command", "requests"}, {"name", name}, {"clear", clear}});
    // Cleared even when the call fails, so a failed call leaves no stale records.
    records.clear();
    try
    {
        if (result)
            for (const json& line : result.reply.at("requests"))
                records.push_back(Record(line));
    }
    catch (const std::exception& failure)
    {
        return Fail(std::string("a malformed reply: ") + failure.what());
    }
    return result;
}

RemoteResult RemoteStack::ClearRequests(const std::string& name)
{
    return Call({{"command", "clearRequests"}, {"name", name}});
}

RemoteResult RemoteStack::InjectFailure(const std::string& name, const RequestMatch& match, uint32_t status,
                                        int count, uint32_t usbdStatus)
{
    // Only the fields the match sets are sent, so an empty RequestMatch sends an empty "match"
    // object.
    json fields = json::object();
    if (match.bmRequestType)
        fields["bmRequestType"] = *match.bmRequestType;
    if (match.bRequest)
        fields["bRequest"] = *match.bRequest;
    if (match.wValue)
        fields["wValue"] = *match.wValue;
    if (match.wIndex)
        fields["wIndex"] = *match.wIndex;
    return Call({{"command", "fail"},
                 {"name", name},
                 {"match", fields},
                 {"status", status},
                 {"count", count},
                 {"usbdStatus", usbdStatus}});
}

RemoteResult RemoteStack::ClearFailures(const std::string& name)
{
    return Call({{"command", "clearFailures"}, {"name", name}});
}

RemoteResult RemoteStack::Bootloader(const std::string& name, bool withData)
{
    return Call({{"command", "bootloader"}, {"name", name}, {"data", withData}});
}

RemoteResult RemoteStack::SetBootloader(const std::string& name, const json& change)
{
    // The caller's fields are sent as they are; "command" and "name" overwrite any keys of those
    // names in change.
    json command = change;
    command["command"] = "setBootloader";
    command["name"] = name;
    return Call(command);
}

RemoteResult RemoteStack::AddBootFault(const std::string& name, const json& fault)
{
    json command = fault;
    command["command"] = "bootFault";
    command["name"] = name;
    return Call(command);
}

RemoteResult RemoteStack::ClearBootFaults(const std::string& name)
{
    return Call({{"command", "clearBootFaults"}, {"name", name}});
}

RemoteResult RemoteStack::SetLevelMotion(const std::string& name, const json& motion)
{
    json command = motion;
    command["command"] = "levels";
    command["name"] = name;
    return Call(command);
}

RemoteResult RemoteStack::HoldLevel(const std::string& name, const std::string& meter, unsigned channel,
                                    std::optional<uint16_t> level, std::optional<bool> overload)
{
    json command = {{"command", "setLevel"}, {"name", name}, {"meter", meter}, {"channel", channel}};
    // An unset level or overload is sent as JSON null.
    command["level"] = level ? json(*level) : json(nullptr);
    command["overload"] = overload ? json(*overload) : json(nullptr);
    return Call(command);
}

RemoteResult RemoteStack::ReleaseLevels(const std::string& name)
{
    return Call({{"command", "clearLevels"}, {"name", name}});
}

RemoteResult RemoteStack::Advance(uint64_t microframes)
{
    return Call({{"command", "advance"}, {"microframes", microframes}});
}

} // namespace vq::sim
