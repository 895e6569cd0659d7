// The settings panel of a front-panel window (control id 44): the interface's name and firmware, one
// row of global settings, the configuration, help and checker buttons, one page button per page, and
// the input, output and mixer pages below them. Its PollTimer is the panels' only reader of the state
// block: every 40 ms, also while the window is hidden, it reads the block, updates the settings row and
// refreshes the visible page. It remembers the shown page per interface in the per-user profile and
// applies a pending configuration file ("config") when the window opens.
#pragma once

#include <afxcmn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/Button.h"
#include "panels/Combo.h"
#include "panels/InputView.h"
#include "panels/Label.h"
#include "panels/MixView.h"
#include "panels/NumberDisplay.h"
#include "panels/OutputView.h"

namespace Vorq
{

class MainView : public CWnd
{
    DECLARE_DYNAMIC(MainView)
public:
    static constexpr UINT_PTR PollTimer = 101;
    static constexpr UINT PollPeriodMs = 40;

    // Control ids.
    static constexpr UINT SampleRateId = 102;
    static constexpr UINT SrcId = 103;
    static constexpr UINT FpMetersId = 104;
    static constexpr UINT LedLevelId = 105;
    static constexpr UINT SyncSourceId = 106;
    static constexpr UINT AdatModeId = 107;
    static constexpr UINT ClockOutId = 108;
    static constexpr UINT KestrumId = 109;
    static constexpr UINT IdentifyId = 110;
    static constexpr UINT BufferSizeId = 111;
    static constexpr UINT BaseResolutionId = 113;
    static constexpr UINT InputsPageId = 114;
    static constexpr UINT OutputsPageId = 115;
    static constexpr UINT FirstMixPageId = 116;
    static constexpr UINT InputViewId = 126;
    static constexpr UINT OutputViewId = 127;
    static constexpr UINT MixViewId = 128;
    static constexpr UINT HelpId = 129;
    static constexpr UINT OpenId = 130;
    static constexpr UINT SaveId = 131;
    static constexpr UINT CheckerId = 132;
    static constexpr int MaxRoutes = 10;

    MainView();
    ~MainView() override;

    // Builds the rows, the pages and the page buttons, restores the page (or applies "config") and
    // starts PollTimer. Called once, after the panel's window exists.
    void Initialise(Device* device, CToolTipCtrl* tooltip);
    // Shows one page and records it: 114 inputs, 115 outputs, 116 + i the mixer page of route i; any
    // other id shows the input page.
    void SelectPage(int pageId);
    void RestoreProfile();
    // The page id of the headphones route in an ADAT mode (0, 1 or 2).
    int HeadphonePageId(int mode);
    // One PollTimer tick; a tick that arrives while one runs (through a nested message loop) returns
    // at once.
    void PollDevice();
    // The ASIO buffer display and its colour at the sample rate the tick read.
    void UpdateAsioBufferWarning(uint32_t rate);

    // How often the tick reads the buffer size and frames per URB that no write of this process changed
    // (another program may have).
    static constexpr ULONGLONG DriverSettingsReadPeriodMs = 1000;
    // Where the tick takes the time in milliseconds for that period (GetTickCount64 unless set).
    void SetClock(std::function<ULONGLONG()> source) { clock = std::move(source); }

    // The shown page's id minus 114.
    int GetCurrentPage() const { return currentPage; }
    InputView& Inputs() { return inputView; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnValueChanged(WPARAM value, LPARAM id);
    afx_msg void OnSampleRateChanged();
    afx_msg void OnSrcChanged();
    afx_msg void OnFpMetersChanged();
    afx_msg void OnLedLevelChanged();
    afx_msg void OnSyncSourceChanged();
    afx_msg void OnAdatModeChanged();
    afx_msg void OnClockOutChanged();
    afx_msg void OnBaseResolutionChanged();
    afx_msg void OnKestrumButton();
    afx_msg void OnIdentifyButton();
    afx_msg void OnPageButton(UINT id);
    afx_msg void ShowHelp();
    afx_msg void LoadConfiguration();
    afx_msg void SaveConfiguration();
    afx_msg void LaunchChecker();

private:
    void CreateSettingsRows();
    void CreateRowLabels();
    void CreateRowCombo(Combo& combo, UINT id, const CRect& rect, uint32_t face, uint32_t list);
    void FillRowCombos();
    void CreatePageButtons();
    void CreateActionButtons();
    void AddTip(CWnd& control, const wchar_t* text);
    // The data of a combo's current item as one byte; 255 when no item is current.
    static uint8_t ChosenByte(const Combo& combo);
    std::wstring Section();

    // Where the pages plug in (MainViewPages.cpp): each page is created hidden in the page area and
    // built once for the interface; the output and mixer pages are refreshed on every tick (they
    // refresh only while visible) and the mixer is told which route to show.
    void CreatePages(const CRect& area);
    template <class Page> void CreatePage(Page& page, const CRect& area, UINT id);
    void RefreshOutputPage();
    void RefreshMixPage();
    void SelectMixOutput(uint32_t position);

    Device* device = nullptr;
    CToolTipCtrl* tooltip = nullptr;
    FontSlot panelFont;
    CBitmap panelBitmap;
    UINT_PTR timerId = 0;
    bool busy = false;
    int currentPage = 0;

    Label title;
    std::array<Label, 9> rowLabels;
    Combo sampleRate;
    Combo src;
    Combo fpMeters;
    Combo ledLevel;
    Combo syncSource;
    Combo adatMode;
    Combo clockOut;
    Button kestrum;
    Button identify;
    NumberDisplay bufferSize;
    Combo baseResolution;
    Button inputsButton;
    Button outputsButton;
    std::array<Button, MaxRoutes> routeButtons;
    Button openButton;
    Button saveButton;
    Button checkerButton;
    Button helpButton;
    COLORREF bufferColour;
    std::function<ULONGLONG()> clock = GetTickCount64;
    // The buffer size and frames per URB as the tick last read them, when, and the count of this
    // process's writes of them then (none before the first read).
    uint32_t driverBufferSize = 0;
    uint8_t driverFramesPerUrb = 0;
    ULONGLONG driverSettingsReadAt = 0;
    std::optional<uint32_t> driverSettingWritesSeen;
    int routeButtonCount = 0;

    InputView inputView;
    std::unique_ptr<OutputView> outputPage;
    std::unique_ptr<MixView> mixPage;
};

// The URL of the models' HTML help from the application's help-file path.
std::wstring HelpUrl(const std::wstring& helpFilePath, ModelCode model);
// The checker program beside the application: "Brevant.exe" in its path replaced.
std::wstring CheckerPath(const std::wstring& programPath);

} // namespace Vorq
