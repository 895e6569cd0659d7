/*
 * Turns one line of JSON into an action on the Stack and returns one line of JSON.
 * RunControlCommand parses the line, takes a process-wide mutex so commands run one at a time, and
 * passes the object to Commands::Run, which dispatches on its "command" text through a fixed
 * table. Handlers read fields through Field, Text, Unsigned and Bytes, which throw Refusal with a
 * message naming the key; errors from the scenario parsers are caught and rewrapped as Refusal
 * with a prefix. Every exception becomes {"ok": false, "error": ...}, and a success gets "ok":
 * true added to the handler's object.
 */
#include <vq/kmdf/HostSync.h>
#include <vq/sim/StackControl.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include <vq/sim/Hex.h>
#include <vq/sim/RequestLog.h>

#include "ScenarioJson.h"

namespace vq::sim
{
namespace
{
using detail::json;

// A command that cannot run; its text becomes the reply's "error".
struct Refusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string Quote(const std::string& key)
{
    return "\"" + key + "\"";
}

// Only presence is checked; a JSON null counts as present and goes on to the caller's type check.
const json& Field(const json& command, const char* key)
{
    if (!command.contains(key))
        throw Refusal("missing " + Quote(key));
    return command.at(key);
}

std::string Text(const json& command, const char* key)
{
    const json& value = Field(command, key);
    if (!value.is_string())
        throw Refusal(Quote(key) + " must be a string");
    return value.get<std::string>();
}

using detail::Unsigned;

// An absent key yields `otherwise` (for "usbdStatus", 0); a present one, even null, goes to the
// detail parser and may throw.
uint64_t Unsigned(const json& command, const char* key, uint64_t most, uint64_t otherwise)
{
    return command.contains(key) ? Unsigned(command.at(key), key, most) : otherwise;
}

// A Refusal from Field passes through unchanged, so a missing key keeps its message; anything
// else, such as HexBytes's invalid_argument, gets the key as a prefix, e.g. "\"mask\": ...".
std::vector<uint8_t> Bytes(const json& command, const char* key)
{
    try
    {
        return detail::HexBytes(Field(command, key));
    }
    catch (const Refusal&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        throw Refusal(Quote(key) + ": " + failure.what());
    }
}

class Commands
{
public:
    explicit Commands(Stack& stack) : stack_(stack) {}

    json Run(const json& command)
    {
        // Built once on the first call; names must match exactly, including case, and each entry
        // is a member pointer invoked on this object.
        static const std::map<std::string, json (Commands::*)(const json&)> table = {
            {"ping", &Commands::Ping},
            {"load", &Commands::Load},
            {"plug", &Commands::Plug},
            {"unplug", &Commands::Unplug},
            {"replug", &Commands::Replug},
            {"remove", &Commands::Remove},
            {"reset", &Commands::Reset},
            {"list", &Commands::List},
            {"stateBlock", &Commands::StateBlock},
            {"setStateBlock", &Commands::SetStateBlock},
            {"setStateBytes", &Commands::SetStateBytes},
            {"requests", &Commands::Requests},
            {"clearRequests", &Commands::ClearRequests},
            {"fail", &Commands::Fail},
            {"clearFailures", &Commands::ClearFailures},
            {"bootloader", &Commands::BootloaderHolds},
            {"setBootloader", &Commands::SetBootloader},
            {"bootFault", &Commands::BootFault},
            {"clearBootFaults", &Commands::ClearBootFaults},
            {"levels", &Commands::Levels},
            {"setLevel", &Commands::SetLevel},
            {"clearLevels", &Commands::ClearLevels},
            {"advance", &Commands::Advance},
            {"clock", &Commands::Clock},
        };
        const std::string name = Text(command, "command");
        const auto found = table.find(name);
        if (found == table.end())
            throw Refusal("unknown command " + Quote(name));
        return (this->*found->second)(command);
    }

private:
    // A missing or non-string "name" is refused before the lookup, and an unknown one after it.
    Uac2Device& Named(const json& command)
    {
        const std::string name = Text(command, "name");
        Uac2Device* device = stack_.Find(name);
        if (device == nullptr)
            throw Refusal("no interface named " + Quote(name));
        return *device;
    }

    json Ping(const json&) { return json::object(); }

    // The scenario is dumped back to text so it takes the same path as a scenario file; a failure
    // after some interfaces were plugged leaves those plugged.
    json Load(const json& command)
    {
        std::string error;
        if (!stack_.LoadScenario(Field(command, "scenario").dump(), error))
            throw Refusal("scenario not loaded: " + error);
        return json::object();
    }

