// The output page of a front panel (control id 127): every analogue output, the digital output pair
// and every ADAT output with their settings, meters, overload and Kestrum lamps; the master volume
// with its mute and lock; the headphones; the headphone monitoring and the source of each output
// route. Built once for the model, output count and ADAT channel count of the moment; every control
// sends its setting at once, and what the page shows comes only from the state block and the route
// table, refreshed by the settings panel's PollTimer while the page is visible.
#pragma once

#include <afxcmn.h>

#include <array>
#include <cstdint>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/Button.h"
#include "panels/Combo.h"
#include "panels/Label.h"
#include "panels/Meter.h"
#include "panels/MixTypeCombo.h"
#include "panels/NumberDisplay.h"
#include "panels/PageControls.h"
#include "panels/PageView.h"
#include "panels/Pot.h"
#include "panels/TriStateLed.h"

namespace Vorq
{

class OutputView : public PageView
{
    DECLARE_DYNAMIC(OutputView)
public:
    static constexpr int MaxOutputs = 8;
    static constexpr int MaxPairs = MaxOutputs / 2;
    static constexpr int MaxAdat = 8;
    static constexpr int MaxAdatPairs = MaxAdat / 2;

    // Control ids; i is the analogue output, j the ADAT channel, p and q their pairs.
    static constexpr UINT AssignId = 301; // + i
    static constexpr UINT DigitalAssignId = 309;
    static constexpr UINT AdatAssignId = 310;    // + j
    static constexpr UINT ProLevelId = 318;      // + i
    static constexpr UINT ConsumerLevelId = 326; // + i
    static constexpr UINT DigitalTypeId = 334;
    static constexpr UINT DigitalDepthId = 335;
    static constexpr UINT DigitalRateId = 336;
    static constexpr UINT DigitalSyncId = 337;
    static constexpr UINT MasterKnobId = 338;
    static constexpr UINT MasterNumberId = 339;
    static constexpr UINT MasterMuteId = 340;
    static constexpr UINT MasterLockId = 341;
    static constexpr UINT MonitorId = 342; // + p
    static constexpr UINT DigitalMonitorId = 350;
    static constexpr UINT AdatMonitorId = 351; // + q
    static constexpr UINT SourceId = 355;      // + p
    static constexpr UINT DigitalSourceId = 359;
    static constexpr UINT AdatSourceId = 360; // + q
    static constexpr UINT HeadphoneSourceId = 364;

    // Kestrum lamp channels: analogue outputs 0-7, the digital pair, the headphones.
    static constexpr int DigitalChannel = 8;
    static constexpr int HeadphoneChannel = 10;

    OutputView() : PageView(&SkinBitmaps::outputs) {}

    // Creates every control once from the state block and route table of this moment.
    void Initialise(Device* device, FontSlot* font, CToolTipCtrl* tooltip);
    // Shows the state block the settings panel has just read; nothing while the page is hidden.
    void Refresh();

    // The value of a Kestrum lamp (0, 1 or 2) for a channel and the data selected in the source
    // combo of the route that carries it.
    int32_t KestrumLedState(int channel, int32_t selection);

    int GetOutputCount() const { return outputs; }
    int GetAdatChannelCount() const { return adatChannels; }
    int GetModelOffset() const { return modelOffset; }
    int GetAdatWidth() const { return adatWidth; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnAssignButton(UINT id);
    afx_msg void OnDigitalAssignButton();
    afx_msg void OnAdatAssignButton(UINT id);
    afx_msg void OnProLevelButton(UINT id);
    afx_msg void OnConsumerLevelButton(UINT id);
    afx_msg void OnDigitalComboChanged(UINT id);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* sender);
    afx_msg LRESULT OnValueChanged(WPARAM value, LPARAM id);
    afx_msg void OnMasterMuteButton();
    afx_msg void OnMasterLockButton();
    afx_msg void OnMonitorButton(UINT id);
    afx_msg void OnSourceChanged(UINT id);

private:
    void CreateAnalogStrip(int i);
    void CreateDigitalOutput();
    void CreateAdatOutput();
    void CreateMasterVolume();
    void CreateHeadphones();
    void CreateMonitorButtons();
    void CreateSourceCombos();

    void RefreshAnalog(int i);
    void RefreshDigital();
    void RefreshAdat(int j);
    void RefreshMasterVolume();
    void RefreshHeadphones();
    void RefreshRoutes();
    // Shows a route's source and monitoring on its combo and monitor button; false for no route.
    bool RefreshRoute(RouteEntry* route, MixDefeatCombo& combo, Button& monitor, bool& anyMonitored);

    // The output count the block reports now, never more than the strips created.
    int CurrentOutputCount() const;
    // The source combo of the route that a group (an output route's kind and index) names; null for a
    // group without one on this page.
    MixDefeatCombo* SourceComboOf(OutputKind kind, uint32_t index);
    // The route of a monitor button or a source combo by its id; null for none.
    RouteEntry* RouteOfMonitor(UINT id);
    RouteEntry* RouteOfSource(UINT id);

    void PlaceCombo(Combo& combo, const CRect& rect, UINT id, const wchar_t* tip);
    void PlaceSourceCombo(MixDefeatCombo& combo, const CRect& rect, UINT id, RouteEntry* route,
                          const wchar_t* tip);

    int outputs = 0;
    int adatChannels = 0;
    int modelOffset = 0;
    int adatWidth = 0;

    std::array<Label, MaxOutputs> names;
    std::array<Button, MaxOutputs> assigns;
    std::array<Label, MaxOutputs> plusFourLabels;
    std::array<Label, MaxOutputs> minusTenLabels;
    std::array<Button, MaxOutputs> proLevels;
    std::array<Button, MaxOutputs> consumerLevels;
    std::array<Button, MaxOutputs> overloads;
    std::array<TriStateLed, MaxOutputs> kestrumLeds;
    std::array<Meter, MaxOutputs> meters;

    Label digitalName;
    Button digitalAssign;
    Combo digitalType;
    Combo digitalDepth;
    Combo digitalRate;
    Combo digitalSync;
    std::array<Button, 2> digitalOverloads;
    std::array<TriStateLed, 2> digitalKestrumLeds;
    std::array<Meter, 2> digitalMeters;

    Label adatName;
    std::array<Button, MaxAdat> adatAssigns;
    std::array<Button, MaxAdat> adatOverloads;
    std::array<Meter, MaxAdat> adatMeters;

    MasterVol masterKnob;
    Button masterMute;
    VolNumber masterNumber;
    Button masterLock;

    std::array<Button, 2> headphoneOverloads;
    std::array<TriStateLed, 2> headphoneKestrumLeds;
    std::array<Meter, 2> headphoneMeters;

    std::array<Button, MaxPairs> monitors;
    Button digitalMonitor;
    std::array<Button, MaxAdatPairs> adatMonitors;
    std::array<MixDefeatCombo, MaxPairs> sources;
    MixDefeatCombo digitalSource;
    std::array<MixDefeatCombo, MaxAdatPairs> adatSources;
    MixDefeatCombo headphoneSource;
};

} // namespace Vorq
