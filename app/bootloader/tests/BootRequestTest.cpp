/*
 * Checks the bytes of each BootRequest kind. It covers direction, reply size, total size, the
 * first five bytes (a request-code byte, then the setup word in little-endian order) and the
 * payload that follows them. Expected bytes are compared as lowercase hex text, so a mismatch
 * shows the byte that differs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../BootRequest.h"
#include "TestImage.h"

namespace
{

// Each byte becomes two lowercase hex digits; digits holds those two and the terminating NUL.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

using bootloader_test::TestImage;

// Gives byte i the value 0xA0 + i. The header is 48 bytes, so its bytes run 0xA0 to 0xCF and a
// misplaced byte shows in the hex.
FirmwareHeader NumberedHeader()
{
    FirmwareHeader header;
    auto* bytes = reinterpret_cast<uint8_t*>(&header);
    for (size_t i = 0; i < sizeof header; ++i)
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return header;
}

std::string HeaderHex()
{
    const FirmwareHeader header = NumberedHeader();
    return Hex(reinterpret_cast<const uint8_t*>(&header), sizeof header);
}

// A processor image of 20000 bytes and an FPGA image of 8192 bytes.
struct TwoImages
{
    TestImage processor{0x00040011, 20000, 1, 0x11223344};
    TestImage fpga{0x00000032, 8192, 2, 7};
    // The descriptor list in the order InitMain writes it: the processor image first.
    const Vorq::Firmware::Resource* list[2] = {&processor, &fpga};
};

struct RequestCase
{
    const char* name;
    BootRequest request;
    BootRequest::Direction direction;
    uint32_t replySize;
    uint32_t size;
    const char* first5;
};

TEST(BootRequestTest, SetupWordsDirectionsAndSizes)
{
    static const uint8_t block[Halvex::BootBlockSize] = {};
    const TwoImages images;
    // A module selector goes into the setup word shifted left 8 bits. For example, 0x000102 gives
    // 0x00010233, sent as "33020100". The same holds for offsets: block 2 at 16384 gives
    // 0x00040011 + 0x400000 = 0x00440011.
    const RequestCase cases[] = {
        {"firmware info", BootRequest::ReadFirmwareInfo(), BootRequest::Direction::In, 48, 5, "0031008000"},
        {"module info", BootRequest::ReadModuleInfo(0x000102), BootRequest::Direction::In, 56, 5,
         "0033020100"},
        {"module info 256", BootRequest::ReadModuleInfo(256), BootRequest::Direction::In, 56, 5,
         "0033000100"},
        {"prepare", BootRequest::Prepare(), BootRequest::Direction::Out, 0, 5, "0031008000"},
        {"init main", BootRequest::InitMain(NumberedHeader(), images.list), BootRequest::Direction::Out, 0,
         77, "0031008000"},
        {"init module", BootRequest::InitModule(NumberedHeader(), images.processor.GetDescriptor()),
         BootRequest::Direction::Out, 0, 65, "0033000010"},
        {"begin image", BootRequest::BeginImage(0x00040011), BootRequest::Direction::Out, 0, 5, "0011000400"},
        {"block 0", BootRequest::WriteBlock(0x00040011, 0, block), BootRequest::Direction::Out, 0, 8197,
         "0011000400"},
        {"block 2", BootRequest::WriteBlock(0x00040011, 16384, block), BootRequest::Direction::Out, 0, 8197,
         "0011004400"},
        {"launch", BootRequest::Launch(), BootRequest::Direction::Out, 0, 5, "0000ffffff"},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.GetDirection(), c.direction);
        EXPECT_EQ(c.request.ReplySize(), c.replySize);
        ASSERT_EQ(c.request.Size(), c.size);
        EXPECT_EQ(Hex(c.request.Data(), 5), c.first5);
    }
}

TEST(BootRequestTest, InitMainCarriesTheHeaderThenEveryDescriptor)
{
    const TwoImages images;
    const BootRequest request = BootRequest::InitMain(NumberedHeader(), images.list);
    EXPECT_EQ(Hex(request.Data() + 5, 48), HeaderHex());
    // Each descriptor is three little-endian words: the tag, the size in 32-bit words, and
    // TestImage's fourth value. 20000 bytes are 5000 words (0x1388), and 8192 bytes are 2048
    // (0x800).
    EXPECT_EQ(Hex(request.Data() + 53, 24), "11000400"
                                            "88130000"
                                            "44332211"
                                            "32000000"
                                            "00080000"
                                            "07000000");
}

TEST(BootRequestTest, InitModuleMovesTheFirstImagesTagToTheModuleAddress)
{
    const BootRequest request = BootRequest::InitModule(NumberedHeader(), {0x00010233, 100, 0xCAFE});
    EXPECT_EQ(request.SetupWord(), 0x10000033u);
    EXPECT_EQ(Hex(request.Data() + 5, 48), HeaderHex());
    // The payload holds the descriptor with its tag written as 0x10010033, then 100 (0x64) and
    // 0xCAFE.
    EXPECT_EQ(Hex(request.Data() + 53, 12), "33000110"
                                            "64000000"
                                            "feca0000");
}

TEST(BootRequestTest, BlockCarriesItsBytesAndAdvancesTheAddressByTheOffset)
{
    std::vector<uint8_t> block(Halvex::BootBlockSize);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 3);
    const BootRequest request = BootRequest::WriteBlock(0x00000032, 3 * 8192, block.data());
    // The block's byte offset, 3*8192, is shifted left 8 bits and added to the tag.
    EXPECT_EQ(request.SetupWord(), 0x00000032u + 3 * 8192 * 256);
    EXPECT_EQ(Hex(request.Data() + 5, block.size()), Hex(block.data(), block.size()));
}

TEST(BootRequestTest, BlockCountRoundsUpWithoutOverflow)
{
    const struct
    {
        uint32_t words;
        uint32_t blocks;
    } cases[] = {
        {0, 0}, {25, 1}, {2048, 1}, {2049, 2}, {5000, 3}, {0x40000000, 0x80000}, {0xFFFFFFFF, 0x200000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(BlockCount({0x11, c.words, 0}), c.blocks);
    }
}

} // namespace
