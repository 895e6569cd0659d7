/*
 * Writes an Image to a PNG file and reads one back through libpng's simplified png_image API, over
 * stdio files opened with wide-character paths. Saving unpacks each packed Rgb pixel into three
 * bytes (red, green, blue) and hands the whole buffer to libpng. Loading asks libpng for 8-bit RGB
 * whatever the file holds, then packs each byte triple back with MakeRgb. Both functions report
 * failure through an optional error string that holds the narrowed path and, where there is one,
 * libpng's message. The FILE handle is closed by FileCloser on every return path.
 */
#include <vq/wincapture/Image.h>

#include <cstdio>
#include <memory>

#include <png.h>

namespace vq::wincapture
{
namespace
{
// A side longer than this is no window of ours and would make the buffer's size overflow.
constexpr png_uint_32 LongestSide = 16384;

// Deleter for unique_ptr, so that each early return below closes the file without a separate
// fclose.
struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Sets the text only when the caller passed somewhere to put it. It returns false so that a caller
// can write `return Failed(...)`.
bool Failed(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
    return false;
}

std::optional<Image> NoImage(std::string* error, std::string text)
{
    Failed(error, std::move(text));
    return std::nullopt;
}

// Keeps ASCII characters and turns every other wide character into '?', so L"café.png" becomes
// "caf?.png" in the message.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}
} // namespace

bool SavePng(const Image& image, const std::wstring& path, std::string* error)
{
    if (image.Empty())
        return Failed(error, "an empty image cannot be saved");
    std::vector<png_byte> rgb;
    // Three bytes per pixel, in the row-major order of Pixels().
    rgb.reserve(image.Pixels().size() * 3);
    for (Rgb pixel : image.Pixels())
    {
        // The packed value is 0xRRGGBB, so the shifts and the truncating casts split 0xC80A14 into
        // 0xC8, 0x0A and 0x14.
        rgb.push_back(static_cast<png_byte>(pixel >> 16));
        rgb.push_back(static_cast<png_byte>(pixel >> 8));
        rgb.push_back(static_cast<png_byte>(pixel));
    }
    File file(_wfopen(path.c_str(), L"wb"));
    if (!file)
        return Failed(error, "cannot create " + Narrow(path));
    png_image header = {};
    header.version = PNG_IMAGE_VERSION;
    header.width = static_cast<png_uint_32>(image.Width());
    header.height = static_cast<png_uint_32>(image.Height());
    header.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng work the stride out from the width and the format, which
    // matches the tightly packed buffer above.
    const bool written = png_image_write_to_stdio(&header, file.get(), 0, rgb.data(), 0, nullptr) != 0;
    // The message is copied out before png_image_free releases the image's state.
    const std::string message = header.message;
    png_image_free(&header);
    if (!written)
        return Failed(error, "cannot write " + Narrow(path) + ": " + message);
    return true;
}

std::optional<Image> LoadPng(const std::wstring& path, std::string* error)
{
    File file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return NoImage(error, "cannot open " + Narrow(path));
    png_image header = {};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&header, file.get()))
        return NoImage(error, "not a PNG file: " + Narrow(path) + ": " + header.message);
    // Checked before PNG_IMAGE_SIZE sizes the buffer. At the limit it is 16384 × 16384 × 3 =
    // 805,306,368 bytes.
    if (header.width == 0 || header.height == 0 || header.width > LongestSide || header.height > LongestSide)
    {
        // begin_read has allocated libpng state, so it is freed on this path as well.
        png_image_free(&header);
        return NoImage(error, "a PNG of " + std::to_string(header.width) + " x " +
                                  std::to_string(header.height) + " pixels is not read");
    }
    // Setting the format after the header has been read makes libpng convert any file type to
    // 8-bit RGB.
    header.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(header));
    // Any alpha channel is composited onto this black background.
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&header, &black, rgb.data(), 0, nullptr))
    {
        const std::string message = header.message;
        png_image_free(&header);
        return NoImage(error, "cannot read " + Narrow(path) + ": " + message);
    }
    Image image(static_cast<int>(header.width), static_cast<int>(header.height));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
        {
            // Rows are contiguous, so the pixel at x 2, y 1 of a 40-wide image starts at byte (1 ×
            // 40 + 2) × 3 = 126.
            const png_byte* pixel = &rgb[(static_cast<size_t>(y) * image.Width() + x) * 3];
            image.Set(x, y, MakeRgb(pixel[0], pixel[1], pixel[2]));
        }
    return image;
}

} // namespace vq::wincapture
