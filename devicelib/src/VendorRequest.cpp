/*
 * Builds vendor request messages in a fixed byte buffer: a header copied from a
 * Halvex::VendorRequest struct, plus an optional one-byte or two-byte payload placed at
 * HeaderSize. size records how many leading bytes make up the message, so the same buffer serves a
 * bare header, a byte request or a word request.
 */
#include <devicelib/VendorRequest.h>

#include <devicelib/ByteOrder.h>

#include <cstring>

#include <halvex/Bootloader.h>

VendorRequest::VendorRequest(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, uint32_t size)
    : size(size)
{
    const Halvex::VendorRequest header = {static_cast<uint8_t>(request), value, index};
    // The header is copied in its struct layout, which is why payloads are placed at HeaderSize.
    std::memcpy(bytes.data(), &header, sizeof header);
}

VendorRequest VendorRequest::Header(Halvex::VendorRequestCode request, uint16_t value, uint16_t index)
{
    return VendorRequest(request, value, index, HeaderSize);
}

VendorRequest VendorRequest::WithByte(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                                      uint8_t data)
{
    VendorRequest message(request, value, index, HeaderSize + 1);
    message.bytes[HeaderSize] = data;
    return message;
}

VendorRequest VendorRequest::WithWord(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                                      uint16_t data)
{
    VendorRequest message(request, value, index, HeaderSize + 2);
    Vorq::StoreU16(&message.bytes[HeaderSize], data);
    return message;
}

VendorRequest IdentityRequest()
{
    // The identity word is split into the request's value and index fields, and the request has no
    // payload.
    return VendorRequest::Header(Halvex::VendorRequestCode::Boot, Halvex::BootValue(Halvex::BootIdentityWord),
                                 Halvex::BootIndex(Halvex::BootIdentityWord));
}
