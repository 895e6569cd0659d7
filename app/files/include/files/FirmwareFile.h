#pragma once
// Firmware files ("*.firmware"): a 48-byte header, a table of 12-byte image descriptors, then the
// images back to back. FirmwareFile reads one into memory as the header and a list of images of the
// Vorq::Firmware::Resource family, which the bootloader window sends to the interface in 8192-byte
// blocks. Every failure is a std::runtime_error carrying the text the window shows.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <files/FileSystem.h>
#include <halvex/Bootloader.h>

static_assert(std::endian::native == std::endian::little, "the records below are the file's bytes");

namespace Vorq::Firmware
{

enum ImageKind : uint32_t
{
    ProcessorImage = 1,
    FpgaImage = 2,
    ModuleImage = 3,
};

// Images are held padded with zeros to whole blocks of this size, as they are sent.
inline constexpr size_t BlockSize = 8192;

// One image read from a file.
class Resource
{
public:
    virtual ~Resource() = default;
    // {tag as sent, size in words, word 2}.
    virtual ImageDescriptor GetDescriptor() const = 0;
    // The image bytes, padded to whole blocks.
    virtual const uint8_t* GetData() const = 0;
};

// What both image classes hold: the descriptor as it will be sent and the padded bytes.
class ImageData
{
public:
    // Reads 4 x size bytes from the file's current position; the caller has checked that they exist.
    ImageData(File& file, const ImageDescriptor& descriptor, uint32_t tag);

    ImageDescriptor Descriptor() const { return {tag, size, word2}; }
    const uint8_t* Bytes() const { return data.data(); }

private:
    uint32_t tag;
    uint32_t size;
    uint32_t word2;
    std::vector<uint8_t> data;
};

// A processor image (kind 1), held with tag bits 0-7 set to 0x11.
class Firmware final : public Resource
{
public:
    Firmware(File& file, const ImageDescriptor& descriptor);
    ImageDescriptor GetDescriptor() const override { return image.Descriptor(); }
    const uint8_t* GetData() const override { return image.Bytes(); }

private:
    ImageData image;
};

// An FPGA configuration (kind 2, held with tag 0x32) or an expansion-module image (kind 3, held with
// tag bits 0-7 set to 0x33).
class Fpga final : public Resource
{
public:
    Fpga(File& file, const ImageDescriptor& descriptor);
    ImageDescriptor GetDescriptor() const override { return image.Descriptor(); }
    const uint8_t* GetData() const override { return image.Bytes(); }

private:
    ImageData image;
};

} // namespace Vorq::Firmware

class FirmwareFile
{
public:
    FirmwareFile() = default;
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Reads the file at path and returns the module selector: the address bits of the last
    // expansion-module image's file tag, 0 for a file without one. Throws std::runtime_error with one
    // of the texts below; after a failure the list is empty and the header holds what was read.
    uint32_t Open(const std::filesystem::path& path, Vorq::FileSystem& files = Vorq::FileSystem::System());
    // The header's image count, after checking that the file holds the header and the whole table.
    uint32_t ReadHeader(Vorq::File& file);
    // The images of every descriptor of a known kind; the module selector.
    uint32_t ReadImages(Vorq::File& file);

    // Throws "Cannot add NULL resource" for a null image.
    void Add(std::unique_ptr<Vorq::Firmware::Resource> image);
    // Deletes every image; the header stays.
    void Clear() { images.clear(); }

    const FirmwareHeader& GetHeader() const { return header; }
    size_t GetImageCount() const { return images.size(); }
    // Null beyond the last image.
    const Vorq::Firmware::Resource* GetImage(size_t position) const;

    static constexpr const char* CannotOpen = "Cannot open ARM firmware file: ";
    static constexpr const char* TooSmall = "File is too small to be a Halvex firmware file";
    static constexpr const char* NotValid = "File is not a valid firmware file";
    static constexpr const char* NullResource = "Cannot add NULL resource";

private:
    FirmwareHeader header{};
    std::vector<std::unique_ptr<Vorq::Firmware::Resource>> images;
    // The file's length, taken by ReadHeader; every read is checked against it.
    uint64_t fileLength = 0;
};
