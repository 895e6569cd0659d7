/*
 * Keeps the window's controls in the order they were attached, hands them parameter values and
 * mouse events, and draws them through LICE into the off-screen draw bitmap. Each control's index
 * is its position in that list. Loaded images stay owned by this object, so the IBitmap handles it
 * returns point into storage that lives as long as it does.
 */
#include "iplug/IGraphics.h"

#include "iplug/IPlugBase.h"

#include <algorithm>

namespace
{
LICE_pixel ToPixel(const IColor& color)
{
    return LICE_RGBA(static_cast<unsigned>(color.R), static_cast<unsigned>(color.G),
                     static_cast<unsigned>(color.B), static_cast<unsigned>(color.A));
}
} // namespace

IGraphics::IGraphics(IPlugBase* pPlug, int w, int h) : mPlug(pPlug), mWidth(w), mHeight(h) {}

IGraphics::~IGraphics() = default;

void IGraphics::AttachPanelBackground(const IColor& color)
{
    AttachControl(new IPanelControl(mPlug, IRECT(0, 0, mWidth, mHeight), color));
}

// Takes ownership of the control and returns its index, which is the last position.
int IGraphics::AttachControl(IControl* pControl)
{
    mControls.emplace_back(pControl);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx)
{
    if (idx < 0 || idx >= NControls())
        return nullptr;
    return mControls[static_cast<size_t>(idx)].get();
}

// A missing resource gives an empty IBitmap; nStates below 1 becomes 1. The image is kept in
// mBitmaps, and the returned handle points into it.
IBitmap IGraphics::LoadIBitmap(int ID, const char* /*name*/, int nStates, bool framesAreHorizontal)
{
    IBitmap bitmap;
    std::unique_ptr<LICE_IBitmap> image = LoadPNGResource(ID);
    if (!image)
        return bitmap;
    bitmap.mData = image.get();
    bitmap.W = image->getWidth();
    bitmap.H = image->getHeight();
    bitmap.N = nStates > 0 ? nStates : 1;
    bitmap.mFramesAreHorizontal = framesAreHorizontal;
    mBitmaps.push_back(std::move(image));
    return bitmap;
}

void IGraphics::SetAllControlsDirty()
{
    for (auto& control : mControls)
        control->SetDirty(false);
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
    // Plain values are first converted with the parameter's range, and values for an unknown index
    // are dropped; every control bound to the index then gets the value.
    if (!normalized)
    {
        const IParam* param = mPlug->GetParam(paramIdx);
        if (param == nullptr)
            return;
        value = param->GetNormalized(value);
    }
    for (auto& control : mControls)
        if (control->ParamIdx() == paramIdx)
            control->SetValueFromPlug(value);
}

void IGraphics::FillIRect(const IColor& color, const IRECT& rect)
{
    LICE_FillRect(mDrawBitmap.get(), rect.L, rect.T, rect.W(), rect.H(), ToPixel(color));
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& rect, int srcX, int srcY)
{
    // Copies at most one frame, cropped to the rectangle, starting at the frame offset srcX, srcY.
    const int width = std::min(rect.W(), bitmap.FrameWidth());
    const int height = std::min(rect.H(), bitmap.FrameHeight());
    LICE_Blit(mDrawBitmap.get(), bitmap.mData, rect.L, rect.T, srcX, srcY, width, height);
}

bool IGraphics::DrawDirtyControls()
{
    bool dirty = false;
    // TakeDirty is written first so that it runs on every control and clears each flag, even once
    // one dirty control has been found.
    for (auto& control : mControls)
        dirty = control->TakeDirty() || dirty;
    if (!dirty)
        return false;
    // If any control was dirty, every control is redrawn in attach order, not only the dirty ones.
    for (auto& control : mControls)
        control->Draw(this);
    return true;
}

int IGraphics::GetMouseControlIdx(int x, int y) const
{
    // Searches from the last attached control, so the one drawn last wins; -1 means no control
    // contains the point, and GetControl turns that into nullptr.
    for (int i = NControls() - 1; i >= 0; --i)
        if (mControls[static_cast<size_t>(i)]->GetRECT().Contains(x, y))
            return i;
    return -1;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    if (IControl* control = GetControl(GetMouseControlIdx(x, y)))
        control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    if (IControl* control = GetControl(GetMouseControlIdx(x, y)))
        control->OnMouseUp(x, y, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    if (IControl* control = GetControl(GetMouseControlIdx(x, y)))
        control->OnMouseDblClick(x, y, mod);
}