    // A Refusal from Field keeps its own text, while parse errors get the "interface not plugged"
    // prefix; the reply carries the bus path of the new interface.
    json Plug(const json& command)
    {
        Uac2Description description;
        try
        {
            description = detail::InterfaceFromJson(Field(command, "interface"));
        }
        catch (const Refusal&)
        {
            throw;
        }
        catch (const std::exception& failure)
        {
            throw Refusal(std::string("interface not plugged: ") + failure.what());
        }
        std::string error;
        Uac2Device* device = stack_.Plug(description, error);
        if (device == nullptr)
            throw Refusal("interface not plugged: " + error);
        return {{"name", description.name}, {"path", stack_.Path(*device)}};
    }

    // Named has already refused unknown names, so false from Unplug can only mean the interface is
    // unplugged.
    json Unplug(const json& command)
    {
        Uac2Device& device = Named(command);
        if (!stack_.Unplug(device.Description().name))
            throw Refusal(Quote(device.Description().name) + " is not plugged");
        return json::object();
    }

    json Replug(const json& command)
    {
        Uac2Device& device = Named(command);
        if (!stack_.Replug(device.Description().name))
            throw Refusal(Quote(device.Description().name) + " is plugged already");
        return {{"path", stack_.Path(device)}};
    }

    // Named refuses an unknown name first, so the result of Stack::Remove is not checked.
    json Remove(const json& command)
    {
        const std::string name = Named(command).Description().name;
        stack_.Remove(name);
        return json::object();
    }

    json Reset(const json&)
    {
        stack_.Reset();
        return json::object();
    }

    json List(const json&)
    {
        json interfaces = json::array();
        for (Uac2Device* device : stack_.Devices())
        {
            // The description is copied once, so every field in the entry comes from the same
            // read.
            const Uac2Description description = device->Description();
            interfaces.push_back({{"name", description.name},
                                  {"plugged", device->Plugged()},
                                  {"path", stack_.Path(*device)},
                                  {"productId", description.productId},
                                  {"serial", description.serial},
                                  {"enumerations", device->Enumerations()}});
        }
        return {{"interfaces", interfaces}};
    }

    json StateBlock(const json& command) { return {{"stateBlock", HexString(Named(command).StateBlock())}}; }

    json SetStateBlock(const json& command)
    {
        Uac2Device& device = Named(command);
        std::vector<uint8_t> block = Bytes(command, "stateBlock");
        // The reply of a control transfer can hold no more.
        if (block.size() > 0xFFFF)
            throw Refusal("\"stateBlock\" must hold at most 65535 bytes");
        device.SetStateBlock(std::move(block));
        return json::object();
    }

    // Writes "data" at "offset", keeping the block's bits where "mask" is 0; the mask defaults to
    // all 0xFF. For example, block byte 0xF0, data 0x0A and mask 0x0F give (0xF0 & 0xF0) | (0x0A &
    // 0x0F) = 0xFA.
    json SetStateBytes(const json& command)
    {
        Uac2Device& device = Named(command);
        const std::vector<uint8_t> data = Bytes(command, "data");
        if (data.empty())
            throw Refusal("\"data\" must hold at least one byte");
        const std::vector<uint8_t> mask =
            command.contains("mask") ? Bytes(command, "mask") : std::vector<uint8_t>(data.size(), 0xFF);
        if (mask.size() != data.size())
            throw Refusal("\"mask\" must hold as many bytes as \"data\"");
        // The offset is capped at 0xFFFF, so adding the data size to it cannot overflow.
        const uint64_t offset = Unsigned(Field(command, "offset"), "offset", 0xFFFF);
        device.ChangeStateBlock([&](std::vector<uint8_t>& block) {
            // The range is checked inside the callback because only there is the block's size
            // known, and before any byte is written: offset 10 with 4 bytes against a 12-byte
            // block gives 14 > 12, which is refused as bytes 10 to 13.
            if (offset + data.size() > block.size())
                throw Refusal("bytes " + std::to_string(offset) + " to " +
                              std::to_string(offset + data.size() - 1) + " lie outside the " +
                              std::to_string(block.size()) + "-byte state block");
            for (size_t i = 0; i < data.size(); ++i)
                block[offset + i] =
                    static_cast<uint8_t>((block[offset + i] & ~mask[i]) | (data[i] & mask[i]));
        });
        return json::object();
    }

