// What the input, output and mixer pages share when they build their controls: each control is a
// child of the page at a fixed rectangle, drawn with the panel's font, and registered once with the
// front panel's tooltip control.
#pragma once

#include <afxcmn.h>

#include <cstdint>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/Button.h"
#include "panels/Label.h"
#include "panels/Meter.h"
#include "panels/NumericControl.h"
#include "panels/TriStateLed.h"

namespace Vorq
{

// Text colours of the pages.
constexpr COLORREF PageWhite = RGB(255, 255, 255);
constexpr COLORREF PageNameColour = 0x606060;
constexpr COLORREF PageDisabledText = 0x909090;

// A name or tip with one number or one word filled in.
CString Formatted(const wchar_t* format, int number);
CString Formatted(const wchar_t* format, const wchar_t* word);

class PagePlacer
{
public:
    void Bind(CWnd& page, FontSlot* font, CToolTipCtrl* tooltip);
    FontSlot* Font() const { return font; }

    // A child of the page; hidden controls are created WS_CHILD only.
    void Place(CWnd& control, const CRect& rect, UINT id, bool visible = true, const wchar_t* text = L"");
    // Registers the control as a tool with this text (nothing without a text).
    void Tip(CWnd& control, const wchar_t* text);
    // Replaces the text of a control registered before.
    void Retip(CWnd& control, const wchar_t* text);

    // A centred single-line label in the panel's font.
    void Name(Label& label, const CRect& rect, const wchar_t* text, COLORREF colour = PageNameColour);
    // A Toggle button with no id: an overload or Clipshield lamp.
    void Lamp(Button& lamp, const CRect& rect, uint32_t bitmap, const wchar_t* tip);
    // A meter of 159 steps, range 0 to 159.
    void MeterBar(Meter& meter, const CRect& rect, const wchar_t* tip);
    // A Kestrum lamp: the three-frame strip IDB_KESTRUM_LED in mode 1.
    void KestrumLamp(TriStateLed& led, const CRect& rect, const wchar_t* tip);

private:
    CWnd* page = nullptr;
    FontSlot* font = nullptr;
    CToolTipCtrl* tooltip = nullptr;
};

// Shows or hides a window only when that changes it, and then paints its area again.
void ShowControl(CWnd& control, bool show);
// Enables or disables a window only when that changes it.
void EnableControl(CWnd& control, bool enable);
// Sets a window's text only when it differs, and repaints it over its parent's background (labels
// draw no background of their own).
void SetControlText(CWnd& control, const wchar_t* text);
// Gives a knob or fader a value only when that changes what it holds: they repaint on every value
// they are given.
void SetChangedValue(NumericControl& control, int32_t value);
// Moves a window only when its rectangle in its parent changes, and then paints it again.
void MoveControl(CWnd& control, const CRect& rect);

// What choosing an item of a route's source combo sends: "Mixer" (0) and "DAW" (1) set the mixer's
// defeat and end any link; another route's item (its record index + 3) makes the route follow that
// route's mix; "Bus" (2) and no choice (-1) send nothing.
void ApplySourceChoice(Device& device, RouteEntry& route, int32_t data);

} // namespace Vorq
