/*
 * Builds and runs the device settings panel: a bitmap band across the top, the input, output and
 * mixer pages in the area below it, page buttons that switch between the pages, and combo rows
 * that mirror device settings. Initialise builds all of this and starts a timer whose ticks poll
 * the device and copy its state into the controls. The shown page is kept in the application
 * profile under a section named after the device. It is stored together with a flag for the
 * headphone page, because that page's ID moves with the device mode.
 */
#include "panels/MainView.h"

#include <files/ConfigFile.h>

#include "PanelBitmaps.h"
#include "panels/BackgroundBand.h"

namespace Vorq
{

namespace
{

constexpr wchar_t PageEntry[] = L"page";
constexpr wchar_t HeadphonesEntry[] = L"headphones";
constexpr wchar_t ConfigEntry[] = L"config";
constexpr uint32_t PanelBitmap = IDB_PANEL_BAND;
// Pages start this many pixels down, below the panel band bitmap.
constexpr int PanelBandHeight = 121;

// The headphone page ID is half the analog output count plus this base; for example, 8 outputs in
// mode 1 give 4 + 119 = 123.
int HeadphoneBase(int mode)
{
    switch (mode)
    {
    case 1:
        return 119;
    case 2:
        return 121;
    default:
        return 117;
    }
}

} // namespace

IMPLEMENT_DYNAMIC(MainView, CWnd)

BEGIN_MESSAGE_MAP(MainView, CWnd)
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_VALUE_CHANGED, &MainView::OnValueChanged)
ON_CBN_SELCHANGE(SampleRateId, &MainView::OnSampleRateChanged)
ON_CBN_SELCHANGE(SrcId, &MainView::OnSrcChanged)
ON_CBN_SELCHANGE(FpMetersId, &MainView::OnFpMetersChanged)
ON_CBN_SELCHANGE(LedLevelId, &MainView::OnLedLevelChanged)
ON_CBN_SELCHANGE(SyncSourceId, &MainView::OnSyncSourceChanged)
ON_CBN_SELCHANGE(AdatModeId, &MainView::OnAdatModeChanged)
ON_CBN_SELCHANGE(ClockOutId, &MainView::OnClockOutChanged)
ON_CBN_SELCHANGE(BaseResolutionId, &MainView::OnBaseResolutionChanged)
ON_BN_CLICKED(KestrumId, &MainView::OnKestrumButton)
ON_BN_CLICKED(IdentifyId, &MainView::OnIdentifyButton)
ON_CONTROL_RANGE(BN_CLICKED, InputsPageId, FirstMixPageId + MaxRoutes - 1, &MainView::OnPageButton)
ON_BN_CLICKED(HelpId, &MainView::ShowHelp)
ON_BN_CLICKED(OpenId, &MainView::LoadConfiguration)
ON_BN_CLICKED(SaveId, &MainView::SaveConfiguration)
ON_BN_CLICKED(CheckerId, &MainView::LaunchChecker)
END_MESSAGE_MAP()

MainView::MainView() : bufferColour(RGB(255, 255, 255)) {}

MainView::~MainView() = default;

void MainView::Initialise(Device* owner, CToolTipCtrl* tips)
{
    device = owner;
    tooltip = tips;
    LoadResourceBitmap(panelBitmap, PanelBitmap);
    CreatePanelFont(panelFont);

    CRect area;
    GetClientRect(&area);
    area.top += PanelBandHeight;

    CreatePages(area);

    CreateSettingsRows();
    CreatePageButtons();
    // Page buttons and pages exist before RestoreProfile runs, because SelectPage checks the
    // buttons and shows or hides the pages. The timer starts last, so no poll reaches a page that
    // has not been created yet.
    RestoreProfile();
    timerId = SetTimer(PollTimer, PollPeriodMs);
}

std::wstring MainView::Section()
{
    return device->DisplayName();
}

