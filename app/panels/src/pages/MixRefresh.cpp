// The mixer page's refresh from the state block the settings panel has just read. Strip positions and
// tooltips change only on a refresh with refreshTips set (after a route was chosen, a link clicked or
// a pair's link changed); values change on every refresh, each control repainting only on a change.
#include "panels/MixView.h"

#include "panels/PageLaws.h"

namespace Vorq
{

// Nothing is read while no route is shown or the page is hidden, so a refreshTips set meanwhile
// waits for the first refresh that runs. Sources go pair by pair: with 5 sources, pairs 0 and 1
// cover sources 0 to 3 and source 4 is refreshed alone.
void MixView::Refresh()
{
    if (route == nullptr || GetSafeHwnd() == nullptr || !IsWindowVisible())
        return;
    const int count = SourceCount();
    for (int k = 0; k < count / 2; ++k)
        RefreshPair(k);
    // A source left without a partner is shown as an unlinked one.
    if (count % 2 != 0)
        RefreshSource(count - 1, false);
    // The output goes last because its tips step clears refreshTips; run earlier, it would lower
    // the flag before the strips of this pass had been laid out and retipped.
    RefreshOutput();
    // The meters were handed repaints as their levels were set; it is flushed once, after the last
    // meter of the pass.
    repaints.Flush(*this);
}

void MixView::RefreshPair(int k)
{
    const bool linked = route->IsPairLinked(k);
    // Only pairs below links have a button: 8 strips give 4 pairs but 3 buttons, so pair 3's link
    // is read with no button to match. A button that disagrees with the route sets refreshTips, so
    // this same pass re-lays this pair's sources.
    if (k < links && linkButtons[k].GetCheck() != linked)
    {
        refreshTips = 1;
        linkButtons[k].SetCheck(linked);
    }
    // Both sources are refreshed before the pair controls, so their own pan, mute and solo are
    // hidden or shown to suit the link.
    RefreshSource(2 * k, linked);
    RefreshSource(2 * k + 1, linked);
    if (!linked)
    {
        ShowPairControls(k, false);
        return;
    }
    const uint8_t balance = route->GetPairBalance(k);
    SetChangedValue(balanceKnobs[k], balance);
    balanceNumbers[k].SetValue(balance);
    // Pair solo and mute read the pair's first source, the index OnButton writes them to.
    pairSolos[k].SetCheck(route->IsSourceSolo(2 * k));
    pairMutes[k].SetCheck(route->IsSourceMuted(2 * k));
    ShowPairControls(k, true);
    if (refreshTips != 0)
    {
        const CString name = PairNameOf(k);
        placer.Retip(pairMutes[k], Formatted(L"Click to mute %ls", name));
        placer.Retip(pairSolos[k], Formatted(L"Click to solo %ls", name));
        placer.Retip(balanceNumbers[k], Formatted(L"Click to set balance for %ls", name));
        placer.Retip(balanceKnobs[k], Formatted(L"Click and drag to set balance for %ls", name));
    }
}

// Every source's meter is refreshed whatever its link. A linked pair shows one strip: the even
// source's fader and number carry the pair's gain, and the odd source keeps only its meter, moved
// beside the even one's.
void MixView::RefreshSource(int p, bool linked)
{
    RefreshSourceMeter(p);
    const bool odd = p % 2 != 0;
    const int16_t gain = route->GetSourceGain(p);
    if (linked)
    {
        ShowControl(panKnobs[p], false);
        ShowControl(panNumbers[p], false);
        ShowControl(mutes[p], false);
        ShowControl(solos[p], false);
        if (odd)
        {
            if (refreshTips != 0)
            {
                // The pair's two meters side by side, under its one fader.
                ShowControl(faders[p], false);
                ShowControl(gainNumbers[p], false);
                // For p = 3 the meter moves to x 146, beside source 2's meter at 123 and right of
                // source 2's fader at 100 to 120.
                MoveSourceMeter(p, 46 * p + 8);
            }
            // While linked, the odd source's gain is neither shown nor written to its fader.
            return;
        }
        SetChangedValue(faders[p], gain);
        gainNumbers[p].SetValue(gain);
        if (refreshTips != 0)
        {
            // The number is shifted over the pair: for p = 2 it spans 120 to 160 instead of its
            // own strip's 100 to 140.
            MoveControl(gainNumbers[p], CRect(46 * p + 28, 331, 46 * p + 68, 347));
            const CString name = PairNameOf(p / 2);
            placer.Retip(gainNumbers[p], Formatted(L"Click to set %ls gain", name));
            placer.Retip(faders[p], Formatted(L"Click and drag to set %ls gain", name));
        }
        return;
    }

    // Only the controls a link moved are put back: the odd meter returns to 46p+31, where
    // CreateStrips placed it, and the even number to its own strip.
    if (refreshTips != 0)
    {
        if (odd)
            MoveSourceMeter(p, 46 * p + 31);
        else
            MoveControl(gainNumbers[p], CRect(46 * p + 8, 331, 46 * p + 48, 347));
        const CString name = SourceName(p);
        placer.Retip(panKnobs[p], Formatted(L"Click and drag to set %ls pan", name));
        placer.Retip(panNumbers[p], Formatted(L"Click to set %ls pan", name));
        placer.Retip(mutes[p], Formatted(L"Click to set %ls mute", name));
        placer.Retip(solos[p], Formatted(L"Click to set %ls solo", name));
        placer.Retip(faders[p], Formatted(L"Click and drag to set %ls gain", name));
        placer.Retip(gainNumbers[p], Formatted(L"Click to set %ls gain", name));
    }
    const uint8_t pan = route->GetSourcePan(p);
    SetChangedValue(panKnobs[p], pan);
    panNumbers[p].SetValue(pan);
    mutes[p].SetCheck(route->IsSourceMuted(p));
    solos[p].SetCheck(route->IsSourceSolo(p));
    SetChangedValue(faders[p], gain);
    gainNumbers[p].SetValue(gain);
    // All six per-source controls are shown on every unlinked refresh, undoing what the linked
    // branch or ShowStrips hid.
    for (CWnd* control :
         {static_cast<CWnd*>(&panKnobs[p]), static_cast<CWnd*>(&panNumbers[p]), static_cast<CWnd*>(&mutes[p]),
          static_cast<CWnd*>(&solos[p]), static_cast<CWnd*>(&faders[p]), static_cast<CWnd*>(&gainNumbers[p])})
        ShowControl(*control, true);
}

void MixView::ShowPairControls(int k, bool show)
{
    ShowControl(balanceKnobs[k], show);
    ShowControl(balanceNumbers[k], show);
    ShowControl(pairSolos[k], show);
    ShowControl(pairMutes[k], show);
}

void MixView::MoveSourceMeter(int p, int x)
{
    // The rows match those CreateStrips uses; only x changes. Clipshield lamps exist only for
    // strips below MaxClipshields.
    MoveControl(overloads[p], CRect(x, 110, x + 17, 129));
    MoveControl(meters[p], CRect(x, 131, x + 17, 290));
    if (p < MaxClipshields)
        MoveControl(clipshields[p], CRect(x, 292, x + 17, 311));
}

void MixView::RefreshSourceMeter(int p)
{
    const uint32_t m = route->GetSourceNumber(p);
    uint16_t level = 0;
    bool overload = false;
    const SourceKind kind = route->GetSourceKind(p);
    switch (kind)
    {
    case SourceKind::Analog:
        level = device->analog.GetInputLevel(m);
        overload = device->analog.IsInputOverload(m);
        if (p < MaxClipshields)
            clipshields[p].SetCheck(device->analog.IsClipshieldActive(m));
        break;
    case SourceKind::Digital:
        level = device->digital.GetDigitalInLevel(m);
        overload = device->digital.IsDigitalInOverload(m);
        break;
    case SourceKind::Adat:
        level = device->adat.GetAdatInLevel(m);
        overload = device->adat.IsAdatInOverload(m);
        break;
    case SourceKind::Playback: {
        // The playback strips show what the computer plays into this route's own output channel.
        const uint32_t channel = (p & 1) + 2 * route->GetIndex();
        // For route index 1, strip 5 reads playback channel 1 + 2 = 3; even and odd strips give
        // the route's two channels.
        level = PlaybackLevel(device->GetStateBlock(), route->GetKind(), channel);
        overload = IsPlaybackOverload(device->GetStateBlock(), route->GetKind(), channel);
        break;
    }
    }
    // The clipshield lamp is shown only while the strip's source is analog, for any route shown.
    if (p < MaxClipshields)
        ShowControl(clipshields[p], kind == SourceKind::Analog);
    meters[p].SetLevel(level, repaints);
    overloads[p].SetCheck(overload);
}

void MixView::RefreshOutput()
{
    outputMute.SetCheck(route->IsMuted());
    const int16_t gain = route->GetGain();
    SetChangedValue(outputFader, gain);
    outputNumber.SetValue(gain);

    const OutputKind kind = route->GetKind();
    const uint32_t index = route->GetIndex();
    static constexpr const wchar_t* Sides[] = {L"Left", L"Right"};
    for (uint32_t j = 0; j < 2; ++j)
    {
        // Each route drives two channels: index 2 reads channels 4 and 5. Headphones read channels
        // 0 and 1 straight from j.
        const uint32_t c = 2 * index + j;
        bool overload = false;
        uint16_t level = 0;
        switch (kind)
        {
        case OutputKind::Analog:
            overload = device->analog.IsOutputOverload(c);
            level = device->analog.GetOutputLevel(c);
            break;
        case OutputKind::Digital:
            overload = device->digital.IsDigitalOutOverload(c);
            level = device->digital.GetDigitalOutLevel(c);
            break;
        case OutputKind::Adat:
            overload = device->adat.IsAdatOutOverload(c);
            level = device->adat.GetAdatOutLevel(c);
            break;
        case OutputKind::Headphones:
            overload = device->analog.IsHeadphoneOverload(j);
            level = device->analog.GetHeadphoneLevel(j);
            break;
        }
        outputOverloads[j].SetCheck(overload);
        outputMeters[j].SetLevel(level, repaints);
        // The tips change only with the route, so a plain tick formats none.
        if (refreshTips == 0)
            continue;
        static constexpr const wchar_t* Names[] = {L"AO", L"DO", L"ADAT"};
        CString overloadTip;
        CString meterTip;
        if (kind == OutputKind::Headphones)
        {
            overloadTip.Format(L"Indicates when %ls headphone is overloaded", Sides[j]);
            meterTip.Format(L"%ls headphone meter", Sides[j]);
        }
        else if (kind <= OutputKind::Adat)
        {
            // Names is indexed by the kind's value, so Analog, Digital and Adat must be
            // OutputKind's first three values in this order; the number is 1-based, so index 2's
            // left channel reads AO 5.
            const wchar_t* name = Names[static_cast<int>(kind)];
            overloadTip.Format(L"Indicates when %ls %u is overloaded", name, c + 1);
            meterTip.Format(L"%ls %u meter", name, c + 1);
        }
        placer.Retip(outputOverloads[j], overloadTip);
        placer.Retip(outputMeters[j], meterTip);
    }
    // A monitored output takes the headphones over: they then play the monitor bus. The combo is
    // told once, so that it repaints only when its choice changes.
    bool anyMonitored = false;
    // Only the headphones route is affected; the scan stops at the first monitored route.
    if (kind == OutputKind::Headphones)
        for (uint32_t position = 0; position < device->GetRouteCount() && !anyMonitored; ++position)
        {
            const RouteEntry* other = device->GetRoute(position);
            anyMonitored = other != nullptr && other->IsMonitored();
        }
    sourceCombo.Select(anyMonitored ? nullptr : route);
    if (refreshTips != 0)
        RefreshOutputTips();
}

// Tips use the header's current text, so SelectOutput sets the header before it refreshes.
// Clearing refreshTips here ends the relayout until something sets the flag again.
void MixView::RefreshOutputTips()
{
    const CString name = OutputName();
    placer.Retip(outputMute, Formatted(L"Click to mute %ls", name));
    placer.Retip(outputFader, Formatted(L"Click and drag to set %ls gain", name));
    placer.Retip(outputNumber, Formatted(L"Click to set %ls gain", name));
    placer.Retip(sourceCombo, Formatted(L"Click to select the source signal for %ls", name));
    if (tooltip != nullptr)
        tooltip->Activate(TRUE);
    refreshTips = 0;
}

} // namespace Vorq
