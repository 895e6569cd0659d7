#pragma once
// The bootloader's vendor requests (request code 0). Value and index of each message form one 32-bit
// setup word, value in bits 0-15 and index in bits 16-31, that the bootloader reads as an 8-bit code
// (bits 0-7) and a 24-bit address (bits 8-31). Information requests go IN, everything else OUT.
#include <cstdint>
#include <span>
#include <vector>

#include <files/FirmwareFile.h>
#include <halvex/Bootloader.h>

// Blocks of Halvex::BootBlockSize that hold an image's 4 x size bytes.
uint32_t BlockCount(const ImageDescriptor& descriptor);

class BootRequest
{
public:
    enum class Direction
    {
        In,
        Out,
    };

    // IN: the 48-byte header of the firmware the interface holds.
    static BootRequest ReadFirmwareInfo();
    // IN: the 56-byte information of the expansion module at the selector.
    static BootRequest ReadModuleInfo(uint32_t selector);
    static BootRequest Prepare();
    // The file's header, then one descriptor per image, as the images return them.
    static BootRequest InitMain(const FirmwareHeader& header,
                                std::span<const Vorq::Firmware::Resource* const> images);
    // The file's header, then the first image's descriptor with its tag moved to the module's address.
    static BootRequest InitModule(const FirmwareHeader& header, const ImageDescriptor& first);
    static BootRequest BeginImage(uint32_t tag);
    // Halvex::BootBlockSize bytes from block; the address advances by the byte offset.
    static BootRequest WriteBlock(uint32_t tag, uint32_t offset, const uint8_t* block);
    static BootRequest Launch();

    Direction GetDirection() const { return direction; }
    uint32_t SetupWord() const;
    const uint8_t* Data() const { return message.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(message.size()); }
    // Bytes the interface returns to an IN request; 0 for OUT.
    uint32_t ReplySize() const { return replySize; }

private:
    BootRequest(Direction direction, uint32_t setupWord, uint32_t replySize);
    void Append(const uint8_t* bytes, uint32_t count);
    void AppendDescriptor(const ImageDescriptor& descriptor);

    Direction direction;
    uint32_t replySize;
    std::vector<uint8_t> message;
};
