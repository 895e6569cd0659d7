/*
 * Base window of the pages. Bind stores the device, font slot and tooltip control and binds the
 * placer to this window. LoadBackground picks the page's bitmap from the model's skin, and erasing
 * paints that bitmap as a band. Bind must run before LoadBackground.
 */
#include "panels/PageView.h"

#include <devicelib/ModelFamily.h>

#include "panels/BackgroundBand.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(PageView, CWnd)

BEGIN_MESSAGE_MAP(PageView, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void PageView::Bind(Device* owner, FontSlot* slot, CToolTipCtrl* tips)
{
    device = owner;
    font = slot;
    tooltip = tips;
    placer.Bind(*this, font, tooltip);
}

void PageView::LoadBackground()
{
    const uint32_t id =
        BitmapsOf(ProfileOf(device->GetModel(), device->adat.GetAdatCount()).skin).*pageBitmap;
    if (id != 0)
        LoadResourceBitmap(background, id);
}

BOOL PageView::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    PaintBackgroundBand(*dc, background, client);
    // TRUE reports the background as erased, so the default erase is not needed.
    return TRUE;
}

} // namespace Vorq
