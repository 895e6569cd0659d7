// The settings panel's rows of global settings, its page and action buttons, and their handlers.
#include <cstdio>

#include <devicelib/ModelFamily.h>

#include "PanelBitmaps.h"
#include "panels/MainView.h"
#include "panels/PageNames.h"
#include "panels/PanelHost.h"

namespace Vorq
{

namespace
{

constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF DisabledText = 0x909090;
// DT_VCENTER takes effect only with DT_SINGLELINE.
constexpr UINT RightAligned = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;

struct Item
{
    const wchar_t* text;
    int32_t data;
};

struct RowLabel
{
    CRect rect;
    const wchar_t* text;
    // Decides whether the label is created for the connected model.
    bool (*exists)(ModelCode model);
};

bool Always(ModelCode)
{
    return true;
}

bool NotQuorvel(ModelCode model)
{
    return model != Halvex::Model::Quorvel;
}

bool HasClockOut(ModelCode model)
{
    return model != Halvex::Model::Nimbra1;
}

// Rows are created in this order and skipped rows leave no gap in rowLabels. The rectangles sit
// beside the combos placed at x 70, 190 and 310.
const RowLabel rowLabelTable[] = {
    {CRect(0, 16, 70, 32), L"Sample rate:", Always},       {CRect(0, 34, 70, 50), L"SRC:", Always},
    {CRect(0, 52, 70, 68), L"FP meters:", NotQuorvel},     {CRect(0, 70, 70, 86), L"LED level:", NotQuorvel},
    {CRect(110, 16, 190, 32), L"Sync source:", Always},    {CRect(110, 34, 190, 50), L"Mode:", Always},
    {CRect(110, 52, 190, 68), L"Clock out:", HasClockOut}, {CRect(270, 16, 310, 32), L"ASIO:", Always},
    {CRect(270, 34, 310, 50), L"Base:", Always},
};

// Item data is the rate in Hz, passed both to IsRateSupported and to SetSampleRate.
const Item rateItems[] = {{L"44k1", 44100},   {L"48k", 48000},   {L"88k2", 88200},   {L"96k", 96000},
                          {L"176k4", 176400}, {L"192k", 192000}, {L"352k8", 352800}, {L"384k", 384000}};
// The data, not the list position, is the brightness byte sent to the device.
const Item ledItems[] = {{L"Max", 15}, {L"Bright", 8}, {L"Mid", 6}, {L"Dim", 5}, {L"Min", 4}};
const Item clockItems[] = {{L"fs (wordclock)", 0}, {L"Base clock", 1}, {L"256x clock", 2}};
const Item baseItems[] = {{L"1ms", 1}, {L"2ms", 2}, {L"3ms", 3}, {L"4ms", 4}};

template <size_t N> void AddItems(Combo& combo, const Item (&items)[N])
{
    // Items appear in array order.
    for (const Item& item : items)
        combo.AddString(item.text, item.data);
}

constexpr wchar_t KestrumCaption[] = L"Turning off Kestrum Encoding!";
constexpr wchar_t KestrumQuestion[] =
    L"Do you really want to disable Kestrum encoding of the analogue inputs?\n\r\n\r"
    L"This will mean that you can't run a Kestrum check on your recordings.\n\r\n\r"
    L"Halvex recommends that Kestrum encoding be enabled at all times\n\r"
    L"since it has no effect on the audio quality.\n\r\n\r"
    L"Click No to leave Kestrum encoding enabled\r\nor\r\nClick Yes to disable Kestrum encoding";

} // namespace

void MainView::AddTip(CWnd& control, const wchar_t* text)
{
    tooltip->AddTool(&control, text);
}

uint8_t MainView::ChosenByte(const Combo& combo)
{
    // The item data is cut to its low byte.
    return static_cast<uint8_t>(combo.GetItemData(combo.GetCurSel()));
}

void MainView::CreateSettingsRows()
{
    const std::wstring name = device->DisplayName();
    title.Create(nullptr, name.c_str(), WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 16), this, 0);
    title.SetFontSlot(&panelFont);
    title.SetTextColour(White);
    // The parent window's caption takes the device name too.
    GetParent()->SetWindowText(name.c_str());
    const VersionTriple firmware = device->GetFirmwareVersion();
    CString tip;
    // Firmware 1, 5, 2 reads "1.05.2".
    tip.Format(L"%s, firmware %d.%02d.%d", name.c_str(), static_cast<int>(firmware.major),
               static_cast<int>(firmware.minor), static_cast<int>(firmware.revision));
    AddTip(title, tip);

