/*
 * Turns JSON scenario text, parsed with nlohmann::json, into a Scenario made of a clock mode,
 * named numeric parameters and a list of interface descriptions. Each interface starts from a
 * named preset, and every key present overwrites one field while absent keys keep the preset's
 * value. The nested readers for bootloader data, level motion and held levels follow the same
 * merge-onto-base pattern. Bad values throw std::invalid_argument with a message naming the key,
 * and ParseScenario catches it and hands back the text. Whole numbers go through Unsigned, which
 * takes JSON numbers or numeric strings.
 */
#include <vq/sim/Scenario.h>

#include <algorithm>
#include <cstring>

#include <vq/sim/Hex.h>
#include <vq/sim/InterfaceState.h>

#include "ScenarioJson.h"

namespace vq::sim
{
using nlohmann::json;

namespace detail
{
// The value must be a JSON string; the library's get throws a type error for anything else.
std::vector<uint8_t> HexBytes(const json& value)
{
    return ParseHex(value.get<std::string>());
}

// Accepts an unsigned JSON number or a string that std::stoull parses entirely with base 0. For
// example, "0x10" gives 16, "010" gives 8 and "16" gives 16. Any other kind of value, or anything
// above most, throws with the range message.
uint64_t Unsigned(const json& value, const std::string& key, uint64_t most)
{
    const std::string range = "\"" + key + "\" must be a whole number from 0 to " + std::to_string(most);
    uint64_t number = 0;
    // Negative integers and floating-point numbers fail this test and fall through to the error
    // branch.
    if (value.is_number_unsigned())
        number = value.get<uint64_t>();
    else if (value.is_string())
    {
        const std::string text = value.get<std::string>();
        size_t used = 0;
        try
        {
            number = std::stoull(text, &used, 0);
        }
        catch (const std::exception&)
        {
            throw std::invalid_argument(range);
        }
        // The used count rejects trailing text such as "12abc". The minus check matters because
        // stoull would otherwise turn "-1" into a huge positive value.
        if (used != text.size() || text.empty() || text[0] == '-')
            throw std::invalid_argument(range);
    }
    else
        throw std::invalid_argument(range);
    // The upper bound applies to both the numeric and the string path.
    if (number > most)
        throw std::invalid_argument(range);
    return number;
}

namespace
{
// Copies exactly sizeof(Record) bytes, in the record's in-memory order. Any other length throws,
// naming the expected count.
template <typename Record> Record RecordFromHex(const json& value, const char* what)
{
    const std::vector<uint8_t> bytes = HexBytes(value);
    if (bytes.size() != sizeof(Record))
        throw std::invalid_argument(std::string(what) + " must hold " + std::to_string(sizeof(Record)) +
                                    " bytes");
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Writes only the keys present, so the rest of the header keeps its current value. The name area
// is zeroed before the copy, so a shorter name is padded with zeros; a name of exactly NameSize
// bytes has no terminator.
void HeaderFields(const json& value, FirmwareHeader& header)
{
    if (value.contains("name"))
    {
        const std::string name = value.at("name").get<std::string>();
        if (name.size() > FirmwareHeader::NameSize)
            throw std::invalid_argument("a firmware name holds at most 30 bytes");
        std::memset(header.name, 0, sizeof header.name);
        std::memcpy(header.name, name.data(), name.size());
    }
    if (value.contains("boardId"))
        header.boardId = static_cast<uint16_t>(Unsigned(value.at("boardId"), "boardId", 0xFFFF));
    if (value.contains("timestamp"))
        header.timestamp = Unsigned(value.at("timestamp"), "timestamp", ~uint64_t{0});
    if (value.contains("versionMajor"))
        header.versionMajor =
            static_cast<uint16_t>(Unsigned(value.at("versionMajor"), "versionMajor", 0xFFFF));
    if (value.contains("versionMinor"))
        header.versionMinor =
            static_cast<uint16_t>(Unsigned(value.at("versionMinor"), "versionMinor", 0xFFFF));
    if (value.contains("imageCount"))
        header.imageCount = static_cast<uint32_t>(Unsigned(value.at("imageCount"), "imageCount", 0xFFFFFFFF));
}
} // namespace

// A string is taken as the raw header bytes in hex. An object sets its listed fields on a zeroed
// header.
FirmwareHeader FirmwareHeaderFromJson(const json& value)
{
    if (value.is_string())
        return RecordFromHex<FirmwareHeader>(value, "a firmware header");
    FirmwareHeader header = {};
    HeaderFields(value, header);
    return header;
}

// Works like the header reader. In object form, "reserved" must hex-decode to exactly the size of
// the reserved field.
ModuleInfo ModuleInfoFromJson(const json& value)
{
    if (value.is_string())
        return RecordFromHex<ModuleInfo>(value, "a module's information");
    ModuleInfo module = {};
    HeaderFields(value, module.header);
    if (value.contains("reserved"))
    {
        const std::vector<uint8_t> reserved = HexBytes(value.at("reserved"));
        if (reserved.size() != sizeof module.reserved)
            throw std::invalid_argument("\"reserved\" must hold 8 bytes");
        std::memcpy(module.reserved, reserved.data(), sizeof module.reserved);
    }
    return module;
}

// "step" is required and must name a known bootloader step. The mode defaults to "refuse"; "fail"
// presets the failure statuses. An explicit "status" or "usbdStatus" then overrides its part, so
// "fail" with only "status" keeps FailureUsbdStatus.
BootFault BootFaultFromJson(const json& value)
{
    BootFault fault;
    if (!value.contains("step"))
        throw std::invalid_argument("missing \"step\"");
    const std::string step = value.at("step").get<std::string>();
    const auto named = BootStepNamed(step);
    if (!named)
        throw std::invalid_argument("no bootloader step \"" + step + "\"");
    fault.step = *named;
    const std::string mode = value.value("mode", std::string("refuse"));
    if (mode == "fail")
    {
        fault.status = BootFault::FailureStatus;
        fault.usbdStatus = BootFault::FailureUsbdStatus;
    }
    else if (mode != "refuse")
        throw std::invalid_argument("a fault's \"mode\" is \"refuse\" or \"fail\"");
    if (value.contains("status"))
        fault.status = static_cast<uint32_t>(Unsigned(value.at("status"), "status", 0xFFFFFFFF));
    if (value.contains("usbdStatus"))
        fault.usbdStatus = static_cast<uint32_t>(Unsigned(value.at("usbdStatus"), "usbdStatus", 0xFFFFFFFF));
    if (value.contains("skip"))
        fault.skip = static_cast<int>(Unsigned(value.at("skip"), "skip", 1'000'000));
    if (value.contains("count"))
    {
        const json& count = value.at("count");
        // Accepts only integers -1 or 1 to 1000000. Zero and floating-point values are rejected.
        if (!count.is_number_integer() || count.get<int64_t>() < -1 || count.get<int64_t>() == 0 ||
            count.get<int64_t>() > 1'000'000)
            throw std::invalid_argument("\"count\" must be -1 (until cleared) or from 1 to 1000000");
        fault.count = count.get<int>();
    }
    return fault;
}

// base arrives by value and is returned merged. A module entry replaces any module already at that
// selector, and faults are appended after the base's own faults.
BootloaderDescription BootloaderFromJson(const json& value, BootloaderDescription base)
{
    if (value.contains("firmware"))
        base.firmware = FirmwareHeaderFromJson(value.at("firmware"));
    if (value.contains("modules"))
        for (const auto& [selector, module] : value.at("modules").items())
            base.modules[static_cast<uint32_t>(Unsigned(json(selector), "selector", 0xFFFFFF))] =
                ModuleInfoFromJson(module);
    if (value.contains("faults"))
        for (const json& fault : value.at("faults"))
            base.faults.push_back(BootFaultFromJson(fault));
    return base;
}

namespace
{
// Serves both directions: name to shape when reading, and shape to name when writing JSON.
constexpr std::pair<LevelMotion::Shape, const char*> Shapes[] = {
    {LevelMotion::Shape::Off, "off"}, {LevelMotion::Shape::Sine, "sine"}, {LevelMotion::Shape::Ramp, "ramp"}};

// Accepts any JSON number from -96 to 0 inclusive. Integers and fractions both pass.
double Decibels(const json& value, const char* key)
{
    if (!value.is_number() || value.get<double>() < -96 || value.get<double>() > 0)
        throw std::invalid_argument("\"" + std::string(key) + "\" must be a level from -96 to 0 dB");
    return value.get<double>();
}
} // namespace

// Merges the present keys onto base. The value must be an object, and an unknown shape name
// throws.
LevelMotion LevelMotionFromJson(const json& value, LevelMotion base)
{
    if (!value.is_object())
        throw std::invalid_argument("\"levels\" must be an object");
    if (value.contains("shape"))
    {
        const std::string shape = value.at("shape").get<std::string>();
        const auto found = std::find_if(std::begin(Shapes), std::end(Shapes),
                                        [&](const auto& known) { return shape == known.second; });
        if (found == std::end(Shapes))
            throw std::invalid_argument("a level \"shape\" is \"off\", \"sine\" or \"ramp\"");
        base.shape = found->first;
    }
    if (value.contains("period"))
    {
        // Unsigned caps the period at 3600000 ms, one hour, and the next check rejects 0. Together
        // they keep MovingDb's period at one microframe or more.
        base.periodMs = static_cast<uint32_t>(Unsigned(value.at("period"), "period", 3'600'000));
        if (base.periodMs == 0)
            throw std::invalid_argument("\"period\" must be a whole number from 1 to 3600000");
    }
    if (value.contains("floor"))
        base.floorDb = Decibels(value.at("floor"), "floor");
    if (value.contains("overloadAbove"))
        base.overloadDb = Decibels(value.at("overloadAbove"), "overloadAbove");
    return base;
}

// Writes the same four keys that LevelMotionFromJson reads, so its output can be read back.
json LevelMotionJson(const LevelMotion& motion)
{
    const auto shape = std::find_if(std::begin(Shapes), std::end(Shapes),
                                    [&](const auto& known) { return motion.shape == known.first; });
    return {{"shape", shape->second},
            {"period", motion.periodMs},
            {"floor", motion.floorDb},
            {"overloadAbove", motion.overloadDb}};
}

// Both "meter" and "channel" are required. The channel must lie from 0 to the meter's channel
// count minus one, for example 0 or 1 for "headphone".
HeldLevel HeldLevelFromJson(const json& value)
{
    if (!value.contains("meter"))
        throw std::invalid_argument("missing \"meter\"");
    const std::string name = value.at("meter").get<std::string>();
    const auto meter = MeterNamed(name);
    if (!meter)
        throw std::invalid_argument("no meter \"" + name + "\"");
    if (!value.contains("channel"))
        throw std::invalid_argument("missing \"channel\"");
    HeldLevel held{*meter,
                   static_cast<unsigned>(Unsigned(value.at("channel"), "channel", MeterChannels(*meter) - 1)),
                   {}};
    // A missing or null "level" or "overload" leaves that part unheld, so WriteLevels shows the
    // moving value there.
    if (value.contains("level") && !value.at("level").is_null())
        held.held.level = static_cast<uint16_t>(Unsigned(value.at("level"), "level", 0xFFFF));
    if (value.contains("overload") && !value.at("overload").is_null())
    {
        if (!value.at("overload").is_boolean())
            throw std::invalid_argument("\"overload\" must be true, false or null");
        held.held.overload = value.at("overload").get<bool>();
    }
    return held;
}

// Writes the decoded fields next to the raw struct bytes in hex, so either form can be fed back to
// FirmwareHeaderFromJson.
json FirmwareHeaderJson(const FirmwareHeader& header)
{
    return {{"name", FirmwareName(header)},
            {"boardId", header.boardId},
            {"timestamp", header.timestamp},
            {"versionMajor", header.versionMajor},
            {"versionMinor", header.versionMinor},
            {"imageCount", header.imageCount},
            {"hex", HexString(reinterpret_cast<const uint8_t*>(&header), sizeof header)}};
}

json ModuleInfoJson(const ModuleInfo& module)
{
    json value = FirmwareHeaderJson(module.header);
    value["reserved"] = HexString(module.reserved, sizeof module.reserved);
    // Replaces the header-only hex with the whole module's bytes, reserved area included.
    value["hex"] = HexString(reinterpret_cast<const uint8_t*>(&module), sizeof module);
    return value;
}
} // namespace detail

namespace
{
using detail::HexBytes;

// Requires the hex to decode to exactly N bytes.
template <size_t N> std::array<uint8_t, N> FixedBytes(const json& value, const char* name)
{
    auto bytes = HexBytes(value);
    if (bytes.size() != N)
        throw std::invalid_argument(std::string(name) + " must hold " + std::to_string(N) + " bytes");
    std::array<uint8_t, N> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

// An absent key leaves the field untouched. A present key of the wrong type makes get throw, which
// ParseScenario reports.
template <typename T> void Take(const json& object, const char* name, T& field)
{
    if (object.contains(name))
        field = object.at(name).get<T>();
}

template <typename T> void TakeOptional(const json& object, const char* name, std::optional<T>& field)
{
    if (object.contains(name))
        field = object.at(name).get<T>();
}

// Expects an array of triples such as [[48000, 48000, 0]]. Any element that is not a three-item
// array throws.
std::vector<RateSubrange> Ranges(const json& value)
{
    std::vector<RateSubrange> ranges;
    for (const auto& triple : value)
    {
        if (!triple.is_array() || triple.size() != 3)
            throw std::invalid_argument("each rate is [min, max, res]");
        ranges.push_back({triple[0].get<uint32_t>(), triple[1].get<uint32_t>(), triple[2].get<uint32_t>()});
    }
    return ranges;
}

// Overwrites only the quirks named in the object, and the preset's quirks keep the rest.
void ApplyQuirks(const json& object, DescriptorQuirks& q)
{
    Take(object, "controlProtocol", q.controlProtocol);
    Take(object, "streamingProtocol", q.streamingProtocol);
    Take(object, "audioFunction", q.audioFunction);
    Take(object, "clockSelector", q.clockSelector);
    Take(object, "captureSide", q.captureSide);
    Take(object, "playbackSide", q.playbackSide);
    Take(object, "captureEndpoint", q.captureEndpoint);
    Take(object, "playbackEndpoint", q.playbackEndpoint);
    Take(object, "captureFormat", q.captureFormat);
    Take(object, "playbackFormat", q.playbackFormat);
    Take(object, "feedbackEndpointFirst", q.feedbackEndpointFirst);
    Take(object, "bInterval", q.bInterval);
    TakeOptional(object, "captureMaxPacket", q.captureMaxPacket);
    TakeOptional(object, "playbackMaxPacket", q.playbackMaxPacket);
    Take(object, "extraCaptureInputTerminals", q.extraCaptureInputTerminals);
    TakeOptional(object, "playbackTerminalLink", q.playbackTerminalLink);
    TakeOptional(object, "controlTotalLength", q.controlTotalLength);
    TakeOptional(object, "zeroLengthDescriptorAt", q.zeroLengthDescriptorAt);
    TakeOptional(object, "truncateTo", q.truncateTo);
    if (object.contains("rawConfiguration"))
        q.rawConfiguration = HexBytes(object.at("rawConfiguration"));
}

// The model code that an identity follows: that of a family product id, else the one the preset's
// identity already names (a bootloader reports the model it belongs to).
uint16_t IdentityModel(const Uac2Description& d)
{
    // A product id from 0x0101 to 0x0108 yields its low byte. For example, 0x0105 gives 5.
    if (d.productId >= 0x0101 && d.productId <= 0x0108)
        return d.productId & 0xFF;
    // Otherwise the model comes from identity bytes 3 and 4, low byte first.
    return static_cast<uint16_t>(d.identity[3] | d.identity[4] << 8);
}

} // namespace

// Starts from the "nimbra2" preset unless "preset" names another. The order of the steps below
// matters where one field is built from another.
Uac2Description detail::InterfaceFromJson(const json& object)
{
    Uac2Description d = Preset(object.value("preset", std::string("nimbra2")));
    Take(object, "name", d.name);
    Take(object, "vendorId", d.vendorId);
    Take(object, "productId", d.productId);
    Take(object, "bcdDevice", d.bcdDevice);
    Take(object, "manufacturer", d.manufacturer);
    Take(object, "product", d.product);
    Take(object, "serial", d.serial);
    Take(object, "captureChannels", d.captureChannels);
    Take(object, "playbackChannels", d.playbackChannels);
    Take(object, "captureChannelNames", d.captureChannelNames);
    Take(object, "playbackChannelNames", d.playbackChannelNames);
    Take(object, "firstChannelNameIndex", d.firstChannelNameIndex);
    Take(object, "subslotSize", d.subslotSize);
    Take(object, "bitResolution", d.bitResolution);
    Take(object, "clockSourceId", d.clockSourceId);
    Take(object, "clockSelectorId", d.clockSelectorId);
    Take(object, "clockSelectorInputs", d.clockSelectorInputs);
    if (object.contains("rates"))
        d.rates = Ranges(object.at("rates"));
    if (object.contains("rangeBlock"))
        d.rangeBlock = HexBytes(object.at("rangeBlock"));
    Take(object, "sampleRate", d.sampleRate);
    if (object.contains("stateBlock"))
        d.stateBlock = HexBytes(object.at("stateBlock"));
    Take(object, "adatPorts", d.adatPorts);
    // Applied after "stateBlock", so it edits the block given here rather than the preset's block
    // that "stateBlock" would replace.
    if (object.contains("adatChannels"))
        SetAdatChannels(d.stateBlock, object.at("adatChannels").get<uint8_t>());
    // An explicit identity wins. Otherwise the identity is rebuilt only when "serial" or
    // "productId" changed, using the values just taken above.
    if (object.contains("identity"))
        d.identity = FixedBytes<8>(object.at("identity"), "identity");
    else if (object.contains("serial") || object.contains("productId"))
        d.identity = IdentityReply(d.serial, IdentityModel(d));
    Take(object, "clockPpm", d.clockPpm);
    Take(object, "loopback", d.loopback);
    Take(object, "loopbackDelay", d.loopbackDelay);
    if (object.contains("measuredRate"))
        d.measuredRate = FixedBytes<8>(object.at("measuredRate"), "measuredRate");
    if (object.contains("levels"))
    {
        const json& levels = object.at("levels");
        // Merges onto the preset's motion. A later "hold" entry for the same meter and channel
        // replaces an earlier one.
        d.levels = detail::LevelMotionFromJson(levels, d.levels);
        if (levels.contains("hold"))
            for (const json& meter : levels.at("hold"))
            {
                const detail::HeldLevel held = detail::HeldLevelFromJson(meter);
                d.fixedLevels[{held.meter, held.channel}] = held.held;
            }
    }
    if (object.contains("bootloader"))
        d.bootloader = detail::BootloaderFromJson(object.at("bootloader"),
                                                  d.bootloader.value_or(BootloaderDescription{}));
    if (object.contains("quirks"))
        ApplyQuirks(object.at("quirks"), d.quirks);
    return d;
}

// Builds into a local Scenario and assigns it only after everything has parsed, so on an error the
// caller's scenario is left as it was and only the error text is set.
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error)
{
    try
    {
        json document = json::parse(text);
        Scenario parsed;
        // The clock mode defaults to "stepped"; only "realtime" changes it, and any other text
        // throws.
        std::string clock = document.value("clock", std::string("stepped"));
        if (clock == "realtime")
            parsed.clock = kmdf::BusClock::Mode::RealTime;
        else if (clock != "stepped")
            throw std::invalid_argument("clock is \"stepped\" or \"realtime\"");
        if (document.contains("parameters"))
            for (const auto& [name, value] : document.at("parameters").items())
                parsed.parameters[name] = value.get<uint32_t>();
        if (document.contains("interfaces"))
            for (const auto& object : document.at("interfaces"))
                parsed.interfaces.push_back(detail::InterfaceFromJson(object));
        scenario = std::move(parsed);
        return true;
    }
    catch (const std::exception& failure)
    {
        // Catches JSON syntax errors, type errors from get and the validation messages above
        // alike, and returns what() as the error text.
        error = failure.what();
        return false;
    }
}

} // namespace vq::sim
