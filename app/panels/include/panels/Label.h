// A text label without background: the parent's picture shows around and behind the letters.
#pragma once

#include <afxwin.h>

#include "panels/BitmapCache.h"

namespace Vorq
{

class Label : public CWnd
{
    DECLARE_DYNAMIC(Label)
public:
    Label() = default;

    // The DrawText format of the window text; takes effect at the next paint.
    virtual bool SetFormat(UINT format);
    void SetFontSlot(FontSlot* slot) { font = slot; }
    void SetTextColour(COLORREF colour) { textColour = colour; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();

private:
    FontSlot* font = nullptr;
    UINT textFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    COLORREF textColour = 0;
};

} // namespace Vorq
