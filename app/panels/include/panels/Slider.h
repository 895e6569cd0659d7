// Vertical faders: a thumb dragged along the track (IDB_TRACK, 20 x 199); the top is the loudest end. A
// position is the thumb's top edge, 0 .. travel - 1. Notifies its parent with WM_VSCROLL, sent:
// code 5 while a drag changes the value, code 4 at every release. While the user drags, values the
// owner sets are refused.
#pragma once

#include <afxwin.h>

#include <cstdint>

#include "panels/NumericControl.h"

namespace Vorq
{

class Slider : public CWnd, public NumericControl
{
    DECLARE_DYNAMIC(Slider)
public:
    Slider();

    virtual int32_t ValueToPosition(int32_t value) = 0;
    virtual int32_t PositionToValue(int32_t position) = 0;

    // The thumb and the track from BitmapCache; the thumb is centred across the track and stays at
    // the top until the first value is set.
    bool SetThumb(uint32_t thumbId);
    bool SetValue(int32_t v) override;

    int32_t GetTravel() const { return travel; }
    const CRect& GetThumbRect() const { return thumbRect; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

    void MoveThumb(int32_t top);
    void NotifyParent(UINT code);
    void Redraw();

    uint32_t trackId;
    uint32_t thumbId = 0;
    CRect thumbRect;
    bool dragging = false;
    int32_t grabOffset = 0;
    int32_t travel = 0;
};

// Three pixels a step, the minimum at the bottom.
class MicSlider : public Slider
{
    DECLARE_DYNAMIC(MicSlider)
public:
    int32_t ValueToPosition(int32_t value) override;
    int32_t PositionToValue(int32_t position) override;

private:
    DECLARE_MESSAGE_MAP()
};

// The mixer's fader law.
class MixSlider : public Slider
{
    DECLARE_DYNAMIC(MixSlider)
public:
    int32_t ValueToPosition(int32_t value) override;
    int32_t PositionToValue(int32_t position) override;

private:
    DECLARE_MESSAGE_MAP()
};

} // namespace Vorq
