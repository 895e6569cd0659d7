// A dialog whose background is one bitmap (the skin), drawn in one of five modes, that the user
// moves by dragging its background and that can be transparent where the skin shows a key colour.
#pragma once

#include <afxwin.h>

#include <cstdint>

namespace Vorq
{

enum SkinDrawMode : int32_t
{
    TopLeft = 0,   // unscaled at the top-left corner
    Tile = 1,      // repeated from the top-left corner
    Centre = 2,    // unscaled, centred (cut on every side when larger than the client area)
    Stretch = 3,   // stretched over the client area
    FitWindow = 4, // as TopLeft; the window takes the skin's size
};

class CDialogSK : public CDialog
{
    DECLARE_DYNAMIC(CDialogSK)
public:
    CDialogSK(UINT templateId, CWnd* parent);
    ~CDialogSK() override;

    BOOL OnInitDialog() override;

    // Loads the skin from the resource module; a missing resource leaves the dialog without skin and
    // still reports true (the handle overload's result).
    bool SetBitmap(UINT resourceId);
    // Takes ownership of the handle (null: no skin); false, and the handle deleted, when its size
    // cannot be read.
    bool SetBitmap(HBITMAP bitmap);
    void SetDrawMode(int32_t mode);
    void EnableMoveByDrag(bool on);
    // Pixels of exactly this colour become transparent, for drawing and for clicks, when the system
    // offers layered windows; otherwise the window stays opaque.
    void SetColourKey(COLORREF colour);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);

private:
    void DrawSkin(CDC& dc);

    BOOL moveByDrag = TRUE;
    HBITMAP background = nullptr;
    int32_t backgroundWidth = 0;
    int32_t backgroundHeight = 0;
    int32_t drawMode = TopLeft;
};

} // namespace Vorq
