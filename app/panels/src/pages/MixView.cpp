// The mixer page's creation from the first route of the table, and the choice of the route shown.
#include "panels/MixView.h"

#include <algorithm>

#include "PanelBitmaps.h"
#include "panels/PageNames.h"

namespace Vorq
{

namespace
{

// Pan and balance knobs share this setup, so both report positions 0 to 40, which OnHScroll
// forwards as a byte.
void SetupKnob(Pot& knob)
{
    knob.LoadStrip();
    knob.SetRange(0, 40);
    // 130 degrees either side of straight up.
    knob.SetSweep(13.0 / 18.0, -13.0 / 18.0);
    knob.SetLinearDrag(true);
}

void SetupFader(MixSlider& fader)
{
    // The range is set only when the thumb bitmap loads. It spans -32768 to 0, within int16; Gain
    // in the handlers keeps the low 16 bits, so -5 carried in a UINT comes back as -5.
    if (fader.SetThumb(IDB_THUMB_MIX))
        fader.SetRange(-32768, 0);
}

} // namespace

IMPLEMENT_DYNAMIC(MixView, PageView)

int MixView::SourceCount() const
{
    // strips is fixed from the first route, so with 8 strips a 12-source route shows 8. Without a
    // route the count is 0.
    const int count = route != nullptr ? static_cast<int>(route->GetSourceCount()) : 0;
    return std::min(count, strips);
}

CString MixView::SourceName(int p) const
{
    CString name;
    name.Format(L"%ls%u", SourcePrefix(route->GetSourceKind(p)), route->GetSourceNumber(p) + 1);
    return name;
}

CString MixView::PairNameOf(int k) const
{
    const SourceKind kind = route->GetSourceKind(2 * k);
    // A playback pair is named DAW whatever its numbers; others join both 1-based numbers, so
    // numbers 2 and 3 give the prefix then 3/4.
    if (kind == SourceKind::Playback)
        return L"DAW";
    CString name;
    name.Format(L"%ls%u/%u", SourcePrefix(kind), route->GetSourceNumber(2 * k) + 1,
                route->GetSourceNumber(2 * k + 1) + 1);
    return name;
}

CString MixView::OutputName() const
{
    CString name;
    header.GetWindowText(name);
    return name.IsEmpty() ? CString(L"headphones") : name;
}

void MixView::Initialise(Device* owner, FontSlot* slot, CToolTipCtrl* tips)
{
    Bind(owner, slot, tips);
    route = device->GetRoute(0);
    // With no first route no control is created, and SelectOutput declines any route while strips
    // is 0.
    if (route == nullptr)
        return;
    // Strips and links, set before CreateStrips reads them, stay fixed for the page's life. Links
    // are one fewer than pairs: 8 strips give 4 pairs and 3 link buttons; 1 strip gives 0.
    strips = std::min(static_cast<int>(route->GetSourceCount()), MaxSources);
    links = std::max(strips / 2 - 1, 0);
    LoadBackground();
    CreateStrips();
    CreateOutputSection();
}

// Row by row, so that the controls' order among the page's children follows the rows. Controls whose
// tooltip depends on the route shown are registered now and given their text by the refresh.
void MixView::CreateStrips()
{
    const int pairs = strips / 2;
    // o is where the output section starts, right of the last strip: 8 strips put it at 368 and
    // the header at 388 to 448.
    const int o = 46 * strips;
    for (int i = 0; i < strips; ++i)
        placer.Name(names[i], CRect(8 + 46 * i, 0, 48 + 46 * i, 16), SourceName(i));
    placer.Place(header, CRect(o + 20, 0, o + 80, 16), 0);
    header.SetBitmap(IDB_HEADER, Toggle);
    header.SetFontSlot(font);
    header.SetDisabledColour(PageNameColour);
    header.EnableWindow(FALSE);

    for (int i = 0; i < strips; ++i)
    {
        // Per-source and pair controls start hidden with empty tips; the refresh shows those the
        // link state calls for and writes their text.
        placer.Place(panKnobs[i], CRect(8 + 46 * i, 16, 48 + 46 * i, 56), PanKnobs.Id(i), false);
        SetupKnob(panKnobs[i]);
        placer.Tip(panKnobs[i], L"");
    }
    for (int k = 0; k < pairs; ++k)
    {
        // A balance knob sits across its pair: pair 1 spans 123 to 163, between strip 2 at 100 and
        // strip 3 at 146.
        placer.Place(balanceKnobs[k], CRect(31 + 92 * k, 16, 71 + 92 * k, 56), BalanceKnobId + k, false);
        SetupKnob(balanceKnobs[k]);
        placer.Tip(balanceKnobs[k], L"");
    }
    const auto number = [&](NumberDisplay& display, const CRect& rect, UINT id, bool visible) {
        placer.Place(display, rect, id, visible);
        display.CreateEdit(font, IDB_FACE_SMALL);
        display.SetTextColour(PageWhite);
        placer.Tip(display, L"");
    };
    for (int i = 0; i < strips; ++i)
        number(panNumbers[i], CRect(8 + 46 * i, 56, 48 + 46 * i, 72), PanNumbers.Id(i), false);
    for (int k = 0; k < pairs; ++k)
        number(balanceNumbers[k], CRect(31 + 92 * k, 56, 71 + 92 * k, 72), BalanceNumberId + k, false);

    const auto button = [&](Button& target, const CRect& rect, UINT id, uint32_t bitmap) {
        placer.Place(target, rect, id, false);
        target.SetBitmap(bitmap, Toggle);
        placer.Tip(target, L"");
    };
    for (int i = 0; i < strips; ++i)
        button(solos[i], CRect(8 + 46 * i, 72, 48 + 46 * i, 88), Solos.Id(i), IDB_SOLO);
    for (int k = 0; k < pairs; ++k)
        button(pairSolos[k], CRect(31 + 92 * k, 72, 71 + 92 * k, 88), PairSoloId + k, IDB_SOLO);
    for (int i = 0; i < strips; ++i)
        button(mutes[i], CRect(8 + 46 * i, 90, 48 + 46 * i, 106), Mutes.Id(i), IDB_MUTE);
    for (int k = 0; k < pairs; ++k)
        button(pairMutes[k], CRect(31 + 92 * k, 90, 71 + 92 * k, 106), PairMuteId + k, IDB_MUTE);

    for (int i = 0; i < strips; ++i)
    {
        placer.Place(faders[i], CRect(8 + 46 * i, 110, 28 + 46 * i, 309), Faders.Id(i));
        SetupFader(faders[i]);
        placer.Tip(faders[i], L"");
    }
    for (int i = 0; i < strips; ++i)
    {
        const int x = 8 + 46 * i;
        const CString name = SourceName(i);
        // Lamp and meter tips are written once here from the first route's source names; the
        // refresh moves these controls but never retips them.
        placer.Lamp(overloads[i], CRect(x + 23, 110, x + 40, 129), IDB_OVERLOAD,
                    Formatted(L"Indicates when %ls is overloaded", name));
        placer.MeterBar(meters[i], CRect(x + 23, 131, x + 40, 290), Formatted(L"%ls meter", name));
        // A clipshield lamp is created only where the first route's source is analog and i is
        // below MaxClipshields.
        if (i < MaxClipshields && route->GetSourceKind(i) == SourceKind::Analog)
            placer.Lamp(clipshields[i], CRect(x + 23, 292, x + 40, 311), IDB_CLIPSHIELD_LAMP,
                        Formatted(L"Indicates when %ls clipshields are active", name));
    }
    for (int i = 0; i < strips; ++i)
        number(gainNumbers[i], CRect(8 + 46 * i, 331, 48 + 46 * i, 347), GainNumbers.Id(i), true);
    for (int k = 0; k < links; ++k)
    {
        // Link k spans exactly pair k's two strips, 8+92k to 94+92k, and its tip keeps the first
        // route's pair name.
        placer.Place(linkButtons[k], CRect(8 + 92 * k, 349, 94 + 92 * k, 365), LinkId + k);
        linkButtons[k].SetBitmap(IDB_LINK, Toggle);
        placer.Tip(linkButtons[k], Formatted(L"Click to toggle %ls stereo", PairNameOf(k)));
    }
}

void MixView::CreateOutputSection()
{
    const int o = 46 * strips;
    placer.Place(sourceCombo, CRect(o + 31, 56, o + 71, 72), SourceComboId);
    sourceCombo.Setup(font, IDB_FACE_SMALL, IDB_LIST_SMALL);
    sourceCombo.SetAlternateFace(IDB_FACE_DEFEAT);
    sourceCombo.Face().SetTextColour(PageWhite);
    placer.Tip(sourceCombo, L"");

    placer.Place(outputMute, CRect(o + 31, 90, o + 71, 106), OutputMuteId);
    outputMute.SetBitmap(IDB_MUTE, Toggle);
    placer.Tip(outputMute, L"");
    placer.Place(outputFader, CRect(o + 11, 110, o + 31, 309), OutputFaderId);
    SetupFader(outputFader);
    placer.Tip(outputFader, L"");
    for (int j = 0; j < 2; ++j)
    {
        const int x = o + 31 + 23 * j;
        placer.Lamp(outputOverloads[j], CRect(x, 110, x + 17, 129), IDB_OVERLOAD, L"");
        placer.MeterBar(outputMeters[j], CRect(x, 131, x + 17, 290), L"");
    }
    placer.Place(outputNumber, CRect(o + 31, 331, o + 71, 347), OutputNumberId);
    outputNumber.CreateEdit(font, IDB_FACE_SMALL);
    outputNumber.SetTextColour(PageWhite);
    placer.Tip(outputNumber, L"");
}

void MixView::SelectOutput(uint8_t position)
{
    // A missing device, an empty table position or a page with no strips leaves the current route
    // in place.
    RouteEntry* chosen = device != nullptr ? device->GetRoute(position) : nullptr;
    if (chosen == nullptr || strips == 0)
        return;
    // The flag is raised before Refresh so the new route's layout and tips are applied; on a
    // hidden page it waits for the next visible refresh.
    refreshTips = 1;
    route = chosen;
    sourceCombo.Fill(device, route);

    const bool headphones = route->GetKind() == OutputKind::Headphones;
    header.SetCheck(headphones);
    header.SetWindowText(OutputPairName(*route));
    header.Invalidate();

    // Only the new route's sources are relabelled; ShowStrips hides the rest.
    for (int i = 0; i < SourceCount(); ++i)
        SetControlText(names[i], SourceName(i));
    ShowStrips();
    Refresh();
}

// A route that lists fewer sources than the first one shows only the strips of its own sources.
void MixView::ShowStrips()
{
    const int count = SourceCount();
    for (int i = 0; i < strips; ++i)
    {
        const bool has = i < count;
        ShowControl(names[i], has);
        ShowControl(overloads[i], has);
        ShowControl(meters[i], has);
        if (!has)
        {
            for (CWnd* control : {static_cast<CWnd*>(&panKnobs[i]), static_cast<CWnd*>(&panNumbers[i]),
                                  static_cast<CWnd*>(&mutes[i]), static_cast<CWnd*>(&solos[i]),
                                  static_cast<CWnd*>(&faders[i]), static_cast<CWnd*>(&gainNumbers[i])})
                ShowControl(*control, false);
            if (i < MaxClipshields)
                ShowControl(clipshields[i], false);
        }
    }
    // Pairs the route lacks have their controls hidden here; the others are shown or hidden by
    // RefreshPair.
    for (int k = count / 2; k < strips / 2; ++k)
    {
        ShowControl(balanceKnobs[k], false);
        ShowControl(balanceNumbers[k], false);
        ShowControl(pairSolos[k], false);
        ShowControl(pairMutes[k], false);
    }
    // Link button k is shown only while pair k+1 exists: 6 sources give 3 pairs and buttons 0 and
    // 1.
    for (int k = 0; k < links; ++k)
        ShowControl(linkButtons[k], k < count / 2 - 1);
}

} // namespace Vorq
