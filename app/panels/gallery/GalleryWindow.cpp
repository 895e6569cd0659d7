/*
 * Builds the gallery window. Build creates the dialog from its template, sizes it and fills the
 * shared font, then each Add step places its controls through Add. Add, NextRow and Section share
 * the x, y and rowHeight cursor, so the steps only work in the order Build runs them. Section
 * starts each group on a fresh row under a full-width label. The controls vector owns every
 * control. Controls keep the address of the font slot, and the band panel keeps the address of the
 * window's band bitmap.
 */
#include "GalleryWindow.h"

#include "GalleryIds.h"
#include "PanelBitmaps.h"
#include "panels/BackgroundBand.h"
#include "panels/Label.h"
#include "panels/Meter.h"
#include "panels/MixTypeCombo.h"
#include "panels/NumberDisplay.h"
#include "panels/PictureCombo.h"
#include "panels/Pot.h"
#include "panels/Slider.h"
#include "panels/TriStateLed.h"

using namespace Vorq;

namespace
{

// The cursor starts Margin in from the left and top, and Add wraps once a control would pass Width
// - Margin (1230).
constexpr int Margin = 10;
constexpr int Gap = 6;
constexpr COLORREF White = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF Grey = RGB(0x90, 0x90, 0x90);
constexpr COLORREF NameGrey = RGB(0x60, 0x60, 0x60);

// Two-frame strips: id, one frame's size, caption.
struct Strip
{
    uint32_t id;
    // One frame's size, used as the button's client size, because Button::SetBitmap takes that
    // rectangle as its frame.
    int width;
    int height;
    const wchar_t* caption;
};
// Each strip gives two buttons, unchecked then checked, so these 20 strips make 40 buttons before
// the disabled one.
constexpr Strip TwoFrameStrips[] = {
    {IDB_IDENTIFY, 70, 16, L""},   {IDB_KESTRUM, 70, 16, L""},
    {IDB_PAGE, 60, 17, L"Inputs"}, {IDB_PAGE_HEADPHONES, 60, 17, L""},
    {IDB_CLIPSHIELD, 40, 16, L""}, {IDB_PHANTOM, 40, 16, L""},
    {IDB_PHASE, 40, 16, L""},      {IDB_LINE_LEVEL, 20, 16, L""},
    {IDB_OVERLOAD, 17, 19, L""},   {IDB_CLIPSHIELD_LAMP, 17, 19, L""},
    {IDB_MID_SIDE, 86, 16, L""},   {IDB_UNLOCK, 40, 16, L""},
    {IDB_ASYNC, 40, 16, L""},      {IDB_ASSIGN, 40, 16, L""},
    {IDB_MUTE, 40, 16, L""},       {IDB_LOCK, 40, 16, L""},
    {IDB_MONITOR, 40, 16, L""},    {IDB_SOLO, 40, 16, L""},
    {IDB_LINK, 86, 16, L""},       {IDB_HEADER, 60, 16, L"AO 1/2"},
};

} // namespace

GalleryWindow::GalleryWindow() = default;

GalleryWindow::~GalleryWindow()
{
    // Clearing first destroys each control object, and with it its window, while the dialog and
    // the font and band members still exist; only then does the dialog's own window go.
    controls.clear();
    DestroyWindow();
}

bool GalleryWindow::Build()
{
    // The only failure Build reports is the template not creating; a missing bitmap in a later
    // step leaves that control blank.
    if (!Create(IDD_GALLERY, nullptr))
    {
        return false;
    }
    // The template's size is replaced by Width x Height at the screen's top-left corner, and the
    // window is shown before any control is added.
    SetWindowPos(&wndTop, 0, 0, Width, Height, SWP_SHOWWINDOW);
    // Controls select whatever the slot holds when they paint, so the slot is filled before the
    // first control appears.
    CreatePanelFont(font);
    x = Margin;
    y = Margin;
    AddButtons();
    AddPushButtonsAndLeds();
    AddCombos();
    AddNumberDisplays();
    AddKnobs();
    AddFadersAndMeters();
    AddBand();
    return true;
}

