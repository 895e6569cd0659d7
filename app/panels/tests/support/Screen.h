#pragma once
// Pixels read back from real windows (through wincapture) and from the bitmaps the controls draw
// from.
#include <afxwin.h>

#include <vq/wincapture/Capture.h>

namespace panels_test
{

using Picture = vq::wincapture::Image;
using vq::wincapture::Rgb;

// A COLORREF as captures hold it.
constexpr Rgb Colour(COLORREF colour)
{
    return vq::wincapture::FromColorref(colour);
}

// The client area of a window as it stands on its surface.
Picture CaptureClient(HWND window);
// The bitmap's own pixels.
Picture ReadBitmap(HBITMAP bitmap);
// Pixels that differ between an area of a capture and an area of a bitmap of the same size.
int Mismatches(const Picture& capture, POINT captureOrigin, const Picture& source, POINT sourceOrigin,
               SIZE size);
// The rectangle of a child window in its parent's client coordinates.
CRect ChildRect(const CWnd& child);

} // namespace panels_test
