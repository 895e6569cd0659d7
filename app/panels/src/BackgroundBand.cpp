/*
 * Paints a page's background: the bitmap at its own size at the client's top-left, then its first
 * column stretched over any width still uncovered; nothing without a bitmap.
 */
#include "panels/BackgroundBand.h"

namespace Vorq
{

void PaintBackgroundBand(CDC& dc, CBitmap& bitmap, const CRect& client)
{
    if (bitmap.GetSafeHandle() == nullptr)
    {
        return;
    }
    BITMAP info{};
    bitmap.GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* previous = memory.SelectObject(&bitmap);
    dc.BitBlt(client.left, client.top, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    const int rest = client.Width() - info.bmWidth;
    if (rest > 0)
    {
        // A one-pixel-wide source column: a 600-pixel bitmap on an 800-pixel page repeats column 0
        // over the last 200 pixels.
        dc.StretchBlt(client.left + info.bmWidth, client.top, rest, info.bmHeight, &memory, 0, 0, 1,
                      info.bmHeight, SRCCOPY);
    }
    memory.SelectObject(previous);
}

} // namespace Vorq
