#include <devicelib/VendorRequest.h>

#include <devicelib/ByteOrder.h>

#include <cstring>

VendorRequest::VendorRequest(VendorRequestCode request, uint16_t value, uint16_t index, uint32_t size)
    : size(size)
{
    const Halvex::VendorRequest header = {static_cast<uint8_t>(request), value, index};
    std::memcpy(bytes.data(), &header, sizeof header);
}

VendorRequest VendorRequest::Header(VendorRequestCode request, uint16_t value, uint16_t index)
{
    return VendorRequest(request, value, index, HeaderSize);
}

VendorRequest VendorRequest::WithByte(VendorRequestCode request, uint16_t value, uint16_t index, uint8_t data)
{
    VendorRequest message(request, value, index, HeaderSize + 1);
    message.bytes[HeaderSize] = data;
    return message;
}

VendorRequest VendorRequest::WithWord(VendorRequestCode request, uint16_t value, uint16_t index,
                                      uint16_t data)
{
    VendorRequest message(request, value, index, HeaderSize + 2);
    Vorq::StoreU16(&message.bytes[HeaderSize], data);
    return message;
}

VendorRequest IdentityRequest()
{
    return VendorRequest::Header(VendorRequestCode::Boot, 0x0031, 0x0040);
}

uint16_t RouteWideIndex(uint32_t record)
{
    return static_cast<uint16_t>(0xFF00 | (record & 0xFF));
}

uint16_t SourceIndex(uint8_t slot, uint32_t record)
{
    return static_cast<uint16_t>((slot << 8) | (record & 0xFF));
}

uint16_t SourcePairIndex(uint8_t firstSlot, uint32_t record)
{
    return static_cast<uint16_t>(((firstSlot >> 1) << 8) | (record & 0xFF));
}
