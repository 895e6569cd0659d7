// Windows' copy rules of buffered and direct device I/O control, as the driver and the caller see them.
#include "Fixture.h"

namespace
{

using CopyRulesTest = KmdfTest;

TEST_F(CopyRulesTest, BufferedReplyCopiesOnlyTheClaimedBytesBack)
{
    auto file = Open();
    std::vector<uint8_t> output(8, 0xEE);
    // Fill with word 3 claims 3 bytes. Only those bytes are copied back, and the other five keep
    // the caller's 0xEE.
    auto result = Call(file, kmdf_test::Fill, Words({3}), output);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 3u);
    EXPECT_EQ(output, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(CopyRulesTest, BufferedInputAndOutputShareOneSystemBufferOfTheLargerSize)
{
    auto file = Open();
    std::vector<uint8_t> input = {1, 2, 3};
    std::vector<uint8_t> output(8, 0xEE);
    // Input is 3 bytes and output is 8, so the shared system buffer is 8 bytes. Peek claims all 8
    // bytes, so the whole buffer reaches the caller.
    auto result = Call(file, kmdf_test::Peek, input, output);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 8u);
    // Shared buffer flag, then the input, then the fill beyond it.
    EXPECT_EQ(output, (std::vector<uint8_t>{1, 1, 2, 3, 0xCD, 0xCD, 0xCD, 0xCD}));
}

TEST_F(CopyRulesTest, ErrorCompletionCopiesNothingButAWarningDoes)
{
    auto file = Open();
    struct Case
    {
        uint32_t status;
        uint8_t firstByte;
    };
    // Both cases claim 4 bytes. An error status copies nothing, so byte 0 stays 0xEE. A warning
    // such as BufferOverflow copies the claimed 4 bytes, changing byte 0 while byte 4 stays 0xEE.
    for (Case c : {Case{vq::nt::Unsuccessful, 0xEE}, Case{vq::nt::BufferOverflow, 0x05}})
    {
        std::vector<uint8_t> output(8, 0xEE);
        auto result = Call(file, kmdf_test::Status, Words({c.status, 4}), output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(output[0], c.firstByte) << std::hex << c.status;
        EXPECT_EQ(output[4], 0xEE);
    }
}

TEST_F(CopyRulesTest, DirectOutputIsTheCallersBufferInPlace)
{
    auto file = Open();
    std::vector<uint8_t> output(6, 0);
    // DirectFill writes straight into the caller's 6 bytes, and its information covers the whole
    // buffer.
    auto result = Call(file, kmdf_test::DirectFill, {9}, output);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 6u);
    EXPECT_EQ(output, std::vector<uint8_t>(6, 0x22));
}

TEST_F(CopyRulesTest, RetrievalOfAnEmptyOrShortBufferFailsWithBufferTooSmall)
{
    auto file = Open();
    std::vector<uint8_t> none;
    // Both an empty output and a 2-byte output for a 3-byte fill fail with BufferTooSmall before
    // any copy.
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({1}), none).status, vq::nt::BufferTooSmall);
    std::vector<uint8_t> two(2);
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({3}), two).status, vq::nt::BufferTooSmall);
    EXPECT_EQ(Call(file, kmdf_test::DirectFill, {}, none).status, vq::nt::BufferTooSmall);
}

TEST_F(CopyRulesTest, MissingCallerBufferIsAnAccessViolation)
{
    auto file = Open();
    // Null input and output pointers are passed, but the input length is 4.
    auto result = bus.Io().DeviceIoControl(file, kmdf_test::Fill, nullptr, 4, nullptr, 0, nullptr);
    EXPECT_EQ(result.status, 0xC0000005u);
}

} // namespace
