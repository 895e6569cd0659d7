#pragma once
// The pieces of the scenario format that the stack's control commands share with the scenario file:
// hex byte strings and one interface's description.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include <vq/sim/Uac2Description.h>

namespace vq::sim::detail
{
using nlohmann::json;

// "0a 1b-2c:3d" and the like; throws std::invalid_argument for anything else.
std::vector<uint8_t> HexBytes(const json& value);

// One interface object of a scenario: its preset and the fields it overrides; throws on bad values.
Uac2Description InterfaceFromJson(const json& object);

// A whole number given as a JSON number or as a "0x..." string, within [0, most]; throws
// std::invalid_argument naming `key` otherwise.
uint64_t Unsigned(const json& value, const std::string& key, uint64_t most);

// The bootloader's records and faults: objects of named fields, or (records) their bytes in hex.
FirmwareHeader FirmwareHeaderFromJson(const json& value);
ModuleInfo ModuleInfoFromJson(const json& value);
BootFault BootFaultFromJson(const json& value);
// A "bootloader" object of an interface: its firmware and modules replace those of `base`, its faults
// join them.
BootloaderDescription BootloaderFromJson(const json& value, BootloaderDescription base);
json FirmwareHeaderJson(const FirmwareHeader& header);

// A "levels" object's motion fields ("shape", "period", "floor", "overloadAbove") over `base`.
LevelMotion LevelMotionFromJson(const json& value, LevelMotion base);
json LevelMotionJson(const LevelMotion& motion);
// One held meter: {"meter", "channel", "level", "overload"}; a level or overload that is null (or
// absent) is not held.
struct HeldLevel
{
    Meter meter;
    unsigned channel;
    FixedLevel held;
};
HeldLevel HeldLevelFromJson(const json& value);
json ModuleInfoJson(const ModuleInfo& module);

} // namespace vq::sim::detail
