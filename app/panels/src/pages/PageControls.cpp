/*
 * Helpers the pages share to build and update their controls. Once bound to a page, a font slot
 * and a tooltip control, PagePlacer creates each control as a child of that page and gives it its
 * bitmap, range, font or tooltip. The free functions change a control only when its state actually
 * differs. Because pages do not clip their children, they repaint the control's area after a
 * change of visibility, text or place. ApplySourceChoice turns a source combo's item data into a
 * route change.
 */
#include "panels/PageControls.h"

#include <algorithm>

#include "PanelBitmaps.h"
#include "panels/MixTypeCombo.h"

namespace Vorq
{

namespace
{

// The pages do not clip their children: a page paints its background over whatever lies in an area it
// repaints, such as the area of a control just hidden. A control that moved or appeared there, or
// whose text changed, has painted nothing new, so its area is painted again, the page first and then
// every control in it.
void RepaintArea(CWnd& control)
{
    CRect rect;
    control.GetWindowRect(&rect);
    CWnd* parent = control.GetParent();
    // GetWindowRect gives screen coordinates, and the rectangle must be in the parent's client
    // coordinates to be repainted there.
    parent->ScreenToClient(&rect);
    // RDW_ERASE makes the page repaint its background first, and RDW_ALLCHILDREN then repaints
    // every child in the area.
    parent->RedrawWindow(&rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

} // namespace

CString Formatted(const wchar_t* format, int number)
{
    CString text;
    // The format must take exactly one integer argument, such as "AO %d".
    text.Format(format, number);
    return text;
}

CString Formatted(const wchar_t* format, const wchar_t* word)
{
    CString text;
    text.Format(format, word);
    return text;
}

void PagePlacer::Bind(CWnd& owner, FontSlot* slot, CToolTipCtrl* tips)
{
    page = &owner;
    font = slot;
    tooltip = tips;
}

void PagePlacer::Place(CWnd& control, const CRect& rect, UINT id, bool visible, const wchar_t* text)
{
    // Bind must have run first, because the control's parent is the bound page.
    control.Create(nullptr, text, visible ? WS_CHILD | WS_VISIBLE : WS_CHILD, rect, page, id);
}

void PagePlacer::Tip(CWnd& control, const wchar_t* text)
{
    // With no tooltip control or no text, no tool is added.
    if (tooltip != nullptr && text != nullptr)
        tooltip->AddTool(&control, text);
}

void PagePlacer::Retip(CWnd& control, const wchar_t* text)
{
    if (tooltip != nullptr)
        tooltip->UpdateTipText(text, &control);
}

void PagePlacer::Name(Label& label, const CRect& rect, const wchar_t* text, COLORREF colour)
{
    // Labels take ID 0 and are always visible.
    Place(label, rect, 0, true, text);
    label.SetFontSlot(font);
    label.SetTextColour(colour);
}

void PagePlacer::Lamp(Button& lamp, const CRect& rect, uint32_t bitmap, const wchar_t* tip)
{
    Place(lamp, rect, 0);
    lamp.SetBitmap(bitmap, Toggle);
    Tip(lamp, tip);
}

void PagePlacer::MeterBar(Meter& meter, const CRect& rect, const wchar_t* tip)
{
    Place(meter, rect, 0);
    meter.LoadStrip();
    // 0 to 159 matches the 159-pixel height of the meter rectangles the pages pass in.
    meter.SetRange(0, 159);
    Tip(meter, tip);
}

void PagePlacer::KestrumLamp(TriStateLed& led, const CRect& rect, const wchar_t* tip)
{
    Place(led, rect, 0);
    led.SetBitmap(IDB_KESTRUM_LED, 1);
    Tip(led, tip);
}

void ShowControl(CWnd& control, bool show)
{
    // The call is skipped when the window does not exist yet or already has the wanted visibility,
    // so repeated calls cause no repaint.
    if (control.GetSafeHwnd() != nullptr && ((control.GetStyle() & WS_VISIBLE) != 0) != show)
    {
        control.ShowWindow(show ? SW_SHOW : SW_HIDE);
        RepaintArea(control);
    }
}

void EnableControl(CWnd& control, bool enable)
{
    // Unlike ShowControl, no repaint of the area follows.
    if (control.GetSafeHwnd() != nullptr && ((control.GetStyle() & WS_DISABLED) == 0) != enable)
        control.EnableWindow(enable);
}

void SetControlText(CWnd& control, const wchar_t* text)
{
    if (control.GetSafeHwnd() == nullptr)
        return;
    CString now;
    control.GetWindowText(now);
    // Equal text returns early, so there is no repaint.
    if (now == text)
        return;
    control.SetWindowText(text);
    RepaintArea(control);
}

void SetChangedValue(NumericControl& control, int32_t value)
{
    // The current value is compared against the clamped one. With a range of 0 to 29 and a current
    // value of 29, a request of 40 clamps to 29 and SetValue is not called.
    if (control.GetValue() != std::clamp(value, control.GetMin(), control.GetMax()))
        control.SetValue(value);
}

void MoveControl(CWnd& control, const CRect& rect)
{
    if (control.GetSafeHwnd() == nullptr)
        return;
    CRect now;
    control.GetWindowRect(&now);
    control.GetParent()->ScreenToClient(&now);
    if (now != rect)
    {
        control.MoveWindow(&rect);
        RepaintArea(control);
    }
}

void ApplySourceChoice(Device& device, RouteEntry& route, int32_t data)
{
    // Mixer or DAW data defeats the route with that value and drops its link. Data at or above
    // RouteDataBase links the route to record data - RouteDataBase, e.g. RouteDataBase + 3 to
    // record 3. Any other value changes nothing.
    if (data == MixTypeCombo::MixerData || data == MixTypeCombo::DawData)
    {
        route.SetDefeated(static_cast<uint8_t>(data));
        route.Unlink();
    }
    else if (data >= MixTypeCombo::RouteDataBase)
    {
        route.LinkTo(device.FindRouteByRecord(data - MixTypeCombo::RouteDataBase));
    }
}

} // namespace Vorq
