// Owner-drawn buttons and indicators of the panel kit, drawn from a horizontal strip of frames:
// frame 0 unchecked, frame 1 checked. Text goes over the frame in the owner's font.
#pragma once

#include <afxwin.h>

#include <cstdint>

#include "panels/BitmapCache.h"

namespace Vorq
{

enum ButtonMode : int32_t
{
    Push = 0,   // notifies on every release; never checked
    Toggle = 1, // a release inside the frame inverts the checked state and notifies
    Latch = 2,  // a release inside the frame checks it and notifies; only the owner unchecks it
};

// Notifies its parent with WM_COMMAND BN_CLICKED, sent, so that the parent has handled it before the
// click handler returns.
class Button : public CWnd
{
    DECLARE_DYNAMIC(Button)
public:
    Button() = default;

    // Takes the strip from BitmapCache and the current client rectangle as the frame: one frame's
    // size and the click area. False, and the mode unchanged, when the strip is missing.
    virtual bool SetBitmap(uint32_t id, int32_t mode);

    // Toggle and Latch only; repaints only on a change and never notifies.
    void SetCheck(bool checked);
    bool GetCheck() const { return checked; }
    int32_t GetMode() const { return mode; }

    // Caption: the window text, in the slot's font (none without a slot), with a DrawText format
    // (centred on one line by default) and colours by state.
    void SetFontSlot(FontSlot* slot) { font = slot; }
    void SetTextFormat(UINT format) { textFormat = format; }
    void SetTextColour(COLORREF colour) { textColour = colour; }
    void SetCheckedColour(COLORREF colour) { checkedColour = colour; }
    void SetDisabledColour(COLORREF colour) { disabledColour = colour; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg LRESULT OnPrint(WPARAM dc, LPARAM flags);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

    void Draw(CDC& dc);
    void Notify();

    CBitmap* bitmap = nullptr;
    CRect frame;
    FontSlot* font = nullptr;
    UINT textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    COLORREF textColour = 0;
    COLORREF checkedColour = 0;
    COLORREF disabledColour = 0;
    int32_t mode = Push;
    bool checked = false;
};

// Takes a strip from BitmapCache and the window's client rectangle as one frame's size and
// invalidates the window; false, with nothing changed but the strip pointer (null), when the strip
// is missing.
bool TakeStrip(CWnd& window, uint32_t id, CBitmap*& strip, CRect& frame);

// Draws one frame of a strip at the window's origin and the window text over it, the way buttons
// and LEDs do.
void DrawFrameWithCaption(CWnd& window, CDC& dc, CBitmap& strip, const CRect& frame, int frameLeft,
                          FontSlot* font, UINT format, COLORREF colour);

} // namespace Vorq