    CreateRowLabels();
    FillRowCombos();

    identify.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(195, 70, 265, 86), this, IdentifyId);
    identify.SetBitmap(IDB_IDENTIFY, Toggle);
    identify.SetCheck(device->IsIdentified());
    AddTip(identify, L"Click to identify box");
    kestrum.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(122, 70, 192, 86), this, KestrumId);
    kestrum.SetBitmap(IDB_KESTRUM, Toggle);
    AddTip(kestrum, L"Click to enable/disable Kestrum");

    bufferSize.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(310, 16, 360, 32), this, BufferSizeId);
    // CreateEdit uses the button's client rectangle, so it must follow Create.
    bufferSize.CreateEdit(&panelFont, IDB_FACE_ROW);
    bufferSize.SetTextColour(White);
    // Through LimitToRange, the limit 99999 caps the field at five characters.
    bufferSize.SetRange(0, 99999);
    AddTip(bufferSize, L"Click to set the ASIO buffer size in samples");

    CreateRowCombo(baseResolution, BaseResolutionId, CRect(310, 34, 360, 50), IDB_FACE_ROW, IDB_LIST_ROW);
    AddItems(baseResolution, baseItems);
    const uint8_t frames = device->ReadFramesPerUrb();
    // With no reading the combo shows the 2ms entry, selected without a change notification.
    if (frames != 0)
    {
        baseResolution.SelectByData(frames);
        // The 1ms choice is drawn in red.
        if (frames == 1)
            baseResolution.Face().SetTextColour(Red);
    }
    else
    {
        for (int32_t i = 0; i < baseResolution.GetCount(); ++i)
            if (baseResolution.GetItemData(i) == 2)
                baseResolution.SetCurSel(i, false);
    }
    AddTip(baseResolution, L"Click to select the base resolution of USB transactions");

    CreateActionButtons();
}

void MainView::CreateRowLabels()
{
    size_t next = 0;
    for (const RowLabel& row : rowLabelTable)
    {
        // Skipped rows do not use a slot, so next counts only the labels created.
        if (!row.exists(device->GetModel()))
            continue;
        Label& label = rowLabels[next++];
        label.Create(nullptr, row.text, WS_CHILD | WS_VISIBLE, row.rect, this, 0);
        label.SetFormat(RightAligned);
        label.SetFontSlot(&panelFont);
        label.SetTextColour(White);
    }
}

void MainView::CreateRowCombo(Combo& combo, UINT id, const CRect& rect, uint32_t face, uint32_t list)
{
    combo.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, this, id);
    combo.Setup(&panelFont, face, list);
    combo.Face().SetTextColour(White);
}

