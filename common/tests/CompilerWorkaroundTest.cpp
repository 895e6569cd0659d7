// gcc 12.2 at -O2 drops constant byte stores into a local aggregate that is then copied by value; the
// toolchain turns the guilty pass off. This is the smallest shape that showed it, kept as a guard.
#include <gtest/gtest.h>

#include <initializer_list>

namespace
{

struct Block
{
    unsigned char bytes[400]{};
};

struct Builder
{
    Block block;
    Builder& Route(std::initializer_list<unsigned char> slots)
    {
        block.bytes[16] = 0x02;
        block.bytes[17] = 0x80;
        for (unsigned char slot : slots)
        {
            block.bytes[18 + 4 * slot] = 0x00;
            block.bytes[19 + 4 * slot] = 0x80;
        }
        return *this;
    }
};

__attribute__((noinline)) void Fill(Block& out)
{
    out = Builder().Route({0, 1, 8, 9}).block;
}

TEST(CompilerWorkaround, StoresIntoACopiedAggregateSurvive)
{
    Block out;
    Fill(out);
    EXPECT_EQ(out.bytes[16], 0x02);
    EXPECT_EQ(out.bytes[17], 0x80);
    EXPECT_EQ(out.bytes[19 + 4 * 9], 0x80);
}

} // namespace
