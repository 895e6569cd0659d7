// Region checks, image comparison and PNG files, on images built by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include <vq/wincapture/Image.h>

namespace
{

using namespace vq::wincapture;

// A 40 × 20 image, red on the left half and blue on the right, with a single off-by-one red pixel
// at (5, 5).
Image Quarters()
{
    Image image(40, 20, 0xFF0000);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.Set(x, y, 0x0000FF);
    // 0x010000 × 0xFE = 0xFE0000, one step below the red 0xFF0000 in the red channel only.
    image.Set(5, 5, 0x010000 * 0xFE);
    return image;
}

TEST(ImageTest, RegionsMatchExactlyUnlessAToleranceIsGiven)
{
    const Image image = Quarters();
    EXPECT_EQ(CheckRegion(image, {20, 0, 40, 20}, 0x0000FF), "");
    EXPECT_EQ(CheckRegion(image, {0, 0, 20, 20}, 0xFF0000),
              "1 of 400 pixels of (0, 0)-(20, 20) differ from 0xff0000; the first, (5, 5), is 0xfe0000");
    // A tolerance of 1 accepts 0xFE against 0xFF.
    EXPECT_EQ(CheckRegion(image, {0, 0, 20, 20}, 0xFF0000, 1), "");
    // Row 0 from x 10 to 29: x 20 to 29 are blue, which makes 10 mismatches.
    EXPECT_EQ(CountMismatches(image, {10, 0, 30, 1}, 0xFF0000), 10u);
    // x 38 and 39 match, while x 40 and 41 lie outside the image and count as mismatches.
    EXPECT_EQ(CountMismatches(image, {38, 0, 42, 1}, 0x0000FF), 2u);
    EXPECT_EQ(CheckRegion(image, {38, 0, 42, 1}, 0x0000FF),
              "(38, 0)-(42, 1) reaches outside the 40 x 20 image");
    // The blue channels differ by 2, more than the tolerance. In the next check every channel
    // differs by exactly 1.
    EXPECT_FALSE(ColoursMatch(0x102030, 0x102032, 1));
    EXPECT_TRUE(ColoursMatch(0x102030, 0x112131, 1));
    EXPECT_EQ(FromColorref(RGB(1, 2, 3)), 0x010203u);
}

TEST(ImageTest, ComparisonNamesSizeOrFirstDifference)
{
    const Image image = Quarters();
    EXPECT_EQ(CompareImages(image, image), "");
    EXPECT_EQ(CompareImages(image, Image(40, 21)), "the image is 40 x 20, expected 40 x 21");
    Image other = image;
    other.Set(30, 2, 0);
    other.Set(31, 2, 0);
    // Only the first differing pixel, in row-major order, is named.
    EXPECT_EQ(CompareImages(other, image),
              "2 pixels differ; the first, (30, 2), is 0x000000, expected 0x0000ff");
    // x 18 and 19 are red and x 20 and 21 are blue, in rows 4 and 5.
    EXPECT_EQ(image.Crop({18, 4, 22, 6}), [] {
        Image part(4, 2, 0xFF0000);
        part.Set(2, 0, 0x0000FF);
        part.Set(3, 0, 0x0000FF);
        part.Set(2, 1, 0x0000FF);
        part.Set(3, 1, 0x0000FF);
        return part;
    }());
    // The crop is clipped to the image: from x 35 to 40 leaves a width of 5.
    EXPECT_EQ(image.Crop({35, 15, 50, 50}).Width(), 5);
}

TEST(ImageTest, PngFilesKeepEveryPixel)
{
    // One folder per process id, so that test processes running at the same time don't share
    // files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("wincapture-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::wstring path = (folder / L"quarters.png").wstring();
    std::string error;
    ASSERT_TRUE(SavePng(Quarters(), path, &error)) << error;
    const std::optional<Image> loaded = LoadPng(path, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(CompareImages(*loaded, Quarters()), "");

    EXPECT_FALSE(SavePng(Image(), path, &error));
    EXPECT_EQ(error, "an empty image cannot be saved");
    EXPECT_FALSE(LoadPng((folder / L"missing.png").wstring(), &error));
    EXPECT_NE(error.find("cannot open "), std::string::npos);
    // A file that exists but is not a PNG takes the begin_read failure path.
    FILE* text = _wfopen((folder / L"text.png").c_str(), L"wb");
    std::fputs("not a picture", text);
    std::fclose(text);
    EXPECT_FALSE(LoadPng((folder / L"text.png").wstring(), &error));
    EXPECT_NE(error.find("not a PNG file"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

} // namespace
