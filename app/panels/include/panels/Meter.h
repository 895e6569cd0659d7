// A level bar of 159 steps of 0.3 dB from strip IDB_METER (34 x 159: an unlit frame, then a lit one):
// step s lights the bottom s + 1 rows. Drawn through a composition bitmap; it keeps no peak.
#pragma once

#include <afxwin.h>

#include <cstdint>

#include "panels/NumericControl.h"

namespace Vorq
{

class RepaintBatch;

class Meter : public CWnd, public NumericControl
{
    DECLARE_DYNAMIC(Meter)
public:
    Meter() = default;

    // The strip and a composition bitmap of one frame; true when that set the lit rows (always the
    // first time).
    bool LoadStrip();
    // Repaints only when the lit rows change.
    bool SetValue(int32_t v) override;
    // Shows the step of a 16-bit level (MeterSteps).
    void SetLevel(uint16_t level);
    // The same, with the repaint left to the batch, which gets the meter only when its lit rows change.
    void SetLevel(uint16_t level, RepaintBatch& batch);

    int32_t GetLitTop() const { return litTop; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();

private:
    // Sets the lit top from the value; true when it changed (and the meter is to be repainted).
    bool UpdateLitTop();
    // The same without asking for the repaint.
    bool MoveLitTop();

    CBitmap* strip = nullptr;
    CBitmap composition;
    int32_t stripHeight = 0;
    int32_t frameWidth = 0;
    int32_t litTop = -1;
};

} // namespace Vorq
