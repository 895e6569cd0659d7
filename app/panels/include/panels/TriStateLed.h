// An indicator with three looks from a three-frame strip: state 1 frame 0, state 2 frame 1, state 0
// frame 2; any other state frame 1 with the state-0 caption colour. It sends no notification.
#pragma once

#include <afxwin.h>

#include <cstdint>

#include "panels/BitmapCache.h"

namespace Vorq
{

class TriStateLed : public CWnd
{
    DECLARE_DYNAMIC(TriStateLed)
public:
    TriStateLed() = default;

    // As Button::SetBitmap; the pages use mode 1.
    virtual bool SetBitmap(uint32_t id, int32_t mode);
    // Only in the modes 0, 1 and 2, and only on a change, the LED takes the state and repaints.
    void SetState(int32_t state);
    int32_t GetState() const { return state; }

    void SetFontSlot(FontSlot* slot) { font = slot; }
    void SetTextFormat(UINT format) { textFormat = format; }
    // Caption colours by state (0 also stands for any state but 1 and 2) and when disabled.
    void SetStateColours(COLORREF state0, COLORREF state1, COLORREF state2)
    {
        colours[0] = state0;
        colours[1] = state1;
        colours[2] = state2;
    }
    void SetDisabledColour(COLORREF colour) { disabledColour = colour; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg LRESULT OnPrint(WPARAM dc, LPARAM flags);

private:
    void Draw(CDC& dc);

    CBitmap* bitmap = nullptr;
    CRect frame;
    FontSlot* font = nullptr;
    UINT textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    COLORREF colours[3] = {0, 0, 0};
    COLORREF disabledColour = 0;
    int32_t mode = 0;
    int32_t state = 0;
};

} // namespace Vorq
