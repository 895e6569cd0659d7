/*
 * A rotary knob drawn from a horizontal filmstrip of square frames, where the value's share of the
 * range picks a frame. A left-button drag turns the value, either by the angle around the knob's
 * centre or by horizontal distance when linear dragging is set. Each change is reported to the
 * parent as WM_HSCROLL, and the button's release is reported as well. MasterVol spreads its frames
 * over four strips and switches strips while painting. LoadStrip or LoadStrips sets the frame
 * count, centre and linear step that painting and dragging use.
 */
#include "panels/Pot.h"

#include "PanelBitmaps.h"
#include "panels/BitmapCache.h"
#include "panels/KnobLaw.h"
#include "panels/PanelMessages.h"

namespace Vorq
{
namespace
{

int32_t FramesOf(CBitmap& strip, BITMAP& info)
{
    strip.GetBitmap(&info);
    // Frames are assumed square, so the count is width over height; a zero-height bitmap gives no
    // frames.
    return info.bmHeight > 0 ? info.bmWidth / info.bmHeight : 0;
}

} // namespace

IMPLEMENT_DYNAMIC(Pot, CWnd)

BEGIN_MESSAGE_MAP(Pot, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

bool Pot::LoadStrip()
{
    strip = BitmapCache::Get(IDB_POT);
    if (strip == nullptr)
    {
        return false;
    }
    BITMAP info{};
    frameCount = FramesOf(*strip, info);
    // The centre is taken from one square frame, which the window is sized to.
    centre = CPoint(info.bmHeight / 2, info.bmHeight / 2);
    linearStep = info.bmHeight / 10;
    Invalidate(TRUE);
    return true;
}

bool Pot::SetValue(int32_t v)
{
    // The knob is repainted even when the value does not change.
    Invalidate(TRUE);
    return NumericControl::SetValue(v);
}

int32_t Pot::FrameIndex(double fraction)
{
    return FilmFrameIndex(fraction, frameCount);
}

void Pot::NotifyParent(UINT code)
{
    ::SendMessageW(::GetParent(m_hWnd), WM_HSCROLL, ScrollWParam(value, code),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL Pot::OnEraseBkgnd(CDC*)
{
    // No erase is done; OnPaint covers the client with a frame, which avoids flicker.
    return TRUE;
}

void Pot::OnPaint()
{
    CPaintDC dc(this);
    // An empty range shows the first frame. The frame index is worked out before the strip check
    // because MasterVol's FrameIndex chooses the strip.
    const double fraction = range >= 1 ? static_cast<double>(value - minimum) / range : 0.0;
    const int32_t frame = FrameIndex(fraction);
    if (strip == nullptr)
    {
        return;
    }
    CRect client;
    GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* previous = memory.SelectObject(strip);
    // Frame n starts at n times the client width, so the window must be exactly one frame wide.
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, client.Width() * frame, 0, SRCCOPY);
    memory.SelectObject(previous);
}

void Pot::OnLButtonDown(UINT, CPoint point)
{
    if (!linearDrag)
    {
        CRect client;
        GetClientRect(&client);
        CRect middle = client;
        // In angular mode a press in the middle third starts no drag, since an angle that close to
        // the centre is unreliable.
        middle.DeflateRect(client.Width() / 3, client.Height() / 3);
        if (middle.PtInRect(point))
        {
            return;
        }
        referenceAngle = PointerAngle(point.x, point.y, centre.x, centre.y);
    }
    StartDrag(point);
}

void Pot::StartDrag(CPoint point)
{
    lastPoint = point;
    // Capture keeps mouse moves coming after the pointer leaves the knob.
    if (::GetCapture() != m_hWnd)
    {
        SetCapture();
    }
    dragging = true;
}

void Pot::OnMouseMove(UINT, CPoint point)
{
    if (!dragging)
    {
        return;
    }
    if (linearDrag)
    {
        DragLinear(point);
    }
    else
    {
        DragAngular(point);
    }
}

void Pot::DragLinear(CPoint point)
{
    const int32_t steps = LinearSteps(point.x - lastPoint.x, linearStep);
    if (steps == 0)
    {
        return;
    }
    // The pixels left over from whole steps are dropped.
    lastPoint = point;
    // The parent is told only when the value actually moved.
    if (SetValue(value + steps))
    {
        NotifyParent(ScrollMoving);
    }
}

void Pot::DragAngular(CPoint point)
{
    const double angle = PointerAngle(point.x, point.y, centre.x, centre.y);
    const double difference = WrapTurn(angle - referenceAngle);
    // At an end, further turning in the blocked direction resets the reference angle. Turning back
    // then moves the value at once instead of first undoing the extra angle.
    if ((value == maximum && difference > 0) || (value == minimum && difference <= 0))
    {
        referenceAngle = angle;
    }
    else if (SetValue(value + AngularSteps(difference, sweepSpan, range)))
    {
        // The remainder is dropped; while no step is made the angle keeps adding up.
        referenceAngle = angle;
    }
    // Unlike linear drag, every move notifies the parent and repaints at once, even without a
    // value change.
    NotifyParent(ScrollMoving);
    Invalidate(TRUE);
    UpdateWindow();
}

void Pot::OnLButtonUp(UINT, CPoint)
{
    if (::GetCapture() == m_hWnd)
    {
        ::ReleaseCapture();
    }
    dragging = false;
    // The release is reported on every button-up, including one after a middle press that started
    // no drag.
    NotifyParent(ScrollReleased);
}

IMPLEMENT_DYNAMIC(BigKnob, Pot)
BEGIN_MESSAGE_MAP(BigKnob, Pot)
END_MESSAGE_MAP()

IMPLEMENT_DYNAMIC(MasterVol, BigKnob)
BEGIN_MESSAGE_MAP(MasterVol, BigKnob)
END_MESSAGE_MAP()

bool MasterVol::LoadStrips()
{
    static constexpr uint32_t Ids[] = {IDB_MASTER_1, IDB_MASTER_2, IDB_MASTER_3, IDB_MASTER_4};
    // The frames of all four strips add up to one film that the value is spread over.
    frameCount = 0;
    for (size_t i = 0; i < std::size(Ids); ++i)
    {
        strips[i] = BitmapCache::Get(Ids[i]);
        if (strips[i] == nullptr)
        {
            return false;
        }
        BITMAP info{};
        stripFrames[i] = FramesOf(*strips[i], info);
        frameCount += stripFrames[i];
    }
    CRect client;
    GetClientRect(&client);
    // This knob turns around its window's centre, unlike Pot, which uses the centre of a frame.
    centre = client.CenterPoint();
    // One linear step is a tenth of the window width.
    linearStep = client.Width() / 10;
    strip = strips[0];
    Invalidate(TRUE);
    return true;
}

int32_t MasterVol::FrameIndex(double fraction)
{
    // The overall frame is split into a strip and a frame within it. Storing the strip here is
    // what makes OnPaint draw from it.
    const StripFrame frame = SplitFilm(FilmFrameIndex(fraction, frameCount), stripFrames);
    strip = strips[frame.strip];
    return frame.frame;
}

} // namespace Vorq
