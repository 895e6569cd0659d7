#pragma once
// What the tests of the simulated interfaces' users compare with the stack's request log: a vendor OUT
// request as the device access library sends it, and a logged request as one line (header only).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <halvex/VendorRequestCodes.h>
#include <vq/sim/Hex.h>

namespace sim_test
{

// A logged request as one line: the setup bytes and the data stage in the log's hex, "setup|data".
inline std::string RequestLine(const std::array<uint8_t, 8>& setup, const std::vector<uint8_t>& data)
{
    return vq::sim::HexString(setup.data(), setup.size()) + "|" + vq::sim::HexString(data);
}

// A vendor OUT request to the interface: its 8 setup bytes and its data stage.
struct VendorWrite
{
    std::array<uint8_t, 8> setup{};
    std::vector<uint8_t> data;

    std::string SetupHex() const { return vq::sim::HexString(setup.data(), setup.size()); }
    std::string DataHex() const { return vq::sim::HexString(data); }
    std::string Line() const { return RequestLine(setup, data); }
    // The setup bytes, then the data stage, as the request travels.
    std::vector<uint8_t> Wire() const
    {
        std::vector<uint8_t> wire(setup.begin(), setup.end());
        wire.insert(wire.end(), data.begin(), data.end());
        return wire;
    }
};

// The vendor OUT request {request, value, index} with this data stage (its length in wLength).
inline VendorWrite VendorOut(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                             std::vector<uint8_t> data)
{
    const std::array<uint8_t, 8> setup = {0x41,
                                          static_cast<uint8_t>(request),
                                          static_cast<uint8_t>(value),
                                          static_cast<uint8_t>(value >> 8),
                                          static_cast<uint8_t>(index),
                                          static_cast<uint8_t>(index >> 8),
                                          static_cast<uint8_t>(data.size()),
                                          static_cast<uint8_t>(data.size() >> 8)};
    return {setup, std::move(data)};
}

} // namespace sim_test
