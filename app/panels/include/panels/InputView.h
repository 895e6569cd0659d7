// The input page of a front panel (control id 126): one strip per analogue input (type and pad,
// Clipshield, phantom power, filter, phase, gain fader and display, line level, overload and
// Clipshield lamps, meter; mid plus side per input pair), the digital-input block and, while the
// interface runs ADAT, the ADAT input block. Built once for the model and ADAT channel count of the
// moment; every control sends its setting at once, and what the page shows comes only from the state
// block, refreshed by the settings panel's PollTimer while the page is visible.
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
#include "panels/NumberDisplay.h"
#include "panels/PageControls.h"
#include "panels/PageView.h"
#include "panels/PictureCombo.h"
#include "panels/Slider.h"

namespace Vorq
{

class InputView : public PageView
{
    DECLARE_DYNAMIC(InputView)
public:
    static constexpr int MaxInputs = 8;
    static constexpr int MaxPairs = 4;
    static constexpr int InstInputs = 2;
    static constexpr int MaxAdat = 8;

    // Control ids; a is the input from 0, p the input pair.
    static constexpr UINT TypeId = 201;
    static constexpr UINT ClipshieldId = 209;
    static constexpr UINT PhantomId = 217;
    static constexpr UINT FilterId = 225;
    static constexpr UINT PhaseId = 233;
    static constexpr UINT MicFaderId = 241;
    static constexpr UINT InstFaderId = 249;
    static constexpr UINT GainId = 251;
    static constexpr UINT ProLevelId = 259;
    static constexpr UINT ConsumerLevelId = 267;
    static constexpr UINT MidSideId = 275;
    static constexpr UINT DigitalTypeId = 279;

    InputView() : PageView(&SkinBitmaps::inputs) {}

    // Creates every control once: the background, a strip per input the block reports (at most
    // eight), the digital block and the ADAT block.
    void Initialise(Device* device, FontSlot* font, CToolTipCtrl* tooltip);
    // Shows the state block the settings panel has just read, for the controls that were created.
    void Refresh();

    void CreateAnalogStrip(int a);
    void CreateDigitalInput();
    void CreateAdatInput();
    void RefreshAnalog(int a);
    void RefreshDigital();
    void RefreshAdat();

    int GetStripCount() const { return strips; }
    int GetAdatChannelCount() const { return adatChannels; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTypeChanged(UINT id);
    afx_msg void OnClipshieldButton(UINT id);
    afx_msg void OnPhantomButton(UINT id);
    afx_msg void OnFilterChanged(UINT id);
    afx_msg void OnPhaseButton(UINT id);
    afx_msg void OnProLevelButton(UINT id);
    afx_msg void OnConsumerLevelButton(UINT id);
    afx_msg void OnMidSideButton(UINT id);
    // WM_VSCROLL of the faders: the position in the high word of wParam, the fader in lParam.
    afx_msg LRESULT OnGainFader(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM value, LPARAM id);
    afx_msg void OnDigitalInTypeChanged();

private:
    void RefreshMicInput(int a);
    void RefreshLineInput(int a);
    void RefreshInstInput(int a);
    // Pair 0's mid-plus-side button follows AI 2's refresh: hidden on model code 1 and while AI 1 is
    // an instrument input.
    void ShowFirstPairMidSide();
    void EnableTypeCombo(int a, bool enable);
    bool IsLargeModel() const;

    int strips = 0;
    int adatChannels = 0;

    std::array<Label, MaxInputs> names;
    std::array<AiTypeCombo, MaxInputs> types;
    std::array<Button, MaxInputs> clipshields;
    std::array<Button, MaxInputs> phantoms;
    std::array<FilterCombo, MaxInputs> filters;
    std::array<Button, MaxInputs> phases;
    std::array<MicSlider, MaxInputs> micFaders;
    std::array<MicSlider, InstInputs> instFaders;
    std::array<MicNumber, MaxInputs> gains;
    std::array<Label, MaxInputs> plusFourLabels;
    std::array<Button, MaxInputs> proLevels;
    std::array<Button, MaxInputs> consumerLevels;
    std::array<Label, MaxInputs> minusTenLabels;
    std::array<Button, MaxInputs> overloads;
    std::array<Meter, MaxInputs> meters;
    std::array<Button, MaxInputs> clipshieldLamps;
    std::array<Button, MaxPairs> midSides;

    Label digitalName;
    Combo digitalType;
    Button digitalUnlock;
    Button digitalAsync;
    std::array<Button, 2> digitalOverloads;
    std::array<Meter, 2> digitalMeters;

    Label adatName;
    Button adatUnlock;
    Button adatAsync;
    std::array<Button, MaxAdat> adatOverloads;
    std::array<Meter, MaxAdat> adatMeters;
};

} // namespace Vorq