    // Each record goes through ToJsonLine and back through json::parse, so the reply holds the
    // same objects as the log file lines.
    json Requests(const json& command)
    {
        json records = json::array();
        for (Uac2Device* device : Selected(command))
        {
            for (const ControlRecord& record : device->Log().Records())
                records.push_back(json::parse(RequestLog::ToJsonLine(device->Description().name, record)));
            // With "clear" true, each device's log is emptied right after its records are copied.
            if (command.value("clear", false))
                device->Log().Clear();
        }
        return {{"requests", records}};
    }

    json ClearRequests(const json& command)
    {
        for (Uac2Device* device : Selected(command))
            device->Log().Clear();
        return json::object();
    }

    // Match fields that are absent leave RequestMatch's defaults; "status" is required, while
    // "usbdStatus" defaults to 0.
    json Fail(const json& command)
    {
        Uac2Device& device = Named(command);
        RequestMatch match;
        if (command.contains("match"))
        {
            const json& fields = command.at("match");
            if (!fields.is_object())
                throw Refusal("\"match\" must be an object");
            if (fields.contains("bmRequestType"))
                match.bmRequestType =
                    static_cast<uint8_t>(Unsigned(fields.at("bmRequestType"), "bmRequestType", 0xFF));
            if (fields.contains("bRequest"))
                match.bRequest = static_cast<uint8_t>(Unsigned(fields.at("bRequest"), "bRequest", 0xFF));
            if (fields.contains("wValue"))
                match.wValue = static_cast<uint16_t>(Unsigned(fields.at("wValue"), "wValue", 0xFFFF));
            if (fields.contains("wIndex"))
                match.wIndex = static_cast<uint16_t>(Unsigned(fields.at("wIndex"), "wIndex", 0xFFFF));
        }
        const auto status = static_cast<uint32_t>(Unsigned(Field(command, "status"), "status", 0xFFFFFFFF));
        const auto usbdStatus = static_cast<uint32_t>(Unsigned(command, "usbdStatus", 0xFFFFFFFF, 0));
        int count = 1;
        if (command.contains("count"))
        {
            const json& value = command.at("count");
            // The bounds are checked on the 64-bit value before narrowing to int, so get<int>
            // never receives a value out of range; a missing "count" means one failure.
            if (!value.is_number_integer() || value.get<int64_t>() == 0 || value.get<int64_t>() < -1 ||
                value.get<int64_t>() > 1'000'000)
                throw Refusal("\"count\" must be -1 (until cleared) or from 1 to 1000000");
            count = value.get<int>();
        }
        device.InjectFailure(match, status, count, usbdStatus);
        return json::object();
    }

    json ClearFailures(const json& command)
    {
        Named(command).ClearFailures();
        return json::object();
    }

    // Modules are keyed by selector in decimal; image tags print as eight hex digits, e.g. 0x1A
    // becomes "0x0000001a"; image bytes appear in hex only when "data" is true, otherwise only
    // their count.
    json BootloaderHolds(const json& command)
    {
        Uac2Device& device = Named(command);
        const std::optional<BootloaderState> state = device.BootloaderHolds();
        if (!state)
            throw Refusal(Quote(device.Description().name) + " has no bootloader");
        json modules = json::object();
        for (const auto& [selector, module] : state->modules)
            modules[std::to_string(selector)] = detail::ModuleInfoJson(module);
        json images = json::array();
        for (const auto& [tag, bytes] : state->images)
        {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(tag));
            json image = {{"tag", text}, {"bytes", bytes.size()}};
            if (command.value("data", false))
                image["data"] = HexString(bytes);
            images.push_back(image);
        }
        return {{"firmware", detail::FirmwareHeaderJson(state->firmware)},
                {"modules", modules},
                {"images", images}};
    }

    // Every field is parsed before ChangeBootloader runs, so a bad value changes nothing. The
    // firmware is applied first, then the modules in ascending selector order, where a null entry
    // removes that selector.
    json SetBootloader(const json& command)
    {
        Uac2Device& device = Named(command);
        std::optional<FirmwareHeader> firmware;
        std::map<uint32_t, std::optional<ModuleInfo>> modules;
        try
        {
            if (command.contains("firmware"))
                firmware = detail::FirmwareHeaderFromJson(command.at("firmware"));
            if (command.contains("modules"))
                for (const auto& [selector, module] : command.at("modules").items())
                    modules[static_cast<uint32_t>(Unsigned(json(selector), "selector", 0xFFFFFF))] =
                        module.is_null() ? std::nullopt : std::optional(detail::ModuleInfoFromJson(module));
        }
        catch (const Refusal&)
        {
            throw;
        }
        catch (const std::exception& failure)
        {
            throw Refusal(std::string("bootloader not changed: ") + failure.what());
        }
        const bool changed = device.ChangeBootloader([&](Bootloader& bootloader) {
            if (firmware)
                bootloader.SetFirmware(*firmware);
            for (const auto& [selector, module] : modules)
                if (module)
                    bootloader.SetModule(selector, *module);
                else
                    bootloader.RemoveModule(selector);
        });
        if (!changed)
            throw Refusal(Quote(device.Description().name) + " has no bootloader");
        return json::object();
    }

