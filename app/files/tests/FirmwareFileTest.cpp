// Firmware files built byte by byte: each image kind with its tag and padding, the module selector,
// and every error text, including files whose table or images run past their end.
#include <files/FirmwareFile.h>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

struct Image
{
    // Written into the descriptor as is; the tests read the held descriptor back to see what Open
    // changed.
    uint32_t tag;
    // The image size in 32-bit words, as the descriptor records it.
    uint32_t words;
    uint32_t word2;
    // Image bytes in the file; a descriptor of an unknown kind has none.
    std::string bytes;
};

// Image bytes that tell their positions apart.
std::string Pattern(size_t size, uint8_t seed)
{
    // Byte i is seed plus 7i modulo 256; 7 and 256 share no factor, so the pattern repeats only
    // after 256 bytes. Seed 3 gives 3, 10, 17 and so on.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

Image Sized(uint32_t tag, size_t size, uint8_t seed = 1)
{
    // Words are the size divided by 4: 100 bytes give 25 and 8196 give 2049.
    return {tag, static_cast<uint32_t>(size / 4), 0xA5A5A5A5, Pattern(size, seed)};
}

// Sets imageCount without adding any descriptors, which the error cases use to build headers whose
// table is missing.
std::string HeaderBytes(uint32_t count, const char* name = "Nimbra 2 firmware")
{
    FirmwareHeader header{};
    std::strncpy(header.name, name, sizeof header.name);
    header.boardId = 0x1A;
    header.timestamp = 1700000000;
    header.versionMajor = 2;
    header.versionMinor = 3;
    header.imageCount = count;
    return {reinterpret_cast<const char*>(&header), sizeof header};
}

// Layout: the header, then every descriptor, then every image's bytes in the same order, with no
// gaps.
std::string FileBytes(const std::vector<Image>& images)
{
    std::string bytes = HeaderBytes(static_cast<uint32_t>(images.size()));
    for (const Image& image : images)
    {
        const ImageDescriptor descriptor{image.tag, image.words, image.word2};
        bytes.append(reinterpret_cast<const char*>(&descriptor), sizeof descriptor);
    }
    for (const Image& image : images)
        bytes += image.bytes;
    return bytes;
}

class FirmwareFileTest : public ::testing::Test
{
protected:
    // Files go under the given relative name, truncated on each write, and are listed for removal
    // in TearDown.
    std::filesystem::path Write(const std::string& bytes, const std::filesystem::path& name = "test.firmware")
    {
        std::ofstream file(name, std::ios::binary | std::ios::trunc);
        file << bytes;
        written.push_back(name);
        return name;
    }

    // The error text of reading the bytes as a file; empty when the file is accepted.
    std::string Error(const std::string& bytes)
    {
        // Open's return value is not needed here, only whether it throws.
        try
        {
            file.Open(Write(bytes));
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return {};
    }

    void TearDown() override
    {
        for (const auto& path : written)
            std::filesystem::remove(path);
    }

    // One FirmwareFile serves every Open in a test, which lets the tests check what a refused or
    // missing file leaves behind.
    FirmwareFile file;
    std::vector<std::filesystem::path> written;
};

} // namespace

TEST_F(FirmwareFileTest, ProcessorImageHeldWithItsAddressAndPaddedToABlock)
{
    const Image image{0x00040001, 25, 0x12345678, Pattern(100, 3)};
    // The file holds no module image, so Open returns 0.
    EXPECT_EQ(file.Open(Write(FileBytes({image}))), 0u);
    EXPECT_EQ(file.GetHeader().versionMajor, 2);
    EXPECT_STREQ(file.GetHeader().name, "Nimbra 2 firmware");
    ASSERT_EQ(file.GetImageCount(), 1u);
    const Vorq::Firmware::Resource* held = file.GetImage(0);
    ASSERT_NE(dynamic_cast<const Vorq::Firmware::Firmware*>(held), nullptr);
    const ImageDescriptor descriptor = held->GetDescriptor();
    EXPECT_EQ(descriptor.tag, 0x00040011u);
    EXPECT_EQ(descriptor.size, 25u);
    EXPECT_EQ(descriptor.word2, 0x12345678u);
    EXPECT_EQ(std::memcmp(held->GetData(), image.bytes.data(), 100), 0);
    // Bytes after the image up to one block must be zero: the held buffer is padded to whole
    // blocks.
    for (size_t i = 100; i < Vorq::Firmware::BlockSize; ++i)
        ASSERT_EQ(held->GetData()[i], 0) << i;
    EXPECT_EQ(file.GetImage(1), nullptr);
}

TEST_F(FirmwareFileTest, ImagesOfEachKind)
{
    const std::vector<Image> images = {
        Sized(0x00123452, 8192, 9),  // FPGA: the address bits are dropped
        Sized(0x00010243, 8196, 11), // expansion module at selector 0x000102, one word past a block
        Sized(0x00020003, 4, 13),    // a second module image: its selector is the one returned
        Sized(0x00000051, 16, 17),   // bits 4-7 of the tag are not used
    };
    // Module selectors are the tag shifted right by 8 bits: 0x00010243 gives 0x000102 and
    // 0x00020003 gives 0x000200.
    EXPECT_EQ(file.Open(Write(FileBytes(images))), 0x000200u);
    ASSERT_EQ(file.GetImageCount(), 4u);

    const Vorq::Firmware::Resource* fpga = file.GetImage(0);
    EXPECT_NE(dynamic_cast<const Vorq::Firmware::Fpga*>(fpga), nullptr);
    EXPECT_EQ(fpga->GetDescriptor().tag, 0x00000032u);
    EXPECT_EQ(std::memcmp(fpga->GetData(), images[0].bytes.data(), 8192), 0);

    const Vorq::Firmware::Resource* module = file.GetImage(1);
    EXPECT_NE(dynamic_cast<const Vorq::Firmware::Fpga*>(module), nullptr);
    EXPECT_EQ(module->GetDescriptor().tag, 0x00010233u);
    // 8196 bytes are 2049 words, reaching 4 bytes into a second block, so the zero check runs to
    // the end of two blocks.
    EXPECT_EQ(module->GetDescriptor().size, 2049u);
    EXPECT_EQ(std::memcmp(module->GetData(), images[1].bytes.data(), 8196), 0);
    for (size_t i = 8196; i < 2 * Vorq::Firmware::BlockSize; ++i)
        ASSERT_EQ(module->GetData()[i], 0) << i;

    EXPECT_EQ(file.GetImage(2)->GetDescriptor().tag, 0x00020033u);
    EXPECT_EQ(file.GetImage(3)->GetDescriptor().tag, 0x00000011u);
    EXPECT_EQ(std::memcmp(file.GetImage(3)->GetData(), images[3].bytes.data(), 16), 0)
        << "each image's bytes follow the one before it";
}

TEST_F(FirmwareFileTest, ImageOfMoreThanOneBlock)
{
    const Image image = Sized(0x00000001, 20000);
    file.Open(Write(FileBytes({image})));
    const uint8_t* data = file.GetImage(0)->GetData();
    EXPECT_EQ(std::memcmp(data, image.bytes.data(), 20000), 0);
    // 20000 bytes need three blocks of 8192, and the remaining 4576 bytes of the third must be
    // zero.
    for (size_t i = 20000; i < 3 * Vorq::Firmware::BlockSize; ++i)
        ASSERT_EQ(data[i], 0) << i;
}

TEST_F(FirmwareFileTest, FileWithoutImages)
{
    // A header alone, with a count of zero, is accepted.
    EXPECT_EQ(file.Open(Write(HeaderBytes(0))), 0u);
    EXPECT_EQ(file.GetImageCount(), 0u);
}

struct ErrorCase
{
    const char* name;
    std::string bytes;
    const char* error;
};

TEST_F(FirmwareFileTest, ErrorTexts)
{
    const std::string oneImage = FileBytes({Sized(0x00000001, 64)});
    std::string hugeImage = FileBytes({Sized(0x00000001, 64)});
    const uint32_t hugeWords = 0x40000000; // 4 GiB of image bytes, more than 32 bits can count
    // The descriptor table starts after the 48-byte header and the words field follows the 4-byte
    // tag, so offset 52 holds the first image's words.
    std::memcpy(&hugeImage[48 + 4], &hugeWords, sizeof hugeWords);
    // The middle descriptor has an unknown kind and no bytes, so only two images are kept against
    // a count of three.
    std::string unknownBetween =
        FileBytes({Sized(0x00000001, 8), {0x00000005, 2, 0, ""}, Sized(0x00000101, 8)});

    // A 48-byte header is the minimum, so 47 bytes and an empty file are too small. Each
    // descriptor is three 32-bit words: two need 24 bytes, so 23 fall one short, and 0xFFFFFFFF
    // descriptors overflow a 32-bit byte count.
    const ErrorCase cases[] = {
        {"47 bytes", HeaderBytes(0).substr(0, 47), FirmwareFile::TooSmall},
        {"empty", "", FirmwareFile::TooSmall},
        {"48 bytes counting 4 images", HeaderBytes(4), FirmwareFile::NotValid},
        {"48 bytes counting 5 images", HeaderBytes(5), FirmwareFile::NotValid},
        {"table cut short", HeaderBytes(2) + std::string(23, '\0'), FirmwareFile::NotValid},
        {"count beyond 32-bit table bytes", HeaderBytes(0xFFFFFFFF) + std::string(64, '\0'),
         FirmwareFile::NotValid},
        {"image cut short", oneImage.substr(0, oneImage.size() - 1), FirmwareFile::NotValid},
        {"image of 2^30 words", hugeImage, FirmwareFile::NotValid},
        {"unknown kind leaves the list short of the count", unknownBetween, FirmwareFile::NotValid},
        {"accepted", oneImage, ""},
    };
    for (const ErrorCase& c : cases)
    {
        EXPECT_EQ(Error(c.bytes), c.error) << c.name;
        // Only refusals carry a non-empty error text, so the accepted case skips the image-count
        // check.
        if (*c.error)
        {
            EXPECT_EQ(file.GetImageCount(), 0u) << c.name << ": nothing of a refused file is kept";
        }
    }
}

TEST_F(FirmwareFileTest, HeaderOfARefusedFileStays)
{
    EXPECT_EQ(Error(HeaderBytes(7)), FirmwareFile::NotValid);
    // The header read before the refusal stays, with its count of 7 and its board id.
    EXPECT_EQ(file.GetHeader().imageCount, 7u);
    EXPECT_EQ(file.GetHeader().boardId, 0x1A);
}

TEST_F(FirmwareFileTest, MissingFileNamesItsPath)
{
    file.Open(Write(FileBytes({Sized(0x00000001, 64)})));
    try
    {
        file.Open("missing.firmware");
        FAIL() << "opened a missing file";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Cannot open ARM firmware file: \"missing.firmware\"");
    }
    // A failed open drops the images of the file opened before it.
    EXPECT_EQ(file.GetImageCount(), 0u);
    EXPECT_EQ(file.GetHeader().imageCount, 1u) << "the previous file's header stays";
}

TEST_F(FirmwareFileTest, AddingNullThrows)
{
    try
    {
        file.Add(nullptr);
        FAIL() << "added a null image";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Cannot add NULL resource");
    }
}

TEST_F(FirmwareFileTest, OpeningAgainReplacesTheImages)
{
    file.Open(Write(FileBytes({Sized(0x00000001, 64), Sized(0x00000002, 64)})));
    EXPECT_EQ(file.GetImageCount(), 2u);
    file.Open(Write(FileBytes({Sized(0x00000002, 64)})));
    EXPECT_EQ(file.GetImageCount(), 1u);
    file.Clear();
    EXPECT_EQ(file.GetImageCount(), 0u);
    // Clear empties the image list but keeps the header of the last file.
    EXPECT_EQ(file.GetHeader().imageCount, 1u);
}

TEST_F(FirmwareFileTest, PathOutsideTheAnsiCodePage)
{
    // The file name holds non-ASCII characters given as UTF-8; opening it must work like any other
    // path.
    const std::filesystem::path path = Write(FileBytes({Sized(0x00000001, 64)}), u8"\u0424\u5BF8.firmware");
    EXPECT_EQ(file.Open(path), 0u);
    EXPECT_EQ(file.GetImageCount(), 1u);
}
