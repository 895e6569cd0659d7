#include "panels/RepaintBatch.h"

namespace Vorq
{

void RepaintBatch::Flush(CWnd& page)
{
    if (controls.empty())
        return;
    CRgn area;
    area.CreateRectRgn(0, 0, 0, 0);
    for (CWnd* control : controls)
    {
        CRect rect;
        control->GetWindowRect(&rect);
        page.ScreenToClient(&rect);
        CRgn one;
        one.CreateRectRgnIndirect(&rect);
        area.CombineRgn(&area, &one, RGN_OR);
    }
    controls.clear();
    // The pages paint their background only when erased, which this does not ask for: the page's
    // own paint in the area draws nothing, and the controls draw themselves whole.
    page.RedrawWindow(nullptr, &area, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

} // namespace Vorq
