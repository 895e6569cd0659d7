/*
 * A lamp that shows one frame of a bitmap strip and a caption, both chosen by its state. It draws
 * on WM_PAINT and on WM_PRINT.
 */
#include "panels/TriStateLed.h"

#include "panels/Button.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(TriStateLed, CWnd)

BEGIN_MESSAGE_MAP(TriStateLed, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_MESSAGE(WM_PRINT, OnPrint)
END_MESSAGE_MAP()

bool TriStateLed::SetBitmap(uint32_t id, int32_t newMode)
{
    if (!TakeStrip(*this, id, bitmap, frame))
    {
        return false;
    }
    mode = newMode;
    return true;
}

void TriStateLed::SetState(int32_t newState)
{
    // Compared unsigned, so that a negative mode counts as large.
    if (static_cast<uint32_t>(mode) > 2 || newState == state)
    {
        return;
    }
    state = newState;
    Invalidate(TRUE);
}

BOOL TriStateLed::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void TriStateLed::OnPaint()
{
    CPaintDC dc(this);
    Draw(dc);
}

LRESULT TriStateLed::OnPrint(WPARAM dc, LPARAM)
{
    Draw(*CDC::FromHandle(reinterpret_cast<HDC>(dc)));
    return 0;
}

void TriStateLed::Draw(CDC& dc)
{
    if (bitmap == nullptr)
    {
        return;
    }
    // State 1 shows frame 0 with colours[1]. State 2 shows frame 1 with colours[2]. State 0 shows
    // frame 2 with colours[0]. Any other state shows frame 1 with colours[0]. A disabled window
    // overrides the colour. With 20-pixel frames, state 0 starts 40 pixels into the strip.
    int frameIndex = 1;
    COLORREF colour = colours[0];
    if (state == 1)
    {
        frameIndex = 0;
        colour = colours[1];
    }
    else if (state == 2)
    {
        colour = colours[2];
    }
    else if (state == 0)
    {
        frameIndex = 2;
    }
    if (!IsWindowEnabled())
    {
        colour = disabledColour;
    }
    DrawFrameWithCaption(*this, dc, *bitmap, frame, frameIndex * frame.Width(), font, textFormat, colour);
}

} // namespace Vorq
