/*
 * Paints a caption with no background of its own: the window text in the font slot's font and
 * textColour, laid out by the DrawText flags from SetFormat. Nothing is drawn when the text is
 * empty or no slot is set.
 */
#include "panels/Label.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(Label, CWnd)

BEGIN_MESSAGE_MAP(Label, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

bool Label::SetFormat(UINT format)
{
    textFormat = format;
    return true;
}

BOOL Label::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void Label::OnPaint()
{
    CPaintDC dc(this);
    CString text;
    GetWindowText(text);
    if (text.IsEmpty() || font == nullptr)
    {
        return;
    }
    CRect client;
    GetClientRect(&client);
    dc.SetTextColor(textColour);
    dc.SetBkMode(TRANSPARENT);
    CFont* previous = *font ? dc.SelectObject(font->get()) : nullptr;
    dc.DrawText(text, &client, textFormat);
    if (previous != nullptr)
    {
        dc.SelectObject(previous);
    }
}

} // namespace Vorq
