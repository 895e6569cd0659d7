/*
 * Reads pixels out of windows and bitmaps into Picture images and compares areas of them.
 * ReadBitmap, Mismatches and ChildRect are the pieces Frames builds its frame checks on.
 */
#include "Screen.h"

namespace panels_test
{

Picture CaptureClient(HWND window)
{
    return vq::wincapture::CaptureWindow(window);
}

Picture ReadBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    Picture picture(info.bmWidth, info.bmHeight);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for a top-down DIB, so row 0 of the buffer is the bitmap's top row,
    // as y is in the Picture.
    format.bmiHeader.biHeight = -info.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> rows(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    // The bitmap is converted to the 32-bit BI_RGB format whatever its own depth.
    GetDIBits(screen, bitmap, 0, info.bmHeight, rows.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < info.bmHeight; ++y)
    {
        for (int x = 0; x < info.bmWidth; ++x)
        {
            // Keeps the low 24 colour bits and drops the unused high byte.
            picture.Set(x, y, rows[static_cast<size_t>(y) * info.bmWidth + x] & 0xFFFFFF);
        }
    }
    return picture;
}

int Mismatches(const Picture& capture, POINT captureOrigin, const Picture& source, POINT sourceOrigin,
               SIZE size)
{
    int count = 0;
    for (int y = 0; y < size.cy; ++y)
    {
        for (int x = 0; x < size.cx; ++x)
        {
            if (capture.At(captureOrigin.x + x, captureOrigin.y + y) !=
                source.At(sourceOrigin.x + x, sourceOrigin.y + y))
            {
                ++count;
            }
        }
    }
    return count;
}

CRect ChildRect(const CWnd& child)
{
    CRect rect;
    child.GetWindowRect(&rect);
    ::MapWindowPoints(nullptr, ::GetParent(child.GetSafeHwnd()), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace panels_test
