/*
 * Builds the bootloader's vendor request messages: a header holding the request code and a 32-bit
 * setup word, followed for some requests by raw header, descriptor or block bytes copied in their
 * memory layout.
 */
#include "BootRequest.h"

#include <devicelib/ByteOrder.h>
#include <devicelib/VendorRequest.h>

uint32_t BlockCount(const ImageDescriptor& descriptor)
{
    // Sizes count 4-byte words. Widening to 64 bits keeps 4 × size from overflowing, and the
    // division rounds up, so size 0 gives 0 blocks and one byte past a whole block gives 2.
    const uint64_t bytes = uint64_t{descriptor.size} * 4;
    return static_cast<uint32_t>((bytes + Halvex::BootBlockSize - 1) / Halvex::BootBlockSize);
}

BootRequest::BootRequest(Direction direction, uint32_t setupWord, uint32_t replySize)
    : direction(direction), replySize(replySize), message(VendorRequest::HeaderSize)
{
    message[0] = static_cast<uint8_t>(Halvex::VendorRequestCode::Boot);
    Vorq::StoreU32(&message[1], setupWord);
}

uint32_t BootRequest::SetupWord() const
{
    return Vorq::LoadU32(&message[1]);
}

void BootRequest::Append(const uint8_t* bytes, uint32_t count)
{
    message.insert(message.end(), bytes, bytes + count);
}

void BootRequest::AppendDescriptor(const ImageDescriptor& descriptor)
{
    Append(reinterpret_cast<const uint8_t*>(&descriptor), sizeof(ImageDescriptor));
}

BootRequest BootRequest::ReadFirmwareInfo()
{
    return BootRequest(Direction::In, Halvex::BootFirmwareWord, sizeof(FirmwareHeader));
}

BootRequest BootRequest::ReadModuleInfo(uint32_t selector)
{
    // The selector sits in the address bits above the 8-bit code.
    return BootRequest(Direction::In, (selector << 8) + Halvex::BootModuleCode, sizeof(ModuleInfo));
}

BootRequest BootRequest::Prepare()
{
    return BootRequest(Direction::Out, Halvex::BootFirmwareWord, 0);
}

BootRequest BootRequest::InitMain(const FirmwareHeader& header,
                                  std::span<const Vorq::Firmware::Resource* const> images)
{
    BootRequest request(Direction::Out, Halvex::BootFirmwareWord, 0);
    request.Append(reinterpret_cast<const uint8_t*>(&header), sizeof(FirmwareHeader));
    for (const Vorq::Firmware::Resource* image : images)
        request.AppendDescriptor(image->GetDescriptor());
    return request;
}

BootRequest BootRequest::InitModule(const FirmwareHeader& header, const ImageDescriptor& first)
{
    BootRequest request(Direction::Out, Halvex::BootModuleInitWord, 0);
    request.Append(reinterpret_cast<const uint8_t*>(&header), sizeof(FirmwareHeader));
    // Only the low 8 bits of the image tag survive, added to the module descriptor tag; size and
    // word2 are kept.
    request.AppendDescriptor({Halvex::BootModuleDescriptorTag + (first.tag & 0xFF), first.size, first.word2});
    return request;
}

BootRequest BootRequest::BeginImage(uint32_t tag)
{
    return BootRequest(Direction::Out, tag, 0);
}

BootRequest BootRequest::WriteBlock(uint32_t tag, uint32_t offset, const uint8_t* block)
{
    // The byte offset goes into the address bits: tag 3 at offset 512 gives the setup word 3 +
    // 131072.
    BootRequest request(Direction::Out, tag + offset * 256, 0);
    request.Append(block, Halvex::BootBlockSize);
    return request;
}

BootRequest BootRequest::Launch()
{
    return BootRequest(Direction::Out, Halvex::BootLaunchWord, 0);
}
