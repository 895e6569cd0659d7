// Knobs drawn from a film strip of square frames (frame 0 the minimum) and turned by dragging:
// horizontally (the pages' choice) or around the centre. Notifies its parent with WM_HSCROLL, sent:
// code 5 while a drag changes the value, code 4 at every release.
#pragma once

#include <afxwin.h>

#include <array>
#include <cstdint>

#include "panels/NumericControl.h"

namespace Vorq
{

class Pot : public CWnd, public NumericControl
{
    DECLARE_DYNAMIC(Pot)
public:
    Pot() = default;

    // The pan and balance strip (IDB_POT): 41 frames of 40 x 40, linear step a tenth of a frame.
    bool LoadStrip();
    // Repaints on every call, changed or not, then clamps and stores.
    bool SetValue(int32_t v) override;

    // The frame of the film for a fraction 0 .. 1 of the range.
    virtual int32_t FrameIndex(double fraction);
    virtual void NotifyParent(UINT code);

    void SetLinearDrag(bool on) { linearDrag = on; }
    // The knob's travel in units of pi, clockwise from straight up; an angular drag uses the span.
    void SetSweep(double upper, double lower)
    {
        sweepUpper = upper;
        sweepLower = lower;
        sweepSpan = upper - lower;
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

    void StartDrag(CPoint point);
    void DragLinear(CPoint point);
    void DragAngular(CPoint point);

    bool linearDrag = false;
    int32_t linearStep = 0;
    CBitmap* strip = nullptr;
    int32_t frameCount = 0;
    double sweepUpper = 0.8;
    double sweepLower = -0.8;
    double sweepSpan = 1.6;
    double referenceAngle = 0.0;
    CPoint centre;
    bool dragging = false;
    CPoint lastPoint;
};

class BigKnob : public Pot
{
    DECLARE_DYNAMIC(BigKnob)

private:
    DECLARE_MESSAGE_MAP()
};

// The master-volume knob: the strips IDB_MASTER_1 to IDB_MASTER_4 (104-pixel frames: 6, 8, 8 and 7) as one
// film of 29 frames.
class MasterVol : public BigKnob
{
    DECLARE_DYNAMIC(MasterVol)
public:
    bool LoadStrips();
    // Also makes the strip that holds the frame the one in use.
    int32_t FrameIndex(double fraction) override;

private:
    DECLARE_MESSAGE_MAP()

    std::array<CBitmap*, 4> strips{};
    std::array<int32_t, 4> stripFrames{};
};

} // namespace Vorq
