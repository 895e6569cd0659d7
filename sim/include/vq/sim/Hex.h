#pragma once
// Bytes as the scenario files, the request log and the control protocol write them: two lowercase hex
// digits a byte, and the other way round.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sim
{

std::string HexString(const uint8_t* bytes, size_t count);
std::string HexString(const std::vector<uint8_t>& bytes);

// Two digits a byte, either case; blanks, ':' and '-' between bytes are skipped. Throws
// std::invalid_argument for any other character or an odd number of digits.
std::vector<uint8_t> ParseHex(std::string_view text);

} // namespace vq::sim
