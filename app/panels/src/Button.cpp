/*
 * Paints owner-drawn buttons from a BitmapCache strip whose frames sit side by side: the unchecked
 * frame at x 0 and the checked frame one client width to the right, with the window text drawn
 * over it. SetBitmap picks the strip and the mode. WM_PAINT and WM_PRINT both reach Draw. A left
 * button release changes the checked state according to the mode and reports BN_CLICKED to the
 * parent.
 */
#include "panels/Button.h"

namespace Vorq
{

// Sets strip even when the cache has none, so a failed call leaves the caller with no strip. The
// frame becomes the client rectangle, which is also the size of each frame copied from the strip.
bool TakeStrip(CWnd& window, uint32_t id, CBitmap*& strip, CRect& frame)
{
    strip = BitmapCache::Get(id);
    if (strip == nullptr)
    {
        return false;
    }
    window.GetClientRect(&frame);
    window.Invalidate(TRUE);
    return true;
}

void DrawFrameWithCaption(CWnd& window, CDC& dc, CBitmap& strip, const CRect& frame, int frameLeft,
                          FontSlot* font, UINT format, COLORREF colour)
{
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* previousBitmap = memory.SelectObject(&strip);
    dc.BitBlt(0, 0, frame.Width(), frame.Height(), &memory, frameLeft, 0, SRCCOPY);
    memory.SelectObject(previousBitmap);

    CString text;
    window.GetWindowText(text);
    if (text.IsEmpty() || font == nullptr)
    {
        return;
    }
    dc.SetTextColor(colour);
    dc.SetBkMode(TRANSPARENT);
    // An empty slot leaves the DC's own font selected, and there is nothing to restore afterwards.
    CFont* previousFont = *font ? dc.SelectObject(font->get()) : nullptr;
    CRect area = frame;
    area.left += 3;
    area.right -= 3;
    dc.DrawText(text, &area, format);
    if (previousFont != nullptr)
    {
        dc.SelectObject(previousFont);
    }
}

IMPLEMENT_DYNAMIC(Button, CWnd)

BEGIN_MESSAGE_MAP(Button, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_MESSAGE(WM_PRINT, OnPrint)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

bool Button::SetBitmap(uint32_t id, int32_t newMode)
{
    if (!TakeStrip(*this, id, bitmap, frame))
    {
        return false;
    }
    mode = newMode;
    return true;
}

void Button::SetCheck(bool on)
{
    // Push buttons never hold a checked state, and an unchanged value skips the repaint.
    if ((mode != Toggle && mode != Latch) || on == checked)
    {
        return;
    }
    checked = on;
    Invalidate(TRUE);
}

BOOL Button::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void Button::OnPaint()
{
    CPaintDC dc(this);
    Draw(dc);
}

LRESULT Button::OnPrint(WPARAM dc, LPARAM)
{
    Draw(*CDC::FromHandle(reinterpret_cast<HDC>(dc)));
    return 0;
}

void Button::Draw(CDC& dc)
{
    if (bitmap == nullptr)
    {
        return;
    }
    const COLORREF colour = !IsWindowEnabled() ? disabledColour : checked ? checkedColour : textColour;
    DrawFrameWithCaption(*this, dc, *bitmap, frame, checked ? frame.Width() : 0, font, textFormat, colour);
}

void Button::OnLButtonUp(UINT, CPoint point)
{
    switch (mode)
    {
    // A push button notifies on any release, even one outside the frame.
    case Push:
        Notify();
        break;
    case Toggle:
        if (frame.PtInRect(point))
        {
            checked = !checked;
            Invalidate(TRUE);
            Notify();
        }
        break;
    // A latched button ignores further clicks; only SetCheck(false) releases it.
    case Latch:
        if (!checked && frame.PtInRect(point))
        {
            checked = true;
            Invalidate(TRUE);
            Notify();
        }
        break;
    default:
        break;
    }
}

void Button::Notify()
{
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

} // namespace Vorq