BOOL MainView::OnEraseBkgnd(CDC* dc)
{
    // Without a panel bitmap nothing is painted, yet the background is still reported as erased.
    if (panelBitmap.GetSafeHandle() == nullptr)
        return TRUE;
    BITMAP info{};
    panelBitmap.GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* previous = memory.SelectObject(&panelBitmap);
    dc->BitBlt(0, 0, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(previous);
    return TRUE;
}

void MainView::OnPageButton(UINT id)
{
    SelectPage(static_cast<int>(id));
}

void MainView::SelectPage(int pageId)
{
    // currentPage is relative to InputsPageId, and SaveConfiguration stores it in the file.
    currentPage = pageId - InputsPageId;
    const bool inputs = pageId == static_cast<int>(InputsPageId);
    inputsButton.SetCheck(inputs);
    inputView.ShowWindow(inputs ? SW_SHOW : SW_HIDE);
    const bool outputs = pageId == static_cast<int>(OutputsPageId);
    outputsButton.SetCheck(outputs);
    outputPage->ShowWindow(outputs ? SW_SHOW : SW_HIDE);

    bool mix = false;
    for (int i = 0; i < routeButtonCount; ++i)
    {
        const bool lit = pageId == static_cast<int>(FirstMixPageId) + i;
        routeButtons[i].SetCheck(lit);
        if (lit)
        {
            SelectMixOutput(static_cast<uint32_t>(i));
            mix = true;
        }
    }
    mixPage->ShowWindow(mix ? SW_SHOW : SW_HIDE);

    // An ID that matches no page falls back to the input page, and that page is what gets stored.
    if (!inputs && !outputs && !mix)
    {
        inputsButton.SetCheck(true);
        inputView.ShowWindow(SW_SHOW);
        pageId = InputsPageId;
        currentPage = 0;
    }
    CWinApp* app = AfxGetApp();
    const std::wstring section = Section();
    app->WriteProfileInt(section.c_str(), PageEntry, pageId);
    // The headphone flag is stored apart from the ID, so RestoreProfile can rebuild the headphone
    // page for whatever mode is in force then.
    app->WriteProfileInt(section.c_str(), HeadphonesEntry,
                         pageId == HeadphonePageId(device->GetMode()) ? 1 : 0);
}

int MainView::HeadphonePageId(int mode)
{
    return device->analog.GetOutputCount() / 2 + HeadphoneBase(mode);
}

// A file whose load fails names no page: the input page is shown. "config" is cleared after the load,
// whatever its result, so that the file is applied once.
void MainView::RestoreProfile()
{
    CWinApp* app = AfxGetApp();
    const std::wstring section = Section();
    const CString config = app->GetProfileString(section.c_str(), ConfigEntry, L"");
    if (!config.IsEmpty())
    {
        ConfigFile file(*device, std::filesystem::path(static_cast<const wchar_t*>(config)));
        const bool loaded = file.Load();
        SelectPage(loaded ? file.GetPage() + static_cast<int>(InputsPageId) : static_cast<int>(InputsPageId));
        app->WriteProfileString(section.c_str(), ConfigEntry, L"");
        return;
    }
    // The flag takes precedence over the stored ID, because the stored number may be the headphone
    // ID of an earlier mode.
    if (app->GetProfileInt(section.c_str(), HeadphonesEntry, 0) != 0)
        SelectPage(HeadphonePageId(device->GetMode()));
    else
        SelectPage(static_cast<int>(app->GetProfileInt(section.c_str(), PageEntry, 0)));
}

void MainView::OnAdatModeChanged()
{
    CWinApp* app = AfxGetApp();
    const std::wstring section = Section();
    // Both profile entries are rewritten before SetMode, so HeadphonePageId still uses the old
    // mode when it sets the flag.
    const int page = static_cast<int>(app->GetProfileInt(section.c_str(), PageEntry, InputsPageId));
    app->WriteProfileInt(section.c_str(), HeadphonesEntry,
                         page == HeadphonePageId(device->GetMode()) ? 1 : 0);
    const int mode = adatMode.GetItemData(adatMode.GetCurSel());
    const int newHeadphones = device->analog.GetOutputCount() / 2 + HeadphoneBase(mode);
    // Stored IDs at or above the new headphone ID become InputsPageId. For example, with 8
    // outputs, switching to mode 0 gives 4 + 117 = 121, so a stored 123 is replaced. Only the
    // profile changes here; the shown page stays as it is.
    app->WriteProfileInt(section.c_str(), PageEntry,
                         page < newHeadphones ? page : static_cast<int>(InputsPageId));
    device->SetMode(static_cast<uint8_t>(mode));
}

void MainView::OnTimer(UINT_PTR id)
{
    if (id == PollTimer)
        PollDevice();
    CWnd::OnTimer(id);
}

void MainView::PollDevice()
{
    // A poll that begins while another is still running returns at once.
    if (busy)
        return;
    busy = true;
    device->ReadState();
    const uint32_t rate = device->ReadSampleRate();
    sampleRate.SelectByData(static_cast<int32_t>(rate));
    // Rows that were never created have no window and are skipped.
    if (src.GetSafeHwnd() != nullptr)
        src.SelectByData(device->GetSrc());
    if (fpMeters.GetSafeHwnd() != nullptr)
        fpMeters.SelectByData(device->GetFpMeters());
    if (ledLevel.GetSafeHwnd() != nullptr)
        ledLevel.SelectByData(device->GetLedBrightness());
    if (syncSource.GetSafeHwnd() != nullptr)
        syncSource.SelectByData(device->GetSyncSource());
    identify.SetCheck(device->IsIdentified());
    // Clock out is not read for the Nimbra1 model.
    if (device->GetModel() != Halvex::Model::Nimbra1 && clockOut.GetSafeHwnd() != nullptr)
        clockOut.SelectByData(device->GetClockOut());
    kestrum.SetCheck(device->IsKestrumEnabled());
    UpdateAsioBufferWarning(rate);
    if (inputView.IsWindowVisible())
        inputView.Refresh();
    RefreshOutputPage();
    RefreshMixPage();
    busy = false;
}

// The buffer size and frames per URB are read again when this process wrote either since the last
// read, or a period later (a change by another program).
void MainView::UpdateAsioBufferWarning(uint32_t rate)
{
    const uint32_t writes = Device::DriverSettingWrites();
    const ULONGLONG now = clock();
    if (driverSettingWritesSeen != writes || now - driverSettingsReadAt >= DriverSettingsReadPeriodMs)
    {
        driverSettingWritesSeen = writes;
        driverSettingsReadAt = now;
        driverBufferSize = device->ReadBufferSize();
        driverFramesPerUrb = device->ReadFramesPerUrb();
    }
    const uint32_t size = driverBufferSize;
    bufferSize.SetValue(static_cast<int32_t>(size));
    // At 48000 Hz and 8 frames per URB, the threshold is 48000 * 8 / 500 = 768, so a 512 sample
    // buffer shows red.
    const uint32_t threshold = rate * driverFramesPerUrb / 500;
    const COLORREF colour = size < threshold ? RGB(255, 0, 0) : RGB(255, 255, 255);
    // The colour is set and repainted only when it changes. Because bufferColour starts white, a
    // first tick with an adequate buffer repaints nothing.
    if (colour == bufferColour)
        return;
    bufferColour = colour;
    bufferSize.SetTextColour(colour);
    bufferSize.Invalidate();
}

} // namespace Vorq
