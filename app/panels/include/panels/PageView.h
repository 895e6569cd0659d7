#pragma once
// What the input, output and mixer pages share: a child window of the settings panel, built once for
// one interface, whose background is its skin's page bitmap drawn as a band over the page's width, and
// whose controls are placed in the panel's font with the front panel's tooltip control.
#include <afxcmn.h>

#include <cstdint>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/PageControls.h"
#include "panels/PanelSkins.h"
#include "panels/RepaintBatch.h"

namespace Vorq
{

class PageView : public CWnd
{
    DECLARE_DYNAMIC(PageView)
protected:
    // pageBitmap: which of a skin's page bitmaps is this page's background.
    explicit PageView(uint32_t SkinBitmaps::*pageBitmap) : pageBitmap(pageBitmap) {}

    // The interface, the panel's font slot and the tooltip control that the page's controls use.
    void Bind(Device* owner, FontSlot* slot, CToolTipCtrl* tips);
    // The page's bitmap of the skin of the interface's model and ADAT channel count; none for a model
    // without a skin.
    void LoadBackground();

    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);

    Device* device = nullptr;
    FontSlot* font = nullptr;
    CToolTipCtrl* tooltip = nullptr;
    PagePlacer placer;
    // The meters a refresh changed, repainted together as it ends.
    RepaintBatch repaints;

private:
    uint32_t SkinBitmaps::*pageBitmap;
    CBitmap background;
};

} // namespace Vorq
