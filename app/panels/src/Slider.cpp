/*
 * Draws a vertical fader by composing a cached track bitmap and thumb bitmap off screen and then
 * copying the result to the window. Values and thumb positions are converted through
 * ValueToPosition and PositionToValue, which MicSlider and MixSlider supply from their fader laws.
 * Dragging moves the thumb pixel by pixel and sends WM_VSCROLL to the parent when the value
 * changes and on release. SetThumb must run before SetValue, because moving the thumb keeps the
 * height SetThumb gave it.
 */
#include "panels/Slider.h"

#include <algorithm>

#include "PanelBitmaps.h"
#include "panels/BitmapCache.h"
#include "panels/FaderLaw.h"
#include "panels/PanelMessages.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(Slider, CWnd)

BEGIN_MESSAGE_MAP(Slider, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

Slider::Slider() : trackId(IDB_TRACK) {}

bool Slider::SetThumb(uint32_t id)
{
    CBitmap* thumb = BitmapCache::Get(id);
    if (thumb == nullptr)
    {
        return false;
    }
    thumbId = id;
    BITMAP thumbInfo{};
    thumb->GetBitmap(&thumbInfo);
    thumbRect = CRect(0, 0, thumbInfo.bmWidth, thumbInfo.bmHeight);
    CBitmap* track = BitmapCache::Get(trackId);
    if (track == nullptr)
    {
        return false;
    }
    BITMAP trackInfo{};
    track->GetBitmap(&trackInfo);
    // Travel is how far the thumb's top can move. With a 20x199 track and a 16x30 thumb it is 169,
    // and the thumb is centred across the track at left 2.
    travel = trackInfo.bmHeight - thumbInfo.bmHeight;
    thumbRect.left = (trackInfo.bmWidth - thumbInfo.bmWidth) / 2;
    thumbRect.right = thumbRect.left + thumbInfo.bmWidth;
    return true;
}

bool Slider::SetValue(int32_t v)
{
    // While the user drags, values set from outside are refused, so the thumb stays under the
    // pointer.
    if (dragging)
    {
        return false;
    }
    NumericControl::SetValue(v);
    MoveThumb(ValueToPosition(value));
    Invalidate(TRUE);
    return true;
}

void Slider::MoveThumb(int32_t top)
{
    const int32_t height = thumbRect.Height();
    thumbRect.top = top;
    thumbRect.bottom = top + height;
}

BOOL Slider::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void Slider::OnPaint()
{
    CPaintDC dc(this);
    CBitmap* track = BitmapCache::Get(trackId);
    CBitmap* thumb = thumbId != 0 ? BitmapCache::Get(thumbId) : nullptr;
    if (track == nullptr || thumb == nullptr)
    {
        return;
    }
    BITMAP info{};
    track->GetBitmap(&info);
    CRect client;
    GetClientRect(&client);

    CDC composition;
    composition.CreateCompatibleDC(&dc);
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(&dc, info.bmWidth, info.bmHeight);
    CBitmap* previousCanvas = composition.SelectObject(&canvas);
    CDC source;
    source.CreateCompatibleDC(&dc);
    CBitmap* previousSource = source.SelectObject(track);
    composition.BitBlt(0, 0, info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
    source.SelectObject(thumb);
    composition.BitBlt(thumbRect.left, thumbRect.top, thumbRect.Width(), thumbRect.Height(), &source, 0, 0,
                       SRCCOPY);
    source.SelectObject(previousSource);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &composition, 0, 0, SRCCOPY);
    composition.SelectObject(previousCanvas);
}

void Slider::OnLButtonDown(UINT, CPoint point)
{
    if (!thumbRect.PtInRect(point))
    {
        return;
    }
    dragging = true;
    // Keeps the pointer's offset inside the thumb, so the thumb does not jump to put its top under
    // the pointer. Capture lets the drag go on outside the window.
    grabOffset = point.y - thumbRect.top;
    if (::GetCapture() != m_hWnd)
    {
        SetCapture();
    }
    Redraw();
}

void Slider::OnMouseMove(UINT, CPoint point)
{
    if (!dragging)
    {
        return;
    }
    // The thumb follows the pointer pixel by pixel; the value follows the law.
    const int32_t top = std::clamp(static_cast<int32_t>(point.y) - grabOffset, 0, std::max(travel - 1, 0));
    // Example: with travel 169, grabOffset 10 and the pointer at y 300, top is 290, which is
    // clamped to 168. A pointer above the window gives 0.
    MoveThumb(top);
    // The parent is told only when the clamped value changes, so moves within one step send
    // nothing.
    const int32_t v = Clamp(PositionToValue(top));
    if (v != value)
    {
        value = v;
        NotifyParent(ScrollMoving);
    }
    Redraw();
}

void Slider::OnLButtonUp(UINT, CPoint)
{
    dragging = false;
    if (::GetCapture() == m_hWnd)
    {
        ::ReleaseCapture();
    }
    NotifyParent(ScrollReleased);
    Redraw();
}

void Slider::NotifyParent(UINT code)
{
    ::SendMessageW(::GetParent(m_hWnd), WM_VSCROLL, ScrollWParam(value, code),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

void Slider::Redraw()
{
    Invalidate(TRUE);
    // UpdateWindow paints at once instead of waiting for an idle queue, so the thumb keeps up with
    // the pointer.
    UpdateWindow();
}

IMPLEMENT_DYNAMIC(MicSlider, Slider)
BEGIN_MESSAGE_MAP(MicSlider, Slider)
END_MESSAGE_MAP()

int32_t MicSlider::ValueToPosition(int32_t v)
{
    // The mic law also takes the minimum value and this fader's travel. The mix law below uses
    // neither.
    return MicFaderLaw::Position(v, minimum, travel);
}

int32_t MicSlider::PositionToValue(int32_t position)
{
    return MicFaderLaw::Value(position, minimum, travel);
}

IMPLEMENT_DYNAMIC(MixSlider, Slider)
BEGIN_MESSAGE_MAP(MixSlider, Slider)
END_MESSAGE_MAP()

int32_t MixSlider::ValueToPosition(int32_t v)
{
    return FaderLaw::PositionOf(v);
}

int32_t MixSlider::PositionToValue(int32_t position)
{
    return FaderLaw::GainAt(position);
}

} // namespace Vorq
