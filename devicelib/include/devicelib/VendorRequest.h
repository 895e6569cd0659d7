#pragma once
// The vendor control requests that carry every setting of an interface: one packed little-endian
// message {u8 request, u16 value, u16 index, data} for IOCTL_VENDOR_WRITE, or its 5-byte header alone
// for IOCTL_VENDOR_READ. The value selects the parameter; the index the channel, pair or route.
#include <array>
#include <cstdint>

#include <halvex/ControlRecords.h>
#include <halvex/VendorRequestCodes.h>

class VendorRequest
{
public:
    static constexpr uint32_t HeaderSize = sizeof(Halvex::VendorRequest);
    static constexpr uint32_t MaxSize = 7;

    // 5 bytes: a request without data stage (or the header of a vendor read).
    static VendorRequest Header(Halvex::VendorRequestCode request, uint16_t value, uint16_t index);
    // 6 bytes: one data byte.
    static VendorRequest WithByte(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                                  uint8_t data);
    // 7 bytes: a 16-bit datum, little-endian.
    static VendorRequest WithWord(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                                  uint16_t data);

    const uint8_t* Data() const { return bytes.data(); }
    uint32_t Size() const { return size; }

private:
    VendorRequest(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, uint32_t size);

    std::array<uint8_t, MaxSize> bytes{};
    uint32_t size;
};

// The identity query: vendor IN {request 0, value 0x0031, index 0x0040} with an 8-byte reply.
VendorRequest IdentityRequest();
