// Where each ASIO channel's halves lie in the client buffer that the kernel driver works in.
#include "BufferLayout.h"

#include <gtest/gtest.h>

namespace
{

using namespace Vorq::AsioLayout;

// Bit n set marks channel n as active, here inputs 0 and 2.
constexpr uint64_t Inputs0And2 = 0b101;
constexpr uint64_t Output1 = 0b10;

TEST(BufferLayout, ChannelsLieInputsFirstEachWithBothHalvesInTurn)
{
    // Inputs {0, 2} and output {1}, 64 frames: 3 channels x 64 frames x 2 halves x 4 bytes.
    const std::size_t bytes = ClientBufferBytes(Inputs0And2, Output1, 64);
    ASSERT_EQ(bytes, 1536u);
    struct Case
    {
        bool input;
        uint32_t channel;
        uint32_t half;
        std::size_t offset;
    };
    // Each half is 64 frames x 4 bytes = 256 bytes. Input 0's two halves come first, then input
    // 2's, then output 1's, each half following the last.
    const Case cases[] = {
        {true, 0, 0, 0},   {true, 0, 1, 256},   {true, 2, 0, 512},
        {true, 2, 1, 768}, {false, 1, 0, 1024}, {false, 1, 1, 1280},
    };
    for (const Case& c : cases)
    {
        const auto offset = HalfOffset(c.input, c.channel, c.half, Inputs0And2, Output1, 64, bytes);
        ASSERT_TRUE(offset.has_value()) << c.channel << "/" << c.half;
        EXPECT_EQ(*offset, c.offset) << (c.input ? "input " : "output ") << c.channel << " half " << c.half;
    }
}

TEST(BufferLayout, NoOffsetForWhatHasNoBlock)
{
    const std::size_t bytes = ClientBufferBytes(Inputs0And2, Output1, 64);
    EXPECT_FALSE(HalfOffset(true, 1, 0, Inputs0And2, Output1, 64, bytes)) << "inactive input";
    EXPECT_FALSE(HalfOffset(false, 0, 0, Inputs0And2, Output1, 64, bytes)) << "inactive output";
    EXPECT_FALSE(HalfOffset(true, 0, 2, Inputs0And2, Output1, 64, bytes)) << "half 2";
    // Channel 64 lies outside a 64-bit mask even when every bit of the mask is set.
    EXPECT_FALSE(HalfOffset(true, 64, 0, ~uint64_t{0}, 0, 64, 1 << 20)) << "channel beyond the masks";
    // Four bytes short cuts into output 1's second half, which spans 1280 to 1536.
    EXPECT_FALSE(HalfOffset(false, 1, 1, Inputs0And2, Output1, 64, bytes - 4))
        << "block past the buffer's end";
    EXPECT_FALSE(HalfOffset(true, 0, 0, Inputs0And2, Output1, 0, bytes)) << "no frames";
}

TEST(BufferLayout, TheTopChannelsOfA64BitMaskHaveTheirBlocks)
{
    const uint64_t top = uint64_t{1} << 63;
    const std::size_t bytes = ClientBufferBytes(top, top, 16);
    EXPECT_EQ(bytes, 2u * 16 * 2 * 4);
    // Halves are 16 x 4 = 64 bytes. Input 63's half 1 starts at 64, and output 63's halves start
    // after input's 128 bytes, so its half 1 is at 192.
    EXPECT_EQ(HalfOffset(true, 63, 1, top, top, 16, bytes), std::optional<std::size_t>(64));
    EXPECT_EQ(HalfOffset(false, 63, 1, top, top, 16, bytes), std::optional<std::size_t>(192));
}

TEST(BufferLayout, LocalMaskTakesOneInterfacesShare)
{
    // Takes as many bits as the third argument says, starting at the bit the second names, shifted
    // down to bit 0. Bits 4 and 5 of 0b1111'0110 give 0b11. A start of 64 or a count of 0 gives 0.
    EXPECT_EQ(LocalMask(0b1111'0110, 4, 2), 0b11u);
    EXPECT_EQ(LocalMask(0b1111'0110, 0, 4), 0b0110u);
    EXPECT_EQ(LocalMask(0b1111'0110, 1, 64), 0b111'1011u);
    EXPECT_EQ(LocalMask(~uint64_t{0}, 64, 8), 0u);
    EXPECT_EQ(LocalMask(~uint64_t{0}, 3, 0), 0u);
}

} // namespace
