/*
 * Provides a small software raster for 32-bit pixels: in-memory bitmaps and bitmaps backed by GDI,
 * rectangle fill and blit that are clipped and alpha-blended per pixel through Blend, and PNG
 * loading into an in-memory bitmap through libpng's simplified API. The drawing functions read a
 * bitmap only through getBits, getWidth, getHeight and getRowSpan, so both bitmap kinds are drawn
 * the same way. A bitmap with no pixel memory is skipped.
 */
#include "iplug/LICE.h"

#include <png.h>

#include <algorithm>

namespace
{
// Our images are a few hundred pixels wide; anything far larger is not one of them.
constexpr png_uint_32 MaxImageSide = 8192;

// Source-over blend with rounding. With alpha 128, a destination channel of 0 and a source channel
// of 255, the result is (255*128 + 0 + 127) / 255 = 128. The result's alpha is the larger of the
// two alphas.
LICE_pixel Blend(LICE_pixel dest, LICE_pixel src)
{
    const unsigned alpha = LICE_GETA(src);
    if (alpha == 255)
        return src;
    if (alpha == 0)
        return dest;
    const auto mix = [alpha](unsigned d, unsigned s) { return (s * alpha + d * (255 - alpha) + 127) / 255; };
    return LICE_RGBA(mix(LICE_GETR(dest), LICE_GETR(src)), mix(LICE_GETG(dest), LICE_GETG(src)),
                     mix(LICE_GETB(dest), LICE_GETB(src)), std::max(LICE_GETA(dest), alpha));
}
} // namespace

// Negative sizes become 0, which gives an empty bitmap. Pixels start as 0.
LICE_MemBitmap::LICE_MemBitmap(int width, int height)
    : mWidth(std::max(width, 0)), mHeight(std::max(height, 0)),
      mPixels(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight), 0)
{
}

// Sizes are raised to at least 1 because a DIB section needs a nonzero extent. The 32-bit top-down
// DIB lets row 0 of mBits be the top row.
LICE_SysBitmap::LICE_SysBitmap(int width, int height)
    : mWidth(std::max(width, 1)), mHeight(std::max(height, 1))
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = mWidth;
    info.bmiHeader.biHeight = -mHeight; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The memory DC and the DIB section are created together; if either fails, the object keeps
    // zero size.
    mDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    mBitmap = CreateDIBSection(mDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (mDC == nullptr || mBitmap == nullptr)
    {
        // Without a surface the window draws nothing; keep a valid object with no pixels.
        mWidth = 0;
        mHeight = 0;
        return;
    }
    mBits = static_cast<LICE_pixel*>(bits);
    mOldBitmap = SelectObject(mDC, mBitmap);
}

// The original bitmap is put back into the DC before the DIB is deleted, so that the DIB is not
// still selected when DeleteObject runs.
LICE_SysBitmap::~LICE_SysBitmap()
{
    if (mOldBitmap != nullptr)
        SelectObject(mDC, mOldBitmap);
    if (mBitmap != nullptr)
        DeleteObject(mBitmap);
    if (mDC != nullptr)
        DeleteDC(mDC);
}

void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color)
{
    if (dest == nullptr || dest->getBits() == nullptr)
        return;
    // Clips to the bitmap. For example, x = -2 with w = 5 fills columns 0 through 2. A rectangle
    // lying fully outside leaves left >= right, so nothing is drawn.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + w, dest->getWidth());
    const int bottom = std::min(y + h, dest->getHeight());
    for (int row = top; row < bottom; ++row)
    {
        // The row span, not the width, steps between rows.
        LICE_pixel* line = dest->getBits() + static_cast<ptrdiff_t>(row) * dest->getRowSpan();
        for (int column = left; column < right; ++column)
            line[column] = Blend(line[column], color);
    }
}

void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int srcx, int srcy, int srcw,
               int srch)
{
    if (dest == nullptr || src == nullptr || dest->getBits() == nullptr || src->getBits() == nullptr)
        return;
    // Clip the source rectangle to the source, then the result to the destination.
    if (srcx < 0)
    {
        dstx -= srcx;
        srcw += srcx;
        srcx = 0;
    }
    if (srcy < 0)
    {
        dsty -= srcy;
        srch += srcy;
        srcy = 0;
    }
    // After source clipping, a source offset of -3 with dstx 10 and srcw 20 becomes srcx 0, dstx
    // 13 and srcw 17.
    srcw = std::min(srcw, src->getWidth() - srcx);
    srch = std::min(srch, src->getHeight() - srcy);
    // Any part that lands left of or above the destination advances the source start by the same
    // amount, so pixels stay aligned.
    if (dstx < 0)
    {
        srcx -= dstx;
        srcw += dstx;
        dstx = 0;
    }
    if (dsty < 0)
    {
        srcy -= dsty;
        srch += dsty;
        dsty = 0;
    }
    // A width or height that has gone to zero or below skips the copy loop.
    srcw = std::min(srcw, dest->getWidth() - dstx);
    srch = std::min(srch, dest->getHeight() - dsty);
    for (int row = 0; row < srch; ++row)
    {
        const LICE_pixel* from =
            src->getBits() + static_cast<ptrdiff_t>(srcy + row) * src->getRowSpan() + srcx;
        LICE_pixel* to = dest->getBits() + static_cast<ptrdiff_t>(dsty + row) * dest->getRowSpan() + dstx;
        for (int column = 0; column < srcw; ++column)
            to[column] = Blend(to[column], from[column]);
    }
}

// Returns null for empty input, for data libpng cannot read, for a zero side, or for a side over
// MaxImageSide. At 8192 x 8192 and 4 bytes per pixel, that limit caps a decode at 256 MiB.
std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromMemory(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return nullptr;
    if (image.width == 0 || image.height == 0 || image.width > MaxImageSide || image.height > MaxImageSide)
    {
        png_image_free(&image);
        return nullptr;
    }
    // Every colour type, bit depth and transparency form is expanded to 8-bit B, G, R, A.
    image.format = PNG_FORMAT_BGRA;
    // A row stride of 0 asks libpng for packed rows of width * 4 bytes, the same layout as the
    // bitmap's contiguous pixel buffer.
    auto bitmap =
        std::make_unique<LICE_MemBitmap>(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, bitmap->getBits(), 0, nullptr))
    {
        png_image_free(&image);
        return nullptr;
    }
    return bitmap;
}

// Looks up a resource of type "PNG" by numeric id. Resource memory belongs to the module, so
// nothing here is unlocked or freed.
std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromResource(HINSTANCE module, int resourceId)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
    if (resource == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return nullptr;
    return LICE_LoadPNGFromMemory(data, size);
}