void MainView::FillRowCombos()
{
    const ModelCode model = device->GetModel();

    CreateRowCombo(sampleRate, SampleRateId, CRect(70, 16, 120, 32), IDB_FACE_ROW, IDB_LIST_ROW);
    device->ReadRateList();
    // Only the rates the device supports are listed, in the table's order.
    for (const Item& rate : rateItems)
        if (device->IsRateSupported(static_cast<uint32_t>(rate.data)))
            sampleRate.AddString(rate.text, rate.data);
    AddTip(sampleRate, L"Click to select a new sample rate");

    CreateRowCombo(src, SrcId, CRect(70, 34, 120, 50), IDB_FACE_ROW, IDB_LIST_ROW);
    src.AddString(L"Off", 0);
    src.AddString(L"DI", 1);
    // Nimbra1 gets no DO choice, just as it gets no clock-out row.
    if (model != Halvex::Model::Nimbra1)
        src.AddString(L"DO", 2);
    AddTip(src, L"Click to select Sample Rate Conversion value");

    // The meter and LED combos exist only where their labels do, using the same test as the label
    // table.
    if (NotQuorvel(model))
    {
        CreateRowCombo(fpMeters, FpMetersId, CRect(70, 52, 120, 68), IDB_FACE_ROW, IDB_LIST_ROW);
        fpMeters.AddString(L"Input", 0);
        if (model == Halvex::Model::Nimbra2)
        {
            // Nimbra2 lists its first two analogue output pairs as data 1 and 2.
            fpMeters.AddString(OutputPairName(OutputKind::Analog, 0), 1);
            fpMeters.AddString(OutputPairName(OutputKind::Analog, 1), 2);
        }
        else
        {
            fpMeters.AddString(L"Output", 1);
        }
        AddTip(fpMeters, L"Click to select the Front Panel Meter display");

        CreateRowCombo(ledLevel, LedLevelId, CRect(70, 70, 120, 86), IDB_FACE_ROW, IDB_LIST_ROW);
        AddItems(ledLevel, ledItems);
        AddTip(ledLevel, L"Click to select the LED brightness");
    }

    CreateRowCombo(syncSource, SyncSourceId, CRect(190, 16, 270, 32), IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE);
    syncSource.AddString(L"Local", 0);
    // The list order differs from the data order; the data is the source code sent to the device.
    syncSource.AddString(L"Digital Input", 2);
    if (model != Halvex::Model::Nimbra1)
    {
        syncSource.AddString(L"Wordclock", 1);
        if (device->adat.GetAdatCount() != 0)
            syncSource.AddString(L"ADAT", 3);
    }
    AddTip(syncSource, L"Click to select clock synchronisation source");

    CreateRowCombo(adatMode, AdatModeId, CRect(190, 34, 270, 50), IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE);
    adatMode.AddString(L"No ADAT", 0);
    if (HasAdatModes(model))
    {
        adatMode.AddString(L"ADAT 4", 1);
        adatMode.AddString(L"ADAT 8", 2);
        AddTip(adatMode, L"Click to select a new ADAT mode");
    }
    else
    {
        // Models without ADAT modes keep a disabled combo that shows only "No ADAT".
        adatMode.Face().SetDisabledColour(DisabledText);
        adatMode.EnableWindow(FALSE);
    }
    // The device's current mode is selected without a change notification.
    for (int32_t i = 0; i < adatMode.GetCount(); ++i)
        if (adatMode.GetItemData(i) == device->GetMode())
            adatMode.SetCurSel(i, false);

    if (HasClockOut(model))
    {
        CreateRowCombo(clockOut, ClockOutId, CRect(190, 52, 270, 68), IDB_FACE_ROW_WIDE, IDB_LIST_ROW_WIDE);
        AddItems(clockOut, clockItems);
        AddTip(clockOut, L"Click to select the output clock rate");
    }
}

void MainView::CreateActionButtons()
{
    struct Action
    {
        // A reference, so each entry creates the view's own button member.
        Button& button;
        UINT id;
        CRect rect;
        uint32_t bitmap;
        const wchar_t* tip;
    };
    const Action actions[] = {
        {openButton, OpenId, CRect(368, 0, 404, 36), IDB_OPEN, L"Open an XML configuration file"},
        {saveButton, SaveId, CRect(406, 0, 442, 36), IDB_SAVE, L"Save an XML configuration file"},
        {helpButton, HelpId, CRect(406, 38, 442, 74), IDB_HELP, L"Display HTML help"},
        {checkerButton, CheckerId, CRect(368, 38, 404, 74), IDB_CHECKER,
         L"Launch the Kestrum Checker Program"},
    };
    for (const Action& action : actions)
    {
        action.button.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, action.rect, this, action.id);
        action.button.SetBitmap(action.bitmap, Push);
        AddTip(action.button, action.tip);
    }
}

