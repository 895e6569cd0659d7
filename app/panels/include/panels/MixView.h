// The mixer page of a front panel (control id 128): one page object serves every output route. For
// the route shown it has a strip per mixer source (gain fader and number, pan knob and number or, for
// a linked pair, one balance knob and number, mute, solo, pair link, meter, overload lamp and, for
// analogue inputs, the Clipshield lamp) and the output section (fader, number, mute, the two output
// meters and lamps, and the source combo). Strips are built once from the first route of the table;
// every change is sent at once as a mixer request, and what the page shows comes only from the state
// block, refreshed by the settings panel's PollTimer while the page is visible.
#pragma once

#include <afxcmn.h>

#include <array>
#include <cstdint>

#include <devicelib/Device.h>

#include "panels/BitmapCache.h"
#include "panels/Button.h"
#include "panels/Label.h"
#include "panels/Meter.h"
#include "panels/MixTypeCombo.h"
#include "panels/NumberDisplay.h"
#include "panels/PageControls.h"
#include "panels/PageView.h"
#include "panels/Pot.h"
#include "panels/Slider.h"

namespace Vorq
{

class MixView : public PageView
{
    DECLARE_DYNAMIC(MixView)
public:
    static constexpr int MaxSources = 20;
    static constexpr int MaxPairs = MaxSources / 2;
    static constexpr int MaxLinks = MaxPairs - 1;
    static constexpr int MaxClipshields = 8;

    // The families of per-source controls: member i has the family's first id + i for i up to 18.
    // The twentieth member of each has an id of its own after the output section's, since the next
    // family starts right behind the nineteenth.
    struct Family
    {
        UINT first;
        UINT twentieth;

        UINT Id(int position) const
        {
            return position < MaxSources - 1 ? first + static_cast<UINT>(position) : twentieth;
        }
        // The member a control id names; -1 for an id outside the family.
        int Position(UINT id) const
        {
            if (id == twentieth)
                return MaxSources - 1;
            return id >= first && id < first + MaxSources - 1 ? static_cast<int>(id - first) : -1;
        }
    };
    static constexpr Family PanKnobs{401, 568};
    static constexpr Family PanNumbers{430, 569};
    static constexpr Family Solos{459, 570};
    static constexpr Family Mutes{488, 571};
    static constexpr Family Faders{517, 572};
    static constexpr Family GainNumbers{536, 573};
    // Pair families: member k has the first id + k.
    static constexpr UINT BalanceKnobId = 420;
    static constexpr UINT BalanceNumberId = 449;
    static constexpr UINT PairSoloId = 478;
    static constexpr UINT PairMuteId = 507;
    static constexpr UINT LinkId = 555;
    // The output section.
    static constexpr UINT OutputMuteId = 564;
    static constexpr UINT OutputFaderId = 565;
    static constexpr UINT OutputNumberId = 566;
    static constexpr UINT SourceComboId = 567;

    MixView() : PageView(&SkinBitmaps::mixer) {}

    // Takes the first route of the table as the one shown and creates the strips for its sources and
    // the output section; an empty route table creates nothing.
    void Initialise(Device* device, FontSlot* font, CToolTipCtrl* tooltip);
    // Shows the route at this position of the table (its strips, name and source) and refreshes.
    void SelectOutput(uint8_t position);
    // Shows the state block the settings panel has just read; nothing while the page is hidden.
    void Refresh();

    RouteEntry* GetRoute() const { return route; }
    int GetStripCount() const { return strips; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* sender);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* sender);
    afx_msg LRESULT OnValueChanged(WPARAM value, LPARAM id);
    afx_msg void OnButton(UINT id);
    afx_msg void OnSourceChanged();

private:
    void CreateStrips();
    void CreateOutputSection();

    void RefreshPair(int k);
    void RefreshSource(int p, bool linked);
    void RefreshSourceMeter(int p);
    // A linked pair's balance knob and number, solo and mute.
    void ShowPairControls(int k, bool show);
    // A source's overload lamp, meter and Clipshield lamp to the column at x.
    void MoveSourceMeter(int p, int x);
    void RefreshOutput();
    void RefreshOutputTips();
    // Shows the strips the route has and hides those it lacks.
    void ShowStrips();

    // The number of sources and pairs of the route shown that have strips.
    int SourceCount() const;
    int PairCount() const { return SourceCount() / 2; }
    // "AI 3", "DAW 1", ... for a source position of the route shown; "AI 1/2", "DAW" for a pair.
    CString SourceName(int p) const;
    CString PairNameOf(int k) const;
    CString OutputName() const;

    RouteEntry* route = nullptr;
    int refreshTips = 1;
    int strips = 0;
    int links = 0;

    Button header;
    std::array<Label, MaxSources> names;
    std::array<Pot, MaxSources> panKnobs;
    std::array<PanNumber, MaxSources> panNumbers;
    std::array<Pot, MaxPairs> balanceKnobs;
    std::array<PanNumber, MaxPairs> balanceNumbers;
    std::array<Button, MaxSources> solos;
    std::array<Button, MaxSources> mutes;
    std::array<Button, MaxPairs> pairSolos;
    std::array<Button, MaxPairs> pairMutes;
    std::array<MixSlider, MaxSources> faders;
    std::array<Button, MaxSources> overloads;
    std::array<Meter, MaxSources> meters;
    std::array<Button, MaxClipshields> clipshields;
    std::array<MixNumber, MaxSources> gainNumbers;
    std::array<Button, MaxLinks> linkButtons;
    MixDefeatCombo sourceCombo;
    Button outputMute;
    MixSlider outputFader;
    std::array<Button, 2> outputOverloads;
    std::array<Meter, 2> outputMeters;
    MixNumber outputNumber;
};

} // namespace Vorq
