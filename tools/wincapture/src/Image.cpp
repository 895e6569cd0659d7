/*
 * Implements the Image pixel buffer and the checks tests make on captured pictures. Pixels are
 * stored row-major, so pixel (x, y) sits at y * width + x. Every comparison goes through
 * ColoursMatch, which allows a per-channel tolerance, and the failure messages use the RectText,
 * PointText and ColourText helpers. CountMismatches counts pixels outside the image as failures,
 * CheckRegion rejects such rectangles before scanning, and CompareImages compares pixels only
 * after the sizes agree.
 */
#include <vq/wincapture/Image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vq::wincapture
{
namespace
{
std::string RectText(const RECT& rect)
{
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ")-(" +
           std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

std::string PointText(int x, int y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}
} // namespace

// Negative sizes clamp to 0, so Image(-3, 5) is 0 x 5 with no pixels and Empty() is true.
Image::Image(int width, int height, Rgb fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill)
{
}

// Each clamp is bounded by the previous one, so the size is never negative: on a 100 x 50 image,
// rect (-10, 40)-(20, 80) becomes (0, 40)-(20, 50), a 20 x 10 part; a rectangle wholly outside
// gives an empty image.
Image Image::Crop(const RECT& rect) const
{
    const int left = std::clamp<int>(rect.left, 0, width_);
    const int top = std::clamp<int>(rect.top, 0, height_);
    const int right = std::clamp<int>(rect.right, left, width_);
    const int bottom = std::clamp<int>(rect.bottom, top, height_);
    Image part(right - left, bottom - top);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            part.Set(x - left, y - top, At(x, y));
    return part;
}

// Shifts 0, 8 and 16 pick blue, green and red, and the high byte is ignored; 0x102030 against
// 0x122030 with tolerance 1 fails on red, which differs by 2.
bool ColoursMatch(Rgb a, Rgb b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

std::string ColourText(Rgb colour)
{
    char text[16];
    // Masked to 24 bits and printed as six lowercase hex digits with leading zeros.
    std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(colour & 0xFFFFFF));
    return text;
}

// A rectangle with left >= right or top >= bottom counts 0; Contains is tested first, so At is
// never read outside the image.
size_t CountMismatches(const Image& image, const RECT& rect, Rgb expected, int tolerance)
{
    size_t count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (!image.Contains(x, y) || !ColoursMatch(image.At(x, y), expected, tolerance))
                ++count;
    return count;
}

std::string CheckRegion(const Image& image, const RECT& rect, Rgb expected, int tolerance)
{
    // Validating first lets the scan below call At without bounds checks; an empty but ordered
    // rectangle passes and yields an empty result, because it has no pixels.
    if (rect.left < 0 || rect.top < 0 || rect.right > image.Width() || rect.bottom > image.Height() ||
        rect.left > rect.right || rect.top > rect.bottom)
        return RectText(rect) + " reaches outside the " + std::to_string(image.Width()) + " x " +
               std::to_string(image.Height()) + " image";
    const size_t count = CountMismatches(image, rect, expected, tolerance);
    if (count == 0)
        return {};
    // A second row-major scan finds the first mismatch for the message; with count above 0 and
    // every pixel inside, it always returns from within the loop.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (!ColoursMatch(image.At(x, y), expected, tolerance))
                return std::to_string(count) + " of " +
                       std::to_string(static_cast<size_t>(rect.right - rect.left) *
                                      static_cast<size_t>(rect.bottom - rect.top)) +
                       " pixels of " + RectText(rect) + " differ from " + ColourText(expected) +
                       "; the first, " + PointText(x, y) + ", is " + ColourText(image.At(x, y));
    return {};
}

std::string CompareImages(const Image& actual, const Image& expected, int tolerance)
{
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return "the image is " + std::to_string(actual.Width()) + " x " + std::to_string(actual.Height()) +
               ", expected " + std::to_string(expected.Width()) + " x " + std::to_string(expected.Height());
    size_t count = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < actual.Height(); ++y)
        for (int x = 0; x < actual.Width(); ++x)
            if (!ColoursMatch(actual.At(x, y), expected.At(x, y), tolerance) && count++ == 0)
            {
                firstX = x;
                firstY = y;
            }
    if (count == 0)
        return {};
    return std::to_string(count) + " pixels differ; the first, " + PointText(firstX, firstY) + ", is " +
           ColourText(actual.At(firstX, firstY)) + ", expected " + ColourText(expected.At(firstX, firstY));
}

} // namespace vq::wincapture
