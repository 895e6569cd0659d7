#pragma once
// A captured picture of a window (32-bit pixels, 0x00RRGGBB, rows top-down), the checks a test makes on
// it, and PNG files of it through libpng.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::wincapture
{

// A colour as 0x00RRGGBB, the way COLORREF values read with red and blue swapped.
using Rgb = uint32_t;

constexpr Rgb MakeRgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<Rgb>(red) << 16 | static_cast<Rgb>(green) << 8 | blue;
}

constexpr Rgb FromColorref(COLORREF colour)
{
    return MakeRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

class Image
{
public:
    Image() = default;
    Image(int width, int height, Rgb fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // The pixel at (x, y), which must lie inside the image.
    Rgb At(int x, int y) const { return pixels_[Index(x, y)]; }
    void Set(int x, int y, Rgb colour) { pixels_[Index(x, y)] = colour; }
    const std::vector<Rgb>& Pixels() const { return pixels_; }
    // The part of the image inside `rect` (cut to the image).
    Image Crop(const RECT& rect) const;

    bool operator==(const Image& other) const = default;

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + x; }

    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

// Whether two colours differ by at most `tolerance` in each of red, green and blue.
bool ColoursMatch(Rgb a, Rgb b, int tolerance = 0);

// Pixels of `rect` ([left, right) x [top, bottom)) that do not match `expected`; a rectangle reaching
// outside the image counts its outside pixels as not matching.
size_t CountMismatches(const Image& image, const RECT& rect, Rgb expected, int tolerance = 0);

// Empty when every pixel of `rect` matches `expected`; otherwise what is wrong, for a test's message:
// "12 of 400 pixels of (10, 20)-(30, 40) differ from 0xff0000; the first, (10, 20), is 0x000000", or
// "(90, 0)-(110, 10) reaches outside the 100 x 50 image".
std::string CheckRegion(const Image& image, const RECT& rect, Rgb expected, int tolerance = 0);

// Empty when both images have the same size and every pixel matches; otherwise what differs.
std::string CompareImages(const Image& actual, const Image& expected, int tolerance = 0);

// An 8-bit RGB PNG; false with the reason in `error` when it cannot be written.
bool SavePng(const Image& image, const std::wstring& path, std::string* error = nullptr);
// A PNG of any format, as RGB (alpha composed on black); empty with the reason when it cannot be read.
std::optional<Image> LoadPng(const std::wstring& path, std::string* error = nullptr);

// "0x1a2b3c"
std::string ColourText(Rgb colour);

} // namespace vq::wincapture
