#pragma once
// Pixel checks of the kit's controls against the strips they draw from.
#include <afxwin.h>

#include <cstdint>

#include "Screen.h"

namespace panels_test
{

// The strip of a resource id, read back from the shared BitmapCache bitmap.
Picture Strip(uint32_t id);

// Pixels of a control (its whole client area, or the part given in its client coordinates) that
// differ from frame `frame` of the strip, frames being `frameWidth` wide (the control's width
// by default).
int FrameMismatches(const Picture& parentCapture, const CWnd& control, uint32_t stripId, int frame,
                    const CRect* part = nullptr, int frameWidth = 0);

// Pixels of exactly this colour inside a control's area of a parent's capture.
int CountColour(const Picture& parentCapture, const CWnd& control, COLORREF colour);

// Whether the window's class reports double clicks.
bool HasDoubleClicks(const CWnd& window);

} // namespace panels_test
