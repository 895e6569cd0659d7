/*
 * Provides the helpers that every gallery picture goes through. CaptureScreen copies screen pixels
 * through GDI into a top-down 32-bit DIB section and converts them to an Image. Settle runs this
 * thread's messages so that windows have painted before a capture. WriteShot saves the image as a
 * PNG and prints either the path or the reason it failed.
 */
#include "Shots.h"

#include <afxwin.h>

#include <cstdio>

vq::wincapture::Image CaptureScreen(const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row y of the bits is screen row area.top + y
    // at index y x width + x.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // GdiFlush makes sure the BitBlt has finished before the bits are read.
    GdiFlush();
    vq::wincapture::Image image(width, height);
    const auto* pixels = static_cast<const DWORD*>(bits);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The mask keeps the three colour bytes and drops the fourth byte of each pixel.
            image.Set(x, y, pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
        }
    }
    // The previous object is selected back in before the section is deleted.
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

void Settle(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    // The unsigned subtraction still measures the time correctly when the tick count wraps.
    while (GetTickCount() - start < milliseconds)
    {
        MSG msg;
        // The peek leaves the message in the queue, and PumpMessage then removes and dispatches
        // it. With no message waiting, the loop sleeps up to 10 ms or until input arrives.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            AfxGetApp()->PumpMessage();
        }
        else
        {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
}

bool WriteShot(const vq::wincapture::Image& image, const std::wstring& folder, const wchar_t* name)
{
    const std::wstring path = folder + L"\\" + name;
    std::string error;
    // An empty image counts as a failure without calling SavePng.
    if (image.Empty() || !vq::wincapture::SavePng(image, path, &error))
    {
        fwprintf(stderr, L"panels_gallery: %ls not written: %hs\n", path.c_str(),
                 image.Empty() ? "nothing was captured" : error.c_str());
        return false;
    }
    wprintf(L"%ls\n", path.c_str());
    return true;
}
