// Software bitmaps of the plug-in window: 32-bit pixels (0xAARRGGBB, which is B, G, R, A in
// memory, the layout of a 32-bit DIB), fills, blits and PNG decoding.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using LICE_pixel = uint32_t;

constexpr LICE_pixel LICE_RGBA(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr unsigned LICE_GETA(LICE_pixel p)
{
    return (p >> 24) & 0xFF;
}
constexpr unsigned LICE_GETR(LICE_pixel p)
{
    return (p >> 16) & 0xFF;
}
constexpr unsigned LICE_GETG(LICE_pixel p)
{
    return (p >> 8) & 0xFF;
}
constexpr unsigned LICE_GETB(LICE_pixel p)
{
    return p & 0xFF;
}

class LICE_IBitmap
{
public:
    virtual ~LICE_IBitmap() = default;
    virtual LICE_pixel* getBits() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Pixels from one row to the next.
    virtual int getRowSpan() const = 0;
    virtual HDC getDC() const { return nullptr; }

    const LICE_pixel* getBits() const { return const_cast<LICE_IBitmap*>(this)->getBits(); }
};

class LICE_MemBitmap : public LICE_IBitmap
{
public:
    LICE_MemBitmap(int width, int height);
    LICE_pixel* getBits() override { return mPixels.data(); }
    int getWidth() const override { return mWidth; }
    int getHeight() const override { return mHeight; }
    int getRowSpan() const override { return mWidth; }

private:
    int mWidth;
    int mHeight;
    std::vector<LICE_pixel> mPixels;
};

// A top-down DIB section selected into its own memory DC, so that GDI can draw text into it.
class LICE_SysBitmap : public LICE_IBitmap
{
public:
    LICE_SysBitmap(int width, int height);
    ~LICE_SysBitmap() override;
    LICE_SysBitmap(const LICE_SysBitmap&) = delete;
    LICE_SysBitmap& operator=(const LICE_SysBitmap&) = delete;

    LICE_pixel* getBits() override { return mBits; }
    int getWidth() const override { return mWidth; }
    int getHeight() const override { return mHeight; }
    int getRowSpan() const override { return mWidth; }
    HDC getDC() const override { return mDC; }

private:
    int mWidth;
    int mHeight;
    HDC mDC = nullptr;
    HBITMAP mBitmap = nullptr;
    HGDIOBJ mOldBitmap = nullptr;
    LICE_pixel* mBits = nullptr;
};

// Clipped to the destination.
void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color);
// Copies a source rectangle, blending by the source's alpha; clipped to both bitmaps.
void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstx, int dsty, int srcx, int srcy, int srcw,
               int srch);

// Decodes a PNG file image; nullptr when the data is not a PNG libpng can read.
std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromMemory(const void* data, size_t size);
// Decodes the resource of type "PNG" with the given number from a module.
std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromResource(HINSTANCE module, int resourceId);
