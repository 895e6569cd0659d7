#pragma once
// A test's hold on the simulated stack of another process (Windows build, target vq_simremote): the
// process under test loads vq_simstack.dll with VQ_SIM_CONTROL naming a pipe, and the test sends it the
// stack's control commands through that pipe (protocol in sim/README.md). Every command waits for its
// reply; a reply that does not come within the reply time-out closes the connection.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <vq/sim/RequestLog.h>
#include <vq/sim/Uac2Device.h>

namespace vq::sim
{

// The outcome of one command: `ok`, or the error text of the stack or of the connection; `reply` is the
// whole reply object (empty when none came).
struct RemoteResult
{
    bool ok = false;
    std::string error;
    nlohmann::json reply;

    explicit operator bool() const { return ok; }
};

class RemoteStack
{
public:
    // The environment variable that names the pipe in the process under test.
    static constexpr const wchar_t* ControlVariable = L"VQ_SIM_CONTROL";
    // A pipe name that no other process uses: "vq-sim-<process id>-<count>".
    static std::wstring UniqueName();

    // `name` as VQ_SIM_CONTROL holds it, with or without the \\.\pipe\ prefix.
    explicit RemoteStack(std::wstring name);
    ~RemoteStack();
    RemoteStack(const RemoteStack&) = delete;
    RemoteStack& operator=(const RemoteStack&) = delete;

    // Connects, waiting up to `timeoutMs` for the process to open its pipe.
    RemoteResult Connect(DWORD timeoutMs = 10000);
    bool Connected() const;
    void Disconnect();
    // How long each command waits for its reply (30 s unless set).
    void SetReplyTimeout(DWORD milliseconds);

    // Any command object ({"command": "...", ...}); connects first when not connected.
    RemoteResult Call(const nlohmann::json& command);

    RemoteResult Ping();
    // Adds a scenario (the scenario file's format): its clock, parameters and interfaces.
    RemoteResult Load(const nlohmann::json& scenario);
    // Plugs one interface described as in a scenario's "interfaces" list, for example
    // {{"name", "desk"}, {"preset", "morvane"}, {"serial", "00007"}, {"adatChannels", 4}};
    // reply["path"] is its device path.
    RemoteResult Plug(const nlohmann::json& description);
    RemoteResult Unplug(const std::string& name);
    RemoteResult Replug(const std::string& name);
    // Unplugs the interface if plugged and forgets it, freeing its name.
    RemoteResult Remove(const std::string& name);
    RemoteResult Reset();
    // reply["interfaces"]: [{name, plugged, path, productId, serial, enumerations}, ...]
    RemoteResult List();

    RemoteResult StateBlock(const std::string& name, std::vector<uint8_t>& block);
    RemoteResult SetStateBlock(const std::string& name, const std::vector<uint8_t>& block);
    // Writes `data` at `offset`; where `mask` is given only its set bits change.
    RemoteResult SetStateBytes(const std::string& name, size_t offset, const std::vector<uint8_t>& data,
                               const std::vector<uint8_t>& mask = {});

    // The interface's control requests in the order it received them, byte-exact; `clear` empties its
    // log in the same step.
    RemoteResult Requests(const std::string& name, std::vector<ControlRecord>& records, bool clear = false);
    RemoteResult ClearRequests(const std::string& name);
    // The next `count` requests that match (count -1: all until cleared) fail with these statuses.
    RemoteResult InjectFailure(const std::string& name, const RequestMatch& match, uint32_t status,
                               int count = 1, uint32_t usbdStatus = 0);
    RemoteResult ClearFailures(const std::string& name);

    // The bootloader of an interface: reply["firmware"] (name, boardId, timestamp, versionMajor,
    // versionMinor, imageCount, hex), reply["modules"] by selector, reply["images"] [{tag, bytes, data
    // when `withData`}].
    RemoteResult Bootloader(const std::string& name, bool withData = false);
    // {"firmware": header, "modules": {"2": info or null}} as in a scenario's "bootloader" object.
    RemoteResult SetBootloader(const std::string& name, const nlohmann::json& change);
    // {"step": "block", "mode": "refuse" or "fail", "skip": n, "count": n, "status": s, "usbdStatus": s}
    RemoteResult AddBootFault(const std::string& name, const nlohmann::json& fault);
    RemoteResult ClearBootFaults(const std::string& name);

    // How the interface's meters move: {"shape": "sine", "ramp" or "off", "period": ms, "floor": dB,
    // "overloadAbove": dB}, the fields given change; the reply holds the motion now in force.
    RemoteResult SetLevelMotion(const std::string& name, const nlohmann::json& motion);
    // Holds one meter ("input", "output", "headphone", "digitalIn", "digitalOut", "adatIn", "adatOut",
    // "outputPlayback", "headphonePlayback", "digitalOutPlayback", "adatPlayback") at a level and/or
    // overload; an empty one is let go.
    RemoteResult HoldLevel(const std::string& name, const std::string& meter, unsigned channel,
                           std::optional<uint16_t> level, std::optional<bool> overload = std::nullopt);
    RemoteResult ReleaseLevels(const std::string& name);

    // Moves a stepped bus clock; reply["microframe"] is the clock's reading afterwards.
    RemoteResult Advance(uint64_t microframes);

private:
    RemoteResult Fail(std::string error);
    bool Transfer(bool write, void* buffer, DWORD size, DWORD& moved, DWORD deadline, std::string& error);

    std::wstring path_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    DWORD replyTimeout_ = 30000;
    std::string pending_;
};

} // namespace vq::sim
