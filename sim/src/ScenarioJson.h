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

} // namespace vq::sim::detail
