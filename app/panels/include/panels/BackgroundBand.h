// A background bitmap drawn at its own size at the top-left corner of a window, with its first
// pixel column stretched over the rest of the window's width at the bitmap's height, so that a
// window wider than its bitmap is still painted over its whole width.
#pragma once

#include <afxwin.h>

namespace Vorq
{

// Draws nothing for a bitmap without a handle. Rows below the bitmap's height are not touched.
void PaintBackgroundBand(CDC& dc, CBitmap& bitmap, const CRect& client);

} // namespace Vorq