    // The whole command object is parsed, so the fault's fields sit beside "command" and "name";
    // every parse error is wrapped, including a Refusal.
    json BootFault(const json& command)
    {
        Uac2Device& device = Named(command);
        vq::sim::BootFault fault;
        try
        {
            fault = detail::BootFaultFromJson(command);
        }
        catch (const std::exception& failure)
        {
            throw Refusal(std::string("no fault added: ") + failure.what());
        }
        if (!device.ChangeBootloader([&](Bootloader& bootloader) { bootloader.AddFault(fault); }))
            throw Refusal(Quote(device.Description().name) + " has no bootloader");
        return json::object();
    }

    json ClearBootFaults(const json& command)
    {
        Uac2Device& device = Named(command);
        if (!device.ChangeBootloader([](Bootloader& bootloader) { bootloader.ClearFaults(); }))
            throw Refusal(Quote(device.Description().name) + " has no bootloader");
        return json::object();
    }

    // The device's current motion is the base, so absent fields keep their values; the reply
    // echoes the resulting motion.
    json Levels(const json& command)
    {
        Uac2Device& device = Named(command);
        LevelMotion motion;
        try
        {
            motion = detail::LevelMotionFromJson(command, device.Motion());
        }
        catch (const std::exception& failure)
        {
            throw Refusal(std::string("levels not changed: ") + failure.what());
        }
        device.SetLevelMotion(motion);
        return detail::LevelMotionJson(motion);
    }

    // As with BootFault, the held meter's fields come from the command object itself.
    json SetLevel(const json& command)
    {
        Uac2Device& device = Named(command);
        detail::HeldLevel held;
        try
        {
            held = detail::HeldLevelFromJson(command);
        }
        catch (const std::exception& failure)
        {
            throw Refusal(std::string("level not held: ") + failure.what());
        }
        device.HoldLevel(held.meter, held.channel, held.held);
        return json::object();
    }

    json ClearLevels(const json& command)
    {
        Named(command).ReleaseLevels();
        return json::object();
    }

    // Only a stepped clock can be advanced; the reply gives the microframe reached.
    json Advance(const json& command)
    {
        auto& clock = stack_.Bus().Clock();
        if (clock.GetMode() != kmdf::BusClock::Mode::Stepped)
            throw Refusal("the clock runs in real time");
        // About two minutes of bus time at most per command, so that one command cannot stall the pipe.
        clock.Advance(Unsigned(Field(command, "microframes"), "microframes", 1'000'000));
        return {{"microframe", clock.Microframe()}};
    }

    json Clock(const json&)
    {
        auto& clock = stack_.Bus().Clock();
        return {{"microframe", clock.Microframe()},
                {"mode", clock.GetMode() == kmdf::BusClock::Mode::Stepped ? "stepped" : "realtime"}};
    }

    // The interface that "name" names, or every interface when the command names none.
    std::vector<Uac2Device*> Selected(const json& command)
    {
        if (command.contains("name"))
            return {&Named(command)};
        return stack_.Devices();
    }

    Stack& stack_;
};

} // namespace

// The static mutex is shared by every caller, so commands from any connection run in turn; parsing
// and the object check happen before it is taken. A parse error gets a fixed text, and other
// errors pass on their what().
std::string RunControlCommand(Stack& stack, const std::string& line)
{
    static vq::kmdf::host::Mutex turns;
    json reply;
    try
    {
        const json command = json::parse(line);
        if (!command.is_object())
            throw Refusal("a command is a JSON object");
        std::lock_guard lock(turns);
        reply = Commands(stack).Run(command);
        reply["ok"] = true;
    }
    catch (const json::parse_error&)
    {
        reply = {{"ok", false}, {"error", "not a JSON object"}};
    }
    catch (const std::exception& failure)
    {
        reply = {{"ok", false}, {"error", failure.what()}};
    }
    // Compact output keeps the reply on one line, and the replace handler substitutes invalid
    // UTF-8 in names or messages instead of throwing.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace vq::sim
