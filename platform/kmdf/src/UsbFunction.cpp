/*
 * Packs and unpacks the eight-byte USB setup packet, each 16-bit field little-endian. It also
 * gives UsbFunction default isochronous hooks for functions without isochronous endpoints:
 * submissions are accepted without a fault, every packet returns UsbdIsoNotAccessedByHw with 0
 * bytes, and completions are ignored.
 */
#include <vq/kmdf/UsbFunction.h>

#include <vq/kmdf/NtStatus.h>

namespace vq::kmdf
{

// Low byte first: wValue 0x0302 becomes the bytes 0x02, 0x03.
std::array<uint8_t, 8> SetupPacket::Bytes() const
{
    return {bmRequestType,
            bRequest,
            static_cast<uint8_t>(wValue & 0xFF),
            static_cast<uint8_t>(wValue >> 8),
            static_cast<uint8_t>(wIndex & 0xFF),
            static_cast<uint8_t>(wIndex >> 8),
            static_cast<uint8_t>(wLength & 0xFF),
            static_cast<uint8_t>(wLength >> 8)};
}

// Reads exactly eight bytes from the pointer; the caller must supply all eight.
SetupPacket SetupPacket::FromBytes(const uint8_t* bytes)
{
    SetupPacket setup;
    setup.bmRequestType = bytes[0];
    setup.bRequest = bytes[1];
    setup.wValue = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    setup.wIndex = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    setup.wLength = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    return setup;
}

std::optional<IsochronousFault> UsbFunction::IsochronousSubmitted(const IsochronousTransfer&)
{
    return std::nullopt;
}

IsochronousPacketResult UsbFunction::IsochronousPacket(uint8_t, uint64_t, uint8_t*, uint32_t)
{
    // A function without isochronous endpoints never answers: the host controller saw nothing.
    return {nt::UsbdIsoNotAccessedByHw, 0};
}

void UsbFunction::IsochronousCompleted(const IsochronousTransfer&, uint32_t, uint32_t, uint64_t) {}

} // namespace vq::kmdf
