// PNG decoding through libpng: the skin tool's LED strip decodes to its frame colours; data that is
// not a PNG decodes to nothing.
#include "iplug/LICE.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace
{

std::vector<char> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(LicePng, TheLedStripDecodesToItsFrameColours)
{
    // The path is relative, so the test must run from a directory that holds png-test.
    const std::vector<char> png = ReadFile("png-test/KestrumLed.png");
    ASSERT_FALSE(png.empty());
    auto bitmap = LICE_LoadPNGFromMemory(png.data(), png.size());
    ASSERT_NE(nullptr, bitmap);
    ASSERT_EQ(180, bitmap->getWidth());
    ASSERT_EQ(48, bitmap->getHeight());
    const LICE_pixel* pixels = bitmap->getBits();
    // Pixels are addressed by row span, which can be wider than the bitmap.
    const auto at = [&](int x, int y) { return pixels[y * bitmap->getRowSpan() + x]; };
    EXPECT_EQ(LICE_RGBA(0, 0, 0, 255), at(0, 0));
    // The centre of each frame, at x = 45*frame + 22 and y = 24, holds that frame's colour, while
    // the corner at (0,0) is black.
    const LICE_pixel centres[] = {LICE_RGBA(0x40, 0x40, 0x40, 255), LICE_RGBA(255, 0, 0, 255),
                                  LICE_RGBA(0, 255, 0, 255), LICE_RGBA(255, 255, 0, 255)};
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(centres[frame], at(frame * 45 + 22, 24)) << frame;
}

TEST(LicePng, DataThatIsNotAPngDecodesToNothing)
{
    std::vector<char> png = ReadFile("png-test/KestrumLed.png");
    ASSERT_GT(png.size(), 100u);
    // The first 40 bytes begin a valid file but stop short, and decoding must give null.
    EXPECT_EQ(nullptr, LICE_LoadPNGFromMemory(png.data(), 40)) << "cut short";
    // Changing the second byte breaks the PNG signature.
    png[1] = 'X';
    EXPECT_EQ(nullptr, LICE_LoadPNGFromMemory(png.data(), png.size())) << "bad signature";
    EXPECT_EQ(nullptr, LICE_LoadPNGFromMemory(nullptr, 0));
}

TEST(LiceBlit, ClipsToBothBitmaps)
{
    LICE_MemBitmap dest(4, 4);
    LICE_MemBitmap src(3, 3);
    LICE_FillRect(&src, 0, 0, 3, 3, LICE_RGBA(9, 9, 9, 255));
    // The source is placed at (2,-1) on a 4 by 4 target, so only its rows 1-2 and columns 0-1
    // land, on target rows 0-1 and columns 2-3. Every other target pixel stays zero.
    LICE_Blit(&dest, &src, 2, -1, 0, 0, 3, 3);
    EXPECT_EQ(LICE_RGBA(9, 9, 9, 255), dest.getBits()[0 * 4 + 3]);
    EXPECT_EQ(LICE_RGBA(9, 9, 9, 255), dest.getBits()[1 * 4 + 2]);
    EXPECT_EQ(0u, dest.getBits()[2 * 4 + 2]);
    EXPECT_EQ(0u, dest.getBits()[0 * 4 + 1]);
}

} // namespace
