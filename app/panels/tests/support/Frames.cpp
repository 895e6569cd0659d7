/*
 * Compares a control's pixels in a parent's capture with one frame of a strip bitmap taken from
 * BitmapCache, counts pixels of one colour, and reads a window class's double-click style.
 * FrameMismatches places the control with ChildRect and hands both areas to Mismatches.
 */
#include "Frames.h"

#include "panels/BitmapCache.h"

namespace panels_test
{

Picture Strip(uint32_t id)
{
    CBitmap* bitmap = Vorq::BitmapCache::Get(id);
    // A cache miss gives an empty Picture rather than a failure.
    return bitmap != nullptr ? ReadBitmap(static_cast<HBITMAP>(bitmap->GetSafeHandle())) : Picture{};
}

int FrameMismatches(const Picture& parentCapture, const CWnd& control, uint32_t stripId, int frame,
                    const CRect* part, int frameWidth)
{
    const Picture strip = Strip(stripId);
    const CRect where = ChildRect(control);
    const CRect area = part != nullptr ? *part : CRect(0, 0, where.Width(), where.Height());
    // Source x is frame * width + part left; for example, frame 2, width 40 and part left 5 read
    // the strip from x = 85.
    const int width = frameWidth != 0 ? frameWidth : where.Width();
    return Mismatches(parentCapture, {where.left + area.left, where.top + area.top}, strip,
                      {frame * width + area.left, area.top}, area.Size());
}

int CountColour(const Picture& parentCapture, const CWnd& control, COLORREF colour)
{
    const CRect where = ChildRect(control);
    int count = 0;
    for (int y = where.top; y < where.bottom; ++y)
    {
        for (int x = where.left; x < where.right; ++x)
        {
            count += parentCapture.At(x, y) == Colour(colour) ? 1 : 0;
        }
    }
    return count;
}

bool HasDoubleClicks(const CWnd& window)
{
    return (GetClassLongPtrW(window.GetSafeHwnd(), GCL_STYLE) & CS_DBLCLKS) != 0;
}

} // namespace panels_test
