/*
 * Draws a vertical level meter from the IDB_METER strip, whose left half is the unlit meter and
 * right half the lit one. A level becomes a step count through MeterSteps, then the top lit row
 * through MeterLitTop. A repaint follows only when that row moves, either at once through
 * Invalidate or later through a RepaintBatch.
 */
#include "panels/Meter.h"

#include <algorithm>

#include "PanelBitmaps.h"
#include "panels/BitmapCache.h"
#include "panels/MeterLaw.h"
#include "panels/RepaintBatch.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(Meter, CWnd)

BEGIN_MESSAGE_MAP(Meter, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

bool Meter::LoadStrip()
{
    strip = BitmapCache::Get(IDB_METER);
    if (strip == nullptr)
    {
        return false;
    }
    BITMAP info{};
    strip->GetBitmap(&info);
    // Each frame is half the strip. The composition bitmap is one frame wide and uses the strip's
    // planes and bits per pixel.
    frameWidth = info.bmWidth / 2;
    stripHeight = info.bmHeight;
    composition.DeleteObject();
    composition.CreateBitmap(frameWidth, stripHeight, info.bmPlanes, info.bmBitsPixel, nullptr);
    // The result says whether the lit row moved, so a successful load can still return false.
    return UpdateLitTop();
}

bool Meter::SetValue(int32_t v)
{
    if (!NumericControl::SetValue(v))
    {
        return false;
    }
    return UpdateLitTop();
}

void Meter::SetLevel(uint16_t level)
{
    SetValue(MeterSteps(level));
}

void Meter::SetLevel(uint16_t level, RepaintBatch& batch)
{
    // The repaint is left to the batch instead of an immediate Invalidate.
    if (NumericControl::SetValue(MeterSteps(level)) && MoveLitTop())
    {
        batch.Add(*this);
    }
}

bool Meter::UpdateLitTop()
{
    if (!MoveLitTop())
    {
        return false;
    }
    Invalidate(TRUE);
    return true;
}

bool Meter::MoveLitTop()
{
    const int32_t top = MeterLitTop(value);
    if (top == litTop)
    {
        return false;
    }
    litTop = top;
    return true;
}

BOOL Meter::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void Meter::OnPaint()
{
    CPaintDC dc(this);
    if (strip == nullptr || composition.GetSafeHandle() == nullptr)
    {
        return;
    }
    // Rows from the lit top down come from the lit (right) frame, the rows above from the unlit one.
    const int32_t lit = std::clamp(litTop, 0, stripHeight);
    CDC canvas;
    canvas.CreateCompatibleDC(&dc);
    CBitmap* previousCanvas = canvas.SelectObject(&composition);
    CDC source;
    source.CreateCompatibleDC(&dc);
    CBitmap* previousSource = source.SelectObject(strip);
    // With litTop 40 in a 100 row strip, rows 40 to 99 come from x frameWidth and rows 0 to 39
    // from x 0. The finished frame then reaches the window in one copy.
    canvas.BitBlt(0, lit, frameWidth, stripHeight - lit, &source, frameWidth, lit, SRCCOPY);
    canvas.BitBlt(0, 0, frameWidth, lit, &source, 0, 0, SRCCOPY);
    source.SelectObject(previousSource);
    dc.BitBlt(0, 0, frameWidth, stripHeight, &canvas, 0, 0, SRCCOPY);
    canvas.SelectObject(previousCanvas);
}

} // namespace Vorq