// Add wraps before placing a control. For example, with x = 1200 and width 60, 1260 > 1230, so the
// control starts a new row at x = 10. The returned reference stays valid while the vector grows,
// because the vector only moves the owning pointers.
template <typename Control> Control& GalleryWindow::Add(int width, int height, UINT id, DWORD style)
{
    if (x + width > Width - Margin)
    {
        NextRow();
    }
    auto control = std::make_unique<Control>();
    control->Create(nullptr, L"", style, CRect(x, y, x + width, y + height), this, id);
    // rowHeight keeps the tallest control of the row, so that NextRow clears it.
    x += width + Gap;
    rowHeight = std::max(rowHeight, height);
    Control& result = *control;
    controls.push_back(std::move(control));
    return result;
}

void GalleryWindow::NextRow()
{
    x = Margin;
    // For example, a row of 40-pixel knobs with one 104-pixel knob moves y down by 104 + 6.
    y += rowHeight + Gap;
    rowHeight = 0;
}

void GalleryWindow::Section(const wchar_t* title)
{
    // NextRow is skipped when the row is still empty, so two sections in a row never leave a blank
    // row.
    if (x != Margin)
    {
        NextRow();
    }
    // Four extra pixels separate a section from the one above it.
    y += 4;
    // The width is exactly Width - 2 x Margin, so x + width equals the limit and Add does not
    // wrap.
    auto& label = Add<Label>(Width - 2 * Margin, 16);
    label.SetFontSlot(&font);
    label.SetFormat(DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    label.SetWindowText(title);
    NextRow();
}

void GalleryWindow::AddButtons()
{
    Section(L"Buttons (Toggle and Latch): unchecked, checked; the page button also disabled");
    for (const Strip& strip : TwoFrameStrips)
    {
        for (bool checked : {false, true})
        {
            auto& button = Add<Button>(strip.width, strip.height);
            button.SetBitmap(strip.id, Toggle);
            button.SetFontSlot(&font);
            // The mixer header as its page draws it: the output's name in the names' grey, none for
            // the headphones (checked).
            const bool header = strip.id == IDB_HEADER;
            button.SetTextColour(header ? NameGrey : White);
            button.SetWindowText(header && checked ? L"" : strip.caption);
            button.SetCheck(checked);
        }
    }
    // This button is created with WS_DISABLED in its style rather than disabled afterwards; it is
    // the only Latch button here.
    auto& disabled = Add<Button>(60, 17, 0, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    disabled.SetBitmap(IDB_PAGE, Latch);
    disabled.SetFontSlot(&font);
    disabled.SetDisabledColour(Grey);
    disabled.SetWindowText(L"Outputs");
}

void GalleryWindow::AddPushButtonsAndLeds()
{
    Section(L"Push buttons and logos; three-state LED: states 1, 2, 0");
    const Strip pushes[] = {{IDB_CLOSE, 29, 10, L""},         {IDB_MINIMISE, 29, 10, L""},
                            {IDB_OPEN, 36, 36, L""},          {IDB_SAVE, 36, 36, L""},
                            {IDB_HELP, 36, 36, L""},          {IDB_CHECKER, 36, 36, L""},
                            {IDB_LOGO_MORVANE, 205, 50, L""}, {IDB_LOGO_OMBREL, 241, 72, L""}};
    for (const Strip& strip : pushes)
    {
        const bool logo = strip.id == IDB_LOGO_MORVANE || strip.id == IDB_LOGO_OMBREL;
        // Only the two logos are created with WS_DISABLED; the other push buttons stay enabled.
        auto& button =
            Add<Button>(strip.width, strip.height, 0, WS_CHILD | WS_VISIBLE | (logo ? WS_DISABLED : 0));
        button.SetBitmap(strip.id, Push);
    }
    // The LEDs are shown in the order of the section title: 1, 2, 0.
    for (int state : {1, 2, 0})
    {
        auto& led = Add<TriStateLed>(17, 19);
        led.SetBitmap(IDB_KESTRUM_LED, 1);
        led.SetState(state);
    }
}

void GalleryWindow::AddCombos()
{
    Section(L"Combos: faces with text, disabled, filter and input-type pictures, source with the mixer "
            L"and with another source");
    // Item data counts up from 0, so each item's data equals its index. The lambda returns the
    // combo so that a caller can keep it or disable it.
    const auto textCombo = [&](int width, uint32_t face, uint32_t list,
                               std::initializer_list<const wchar_t*> items, int chosen) -> Combo& {
        auto& combo = Add<Combo>(width, 16);
        combo.Setup(&font, face, list);
        combo.Face().SetTextColour(White);
        combo.Face().SetDisabledColour(Grey);
        int data = 0;
        for (const wchar_t* item : items)
        {
            combo.AddString(item, data++);
        }
        combo.SetCurSel(chosen, false);
        return combo;
    };
    textCombo(50, IDB_FACE_ROW, IDB_LIST_ROW, {L"44k1", L"48k", L"96k"}, 1);
    // GalleryApp opens this combo's list for the second picture, so its address is kept.
    listCombo = &textCombo(80, IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE,
                           {L"Local", L"Digital Input", L"Wordclock", L"ADAT"}, 1);
    // The combo is disabled after it is filled, so it goes through the Combo's own enable
    // handling.
    textCombo(80, IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE, {L"No ADAT"}, 0).EnableWindow(FALSE);
    textCombo(40, IDB_FACE_SMALL, IDB_LIST_SMALL, {L"RCA", L"TOS"}, 0);
    textCombo(40, IDB_FACE_OUTPUT, IDB_LIST_SMALL, {L"S/PDIF", L"AES3"}, 1);
    for (uint8_t filter : {0, 1, 2})
    {
        auto& combo = Add<FilterCombo>(40, 16);
        combo.Fill(&font, true);
        combo.Select(filter);
    }
    // Each pair is the face to show and its data. The pad uses data 4, not 3, matching the AddItem
    // calls below.
    const std::pair<uint32_t, int> types[] = {
        {IDB_TYPE_LINE, 0}, {IDB_TYPE_MIC, 1}, {IDB_TYPE_INST, 2}, {IDB_TYPE_MIC_PAD, 4}};
    for (const auto& [face, data] : types)
    {
        auto& combo = Add<AiTypeCombo>(40, 16);
        // Every type combo starts on the line face and gets the same four items; ShowType then
        // picks the face and data of its pair.
        combo.Setup(&font, IDB_TYPE_LINE, IDB_LIST_SMALL);
        combo.AddItem(L"Line", IDB_TYPE_LINE, 0);
        combo.AddItem(L"Mic", IDB_TYPE_MIC, 1);
        combo.AddItem(L"Inst", IDB_TYPE_INST, 2);
        combo.AddItem(L"Pad", IDB_TYPE_MIC_PAD, 4);
        combo.ShowType(face, data);
    }
    // Index 1 is Mixer and index 0 is DAW, in the order the strings are added.
    for (int chosen : {1, 0})
    {
        auto& combo = Add<MixDefeatCombo>(40, 16);
        combo.Setup(&font, IDB_FACE_SMALL, IDB_LIST_SMALL);
        combo.SetAlternateFace(IDB_FACE_DEFEAT);
        combo.Face().SetTextColour(White);
        combo.AddString(L"DAW", MixTypeCombo::DawData);
        combo.AddString(L"Mixer", MixTypeCombo::MixerData);
        combo.SetCurSel(chosen, false);
    }
}

void GalleryWindow::AddNumberDisplays()
{
    Section(L"Number displays: microphone, mixer (a quarter, -INF), pan (left, centre, right), volume, "
            L"plain (white, red), and one open for editing");
    // The edit is created before the colour and value are set.
    const auto show = [&](NumberDisplay& display, uint32_t bitmap, int32_t value, COLORREF colour) {
        display.CreateEdit(&font, bitmap);
        display.SetTextColour(colour);
        display.SetValue(value);
    };
    show(Add<MicNumber>(40, 16), IDB_FACE_SMALL, 40, White);
    show(Add<MixNumber>(40, 16), IDB_FACE_SMALL, -833, White);
    show(Add<MixNumber>(40, 16), IDB_FACE_SMALL, -32768, White);
    for (int32_t pan : {15, 20, 25})
    {
        show(Add<PanNumber>(40, 16), IDB_FACE_SMALL, pan, White);
    }
    show(Add<VolNumber>(40, 16), IDB_FACE_OUTPUT, -12, White);
    show(Add<VolNumber>(40, 16), IDB_FACE_OUTPUT, -128, White);
    // show sets 0 before these displays have a range; the SetValue after SetRange(0, 99999) is
    // what shows 256.
    for (COLORREF colour : {White, RGB(0xFF, 0, 0)})
    {
        auto& display = Add<NumberDisplay>(50, 16);
        show(display, IDB_FACE_ROW, 0, colour);
        display.SetRange(0, 99999);
        display.SetValue(256);
    }
    // Unlike the other controls, which use id 0, this display gets id 536.
    auto& edited = Add<MixNumber>(40, 16, 536);
    show(edited, IDB_FACE_SMALL, -129, White);
    // A click opens the field; the text stands as a user typed it.
    edited.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // When no field with EditId exists, the display keeps showing -129.
    if (CWnd* field = edited.GetDlgItem(NumberDisplay::EditId))
    {
        field->SetWindowText(L"-3.2");
    }
}

void GalleryWindow::AddKnobs()
{
    Section(L"Knobs: pan at 0, 10, 20, 30, 40 of 40; master volume at 0, 6, 14, 22, 29 of 29");
    // The pan knobs run 0 to 40; the five values cover both ends, the quarters and the middle.
    for (int32_t value : {0, 10, 20, 30, 40})
    {
        auto& knob = Add<Pot>(40, 40);
        knob.LoadStrip();
        knob.SetRange(0, 40);
        knob.SetValue(value);
    }
    for (int32_t value : {0, 6, 14, 22, 29})
    {
        auto& knob = Add<MasterVol>(104, 104);
        knob.LoadStrips();
        knob.SetRange(0, 29);
        knob.SetValue(value);
    }
}

void GalleryWindow::AddFadersAndMeters()
{
    Section(L"Faders: microphone at 10, 37, 65; instrument at 40; mixer at 0, -20, -128 dB. Meters at steps "
            L"0, 40, 80, 120, 158");
    // The microphone faders share the range 10 to 65 and show its two ends and a middle value.
    for (int32_t value : {10, 37, 65})
    {
        auto& fader = Add<MicSlider>(20, 199);
        fader.SetThumb(IDB_THUMB_MIC);
        fader.SetRange(10, 65);
        fader.SetValue(value);
    }
    auto& instrument = Add<MicSlider>(20, 199);
    instrument.SetThumb(IDB_THUMB_INST);
    instrument.SetRange(10, 65);
    instrument.SetValue(40);
    // The mixer values are in 1/256 dB, matching the title: -5120 / 256 = -20 dB and -32768 / 256
    // = -128 dB.
    for (int32_t gain : {0, -5120, -32768})
    {
        auto& fader = Add<MixSlider>(20, 199);
        fader.SetThumb(IDB_THUMB_MIX);
        fader.SetRange(-32768, 0);
        fader.SetValue(gain);
    }
    // The meter's range is 0 to 159, and the last picture is at step 158.
    for (int32_t step : {0, 40, 80, 120, 158})
    {
        auto& meter = Add<Meter>(17, 159);
        meter.LoadStrip();
        meter.SetRange(0, 159);
        meter.SetValue(step);
    }
}

namespace
{

// A panel wider than its band bitmap, painted over its whole width.
class BandPanel : public CWnd
{
public:
    // Points at the gallery's band member, which the gallery's destructor keeps alive until the
    // controls are cleared.
    CBitmap* band = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc)
    {
        CRect client;
        GetClientRect(&client);
        // PaintBackgroundBand draws the bitmap at its own size and stretches its first column over
        // the rest of the width, so the 900-pixel panel is covered by the 442-pixel bitmap.
        PaintBackgroundBand(*dc, *band, client);
        // Returning TRUE marks the background as erased, so the default erase does not paint over
        // the band.
        return TRUE;
    }
};

BEGIN_MESSAGE_MAP(BandPanel, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

} // namespace

void GalleryWindow::AddBand()
{
    Section(L"A settings panel 900 pixels wide on its 442-pixel band");
    // The gallery's bitmap member owns the loaded bitmap; the panel only points at it.
    LoadResourceBitmap(band, IDB_PANEL_BAND);
    auto& panel = Add<BandPanel>(900, 121);
    panel.band = &band;
}
