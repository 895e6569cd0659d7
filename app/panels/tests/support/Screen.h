#pragma once
// Pixels read back from real windows and from the bitmaps the controls draw from.
#include <afxwin.h>

#include <vector>

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;

    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The client area of a window as it stands on its surface, copied with BitBlt from its DC.
Picture CaptureClient(HWND window);
// The bitmap's own pixels.
Picture ReadBitmap(HBITMAP bitmap);
// Pixels that differ between an area of a capture and an area of a bitmap of the same size.
int Mismatches(const Picture& capture, POINT captureOrigin, const Picture& source, POINT sourceOrigin, SIZE size);
// The rectangle of a child window in its parent's client coordinates.
CRect ChildRect(const CWnd& child);
