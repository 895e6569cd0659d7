#pragma once
// Little-endian field access for the records the interface and the kernel driver exchange. Every
// record is packed, so fields are read byte by byte rather than through casts to wider types.
#include <cstdint>

namespace Vorq
{

inline uint16_t LoadU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline int16_t LoadI16(const uint8_t* bytes)
{
    return static_cast<int16_t>(LoadU16(bytes));
}

inline uint32_t LoadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void StoreU16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreU32(uint8_t* bytes, uint32_t value)
{
    StoreU16(bytes, static_cast<uint16_t>(value));
    StoreU16(bytes + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace Vorq
