/*
 * Reads a firmware file in three checked steps. Open clears the list and opens the path.
 * ReadHeader takes the length, reads the header and checks that the descriptor table fits.
 * ReadImages reads the table and builds one Firmware or Fpga per descriptor, and each reads its
 * image bytes from the file's current position. Every bound is checked against the length stored
 * by ReadHeader, and any failure throws and empties the list, so a caller sees every image or
 * none.
 */
#include <files/FirmwareFile.h>

#include <stdexcept>
#include <string>

namespace
{

constexpr uint64_t HeaderSize = sizeof(FirmwareHeader);
constexpr uint64_t DescriptorSize = sizeof(ImageDescriptor);

[[noreturn]] void Fail(const char* text)
{
    throw std::runtime_error(text);
}

// Image bytes of a descriptor: the size counts 32-bit words, and 4 x size may not fit in 32 bits.
uint64_t ImageBytes(const ImageDescriptor& descriptor)
{
    // Example: a size of 3000 words gives 12000 bytes. Widening before the multiply keeps a size
    // of 0x40000000 or more from wrapping in 32 bits.
    return 4 * static_cast<uint64_t>(descriptor.size);
}

uint64_t PaddedBytes(uint64_t bytes)
{
    // Rounds up to whole blocks: 12000 bytes become 16384, 8192 stays 8192 and 0 stays 0.
    return (bytes + Vorq::Firmware::BlockSize - 1) / Vorq::Firmware::BlockSize * Vorq::Firmware::BlockSize;
}

} // namespace

namespace Vorq::Firmware
{

ImageData::ImageData(File& file, const ImageDescriptor& descriptor, uint32_t tag)
    : tag(tag), size(descriptor.size), word2(descriptor.word2),
      data(static_cast<size_t>(PaddedBytes(ImageBytes(descriptor))), 0)
{
    // The vector is already zero-filled to the padded size, so only the image's own bytes are read
    // and the padding stays zero.
    const size_t bytes = static_cast<size_t>(ImageBytes(descriptor));
    if (file.Read(data.data(), bytes) != bytes)
        Fail(FirmwareFile::NotValid);
}

// Keeps tag bits 8-31 and replaces the low byte, so 0x1201 is held as 0x1211.
Firmware::Firmware(File& file, const ImageDescriptor& descriptor)
    : image(file, descriptor, (descriptor.tag & ~0xFFu) | 0x11)
{
}

// Kind 2 replaces the whole tag with 0x32; any other kind keeps bits 8-31 and sets the low byte to
// 0x33.
Fpga::Fpga(File& file, const ImageDescriptor& descriptor)
    : image(file, descriptor, (descriptor.tag & 0x0F) == FpgaImage ? 0x32 : (descriptor.tag & ~0xFFu) | 0x33)
{
}

} // namespace Vorq::Firmware

uint32_t FirmwareFile::Open(const std::filesystem::path& path, Vorq::FileSystem& files)
{
    // Emptying first means that a failed open leaves no images from an earlier file.
    Clear();
    const std::unique_ptr<Vorq::File> file = files.Open(path, Vorq::FileSystem::Mode::ReadBinary);
    if (!file)
        throw std::runtime_error(std::string(CannotOpen) + "\"" + Vorq::PathText(path) + "\"");
    try
    {
        ReadHeader(*file);
        return ReadImages(*file);
    }
    catch (...)
    {
        // No caller may send part of a file.
        Clear();
        throw;
    }
}

uint32_t FirmwareFile::ReadHeader(Vorq::File& file)
{
    const int64_t length = file.Length();
    if (length < 0)
        Fail(NotValid);
    fileLength = static_cast<uint64_t>(length);
    if (fileLength < HeaderSize)
        Fail(TooSmall);
    if (file.Read(&header, HeaderSize) != HeaderSize)
        Fail(TooSmall);
    // The whole descriptor table must lie inside the file, behind the header.
    if (HeaderSize + DescriptorSize * header.imageCount > fileLength)
        Fail(NotValid);
    return header.imageCount;
}

uint32_t FirmwareFile::ReadImages(Vorq::File& file)
{
    const uint32_t count = header.imageCount;
    std::vector<ImageDescriptor> descriptors(count);
    // A count of 0 reads nothing, builds no image, passes the final size check and returns
    // selector 0.
    if (count > 0 && file.Read(descriptors.data(), DescriptorSize * count) != DescriptorSize * count)
        Fail(NotValid);
    uint64_t offset = HeaderSize + DescriptorSize * count;
    uint32_t selector = 0;
    for (const ImageDescriptor& descriptor : descriptors)
    {
        const uint32_t kind = descriptor.tag & 0x0F;
        if (kind != Vorq::Firmware::ProcessorImage && kind != Vorq::Firmware::FpgaImage &&
            kind != Vorq::Firmware::ModuleImage)
            continue;
        const uint64_t bytes = ImageBytes(descriptor);
        // The subtraction cannot wrap. The offset starts at the table's end, which ReadHeader
        // checked, and grows only by byte counts that passed this test.
        if (bytes > fileLength - offset)
            Fail(NotValid);
        if (kind == Vorq::Firmware::ProcessorImage)
            Add(std::make_unique<Vorq::Firmware::Firmware>(file, descriptor));
        else
            Add(std::make_unique<Vorq::Firmware::Fpga>(file, descriptor));
        offset += bytes;
        if (kind == Vorq::Firmware::ModuleImage)
            selector = Halvex::BootAddress(descriptor.tag);
    }
    // The bootloader sends one descriptor per counted image, taken from the images held.
    if (images.size() != count)
        Fail(NotValid);
    return selector;
}

void FirmwareFile::Add(std::unique_ptr<Vorq::Firmware::Resource> image)
{
    if (!image)
        Fail(NullResource);
    images.push_back(std::move(image));
}

const Vorq::Firmware::Resource* FirmwareFile::GetImage(size_t position) const
{
    return position < images.size() ? images[position].get() : nullptr;
}