void MainView::CreatePageButtons()
{
    auto place = [this](Button& button, int left, UINT id, const wchar_t* text, uint32_t bitmap) {
        // Page tabs are 60 by 17 pixels along y 104.
        button.Create(nullptr, text, WS_CHILD | WS_VISIBLE, CRect(left, 104, left + 60, 121), this, id);
        button.SetFontSlot(&panelFont);
        button.SetTextColour(White);
        button.SetBitmap(bitmap, Latch);
    };
    place(inputsButton, 1, InputsPageId, L"Inputs", IDB_PAGE);
    place(outputsButton, 62, OutputsPageId, L"Outputs", IDB_PAGE);
    const uint32_t routes = device->GetRouteCount();
    // No more routes than there are route buttons get a tab.
    routeButtonCount = static_cast<int>(routes < MaxRoutes ? routes : MaxRoutes);
    for (int i = 0; i < routeButtonCount; ++i)
    {
        const RouteEntry* route = device->GetRoute(static_cast<uint32_t>(i));
        const bool headphones = route->GetKind() == OutputKind::Headphones;
        // Route tabs follow Inputs and Outputs at 61-pixel steps, with consecutive IDs from
        // FirstMixPageId.
        place(routeButtons[i], 123 + 61 * i, FirstMixPageId + i, OutputPairName(*route),
              headphones ? IDB_PAGE_HEADPHONES : IDB_PAGE);
    }
}

void MainView::OnSampleRateChanged()
{
    // The full item data is used here, because sample rates do not fit the byte that ChosenByte
    // returns.
    device->SetSampleRate(static_cast<uint32_t>(sampleRate.GetItemData(sampleRate.GetCurSel())));
}

void MainView::OnSrcChanged()
{
    device->SetSrc(ChosenByte(src));
}

void MainView::OnFpMetersChanged()
{
    device->SetFpMeters(ChosenByte(fpMeters));
}

void MainView::OnLedLevelChanged()
{
    device->SetLedBrightness(ChosenByte(ledLevel));
}

void MainView::OnSyncSourceChanged()
{
    device->SetSyncSource(ChosenByte(syncSource));
}

void MainView::OnClockOutChanged()
{
    device->SetClockOut(ChosenByte(clockOut));
}

void MainView::OnIdentifyButton()
{
    device->SetIdentified(identify.GetCheck() ? 1 : 0);
}

void MainView::OnKestrumButton()
{
    // Enabling needs no confirmation; only disabling asks first.
    if (kestrum.GetCheck())
    {
        device->SetKestrum(1);
        return;
    }
    const int answer = ::MessageBoxW(nullptr, KestrumQuestion, KestrumCaption, MB_YESNO | MB_ICONEXCLAMATION);
    // Answering No sends 1, keeping the encoding on.
    device->SetKestrum(answer == IDYES ? 0 : 1);
}

// The combo goes back to the base resolution in force: a new one takes effect only across the
// interface's re-enumeration, after which a new window shows it.
void MainView::OnBaseResolutionChanged()
{
    // The setting in force is read before the combo is moved back to it.
    const uint8_t current = device->ReadFramesPerUrb();
    const uint8_t chosen = ChosenByte(baseResolution);
    baseResolution.SelectByData(current);
    // The choice is passed on only when the main window is a PanelHost; otherwise it is dropped.
    if (auto* host = dynamic_cast<PanelHost*>(AfxGetMainWnd()))
        host->PassBaseResolution(chosen);
}

LRESULT MainView::OnValueChanged(WPARAM value, LPARAM id)
{
    // Only the buffer-size display is handled; other controls' notifications return 0 untouched.
    if (LOWORD(id) != BufferSizeId)
        return 0;
    const auto committed = static_cast<int32_t>(value);
    // Values from 65536 up become 65535, so 70000 sends 65535 and 512 sends 512.
    const auto size = static_cast<uint16_t>(committed >= 0x10000 ? 0xFFFF : committed);
    // The host is given the size before the device is set.
    if (auto* host = dynamic_cast<PanelHost*>(AfxGetMainWnd()))
        host->PassBufferSize(size);
    device->SetBufferSize(size);
    return 0;
}

} // namespace Vorq
