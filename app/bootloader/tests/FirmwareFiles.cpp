/*
 * Builds the firmware files that the bootloader tests open from disk, and the exact OUT messages
 * that downloading them should produce. Each FileImage has a file tag, which goes into the file,
 * and a sent tag, which goes into descriptors and messages. SentTag derives the sent tag and
 * SentDescriptor uses it. MainDownload wraps every image in a resource that carries only a
 * descriptor, so the initialisation message can be built, and then appends each image's blocks.
 * ModuleDownload uses the same block sequence and puts its initialisation after the begin message.
 */
#include "FirmwareFiles.h"

#include <cstdio>
#include <vector>

namespace bootloader_test
{

namespace
{

// The size is counted in 32-bit words, so 12 bytes give 3 and any remainder below 4 bytes is
// dropped.
ImageDescriptor SentDescriptor(const FileImage& image)
{
    return {image.SentTag(), static_cast<uint32_t>(image.data.size() / 4), image.word2};
}

// Emits one begin message, then one write per whole block of the zero-padded data, each carrying
// its byte offset. With a block size of 64, 100 bytes give writes at offsets 0 and 64. Empty data
// gives the begin message alone.
void AppendBlocks(std::vector<Bytes>& messages, const FileImage& image)
{
    const Bytes padded = image.Padded();
    messages.push_back(MessageOf(BootRequest::BeginImage(image.SentTag())));
    for (size_t offset = 0; offset < padded.size(); offset += Halvex::BootBlockSize)
        messages.push_back(MessageOf(
            BootRequest::WriteBlock(image.SentTag(), static_cast<uint32_t>(offset), padded.data() + offset)));
}

// Resources that stand for the images as the file reader will hold them.
class HeldImage final : public Vorq::Firmware::Resource
{
public:
    explicit HeldImage(const FileImage& image) : descriptor(SentDescriptor(image)) {}
    ImageDescriptor GetDescriptor() const override { return descriptor; }
    const uint8_t* GetData() const override { return nullptr; }

private:
    ImageDescriptor descriptor;
};

} // namespace

uint32_t FileImage::SentTag() const
{
    // Only the low four bits choose the case. For example, 0x0201 gives 0x0211 because the bits
    // above the low byte are kept. Every kind but 1 and 2 takes the default, so 0x0503 gives
    // 0x0533. Kind 2 drops all other bits.
    switch (fileTag & 0x0F)
    {
    case 1:
        return (fileTag & ~0xFFu) | 0x11;
    case 2:
        return 0x32;
    default:
        return (fileTag & ~0xFFu) | 0x33;
    }
}

Bytes FileImage::Padded() const
{
    Bytes padded = data;
    // Rounds the size up to whole blocks, and resize fills the tail with zeros. With a block size
    // of 64, 100 bytes become 128, and an empty image stays empty.
    padded.resize((data.size() + Halvex::BootBlockSize - 1) / Halvex::BootBlockSize * Halvex::BootBlockSize);
    return padded;
}

Bytes ImageBytes(uint32_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 8));
    return bytes;
}

std::wstring WriteRawFile(const std::wstring& name, const Bytes& bytes)
{
    FILE* file = _wfopen(name.c_str(), L"wb");
    // If the file cannot be opened, nothing is written, but the full path is still returned,
    // resolved against the working directory.
    if (file != nullptr)
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    wchar_t full[MAX_PATH];
    GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}

std::wstring WriteFirmwareFile(const std::wstring& name, const FirmwareHeader& header,
                               const std::vector<FileImage>& images)
{
    Bytes bytes(reinterpret_cast<const uint8_t*>(&header),
                reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    for (const FileImage& image : images)
    {
        // The file keeps the file tag, not the sent tag. All descriptors come before any data, and
        // the data is written unpadded in the same order.
        const ImageDescriptor descriptor{image.fileTag, static_cast<uint32_t>(image.data.size() / 4),
                                         image.word2};
        const auto* raw = reinterpret_cast<const uint8_t*>(&descriptor);
        bytes.insert(bytes.end(), raw, raw + sizeof descriptor);
    }
    for (const FileImage& image : images)
        bytes.insert(bytes.end(), image.data.begin(), image.data.end());
    return WriteRawFile(name, bytes);
}

Bytes MessageOf(const BootRequest& request)
{
    return Bytes(request.Data(), request.Data() + request.Size());
}

std::vector<Bytes> MainDownload(const FirmwareHeader& header, const std::vector<FileImage>& images)
{
    std::vector<HeldImage> held;
    for (const FileImage& image : images)
        held.emplace_back(image);
    // Pointers are taken only after held is complete, because emplace_back may reallocate and move
    // earlier elements. held must stay alive until InitMain has been called.
    std::vector<const Vorq::Firmware::Resource*> list;
    for (const HeldImage& image : held)
        list.push_back(&image);
    std::vector<Bytes> messages{MessageOf(BootRequest::Prepare()),
                                MessageOf(BootRequest::InitMain(header, list))};
    for (const FileImage& image : images)
        AppendBlocks(messages, image);
    return messages;
}

std::vector<Bytes> ModuleDownload(const FirmwareHeader& header, const FileImage& image)
{
    std::vector<Bytes> messages;
    AppendBlocks(messages, image);
    // AppendBlocks puts the begin message first, so the initialisation lands between it and the
    // first block write.
    messages.insert(messages.begin() + 1, MessageOf(BootRequest::InitModule(header, SentDescriptor(image))));
    return messages;
}

} // namespace bootloader_test
