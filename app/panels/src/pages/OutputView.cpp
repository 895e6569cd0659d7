// The output page's creation: background, analogue strips, the digital and ADAT blocks, the master
// volume, the headphones, and the monitor buttons and source combos of the output routes.
#include "panels/OutputView.h"

#include "PanelBitmaps.h"
#include "panels/PageControls.h"
#include "panels/PageNames.h"
#include "panels/PanelSkins.h"

namespace Vorq
{

IMPLEMENT_DYNAMIC(OutputView, PageView)

// The state block's counts are 4-bit fields: the page never creates more strips than it has controls
// for, and the digital block's place depends on the model offset, so that is fixed before anything is
// created.
void OutputView::Initialise(Device* owner, FontSlot* slot, CToolTipCtrl* tips)
{
    // Bind comes first: it sets device and font and points the placer at this page and its tooltip
    // control, and every step below reads one of them.
    Bind(owner, slot, tips);

    const uint8_t count = device->analog.GetOutputCount();
    // A device that reports more outputs than MaxOutputs gets MaxOutputs strips. A count of zero
    // gets none, and then no analogue monitor buttons or source combos either, since those loops
    // run to outputs / 2.
    outputs = count < MaxOutputs ? count : MaxOutputs;
    const ModelProfile profile = ProfileOf(device->GetModel(), device->adat.GetAdatCount());
    adatChannels = profile.adatStrips;
    // The Large family moves every block to the right of the analogue strips by 184 pixels, so the
    // digital block starts at 214 + 184 = 398 instead of 214.
    modelOffset = profile.family == ModelFamily::Large ? 184 : 0;
    // Each ADAT column takes 23 pixels, a 17-pixel meter and a 6-pixel gap, so 8 channels take 184
    // pixels. The headphones and master volume shift right by this width, which is 0 when there is
    // no ADAT.
    adatWidth = 23 * adatChannels;

    // The Create steps after this read adatChannels, adatWidth and modelOffset, so those are set
    // above. LoadBackground reads the model through device, which Bind has set.
    LoadBackground();
    for (int i = 0; i < outputs; ++i)
        CreateAnalogStrip(i);
    CreateDigitalOutput();
    CreateAdatOutput();
    CreateMasterVolume();
    CreateHeadphones();
    CreateMonitorButtons();
    CreateSourceCombos();
}

void OutputView::CreateAnalogStrip(int i)
{
    // Strips are 46 pixels apart from x = 8, so strip 2 covers 100 to 140. The buttons use the
    // full 40 pixels, and the lamps and meter use the right 17, from l + 23.
    const int l = 8 + 46 * i;
    // n is the 1-based number the user sees in names and tips.
    const int n = i + 1;
    placer.Name(names[i], CRect(l, 0, l + 40, 16), Formatted(L"AO %d", n));

    // Control IDs run on from AssignId, one per strip, so strip i's button has AssignId + i.
    placer.Place(assigns[i], CRect(l, 18, l + 40, 34), AssignId + i);
    assigns[i].SetBitmap(IDB_ASSIGN, Toggle);
    placer.Tip(assigns[i], Formatted(L"Click to enable AO %d master volume assignment", n));

    placer.Name(plusFourLabels[i], CRect(l, 178, l + 20, 194), L"+4", PageWhite);
    // Both level buttons latch: a click checks but never unchecks, so only SetCheck(false) brings
    // one back to its unchecked frame.
    placer.Place(proLevels[i], CRect(l, 194, l + 20, 210), ProLevelId + i);
    proLevels[i].SetBitmap(IDB_LINE_LEVEL, Latch);
    placer.Tip(proLevels[i], Formatted(L"Click to select AO %d +4dBu line level", n));
    placer.Place(consumerLevels[i], CRect(l, 212, l + 20, 228), ConsumerLevelId + i);
    consumerLevels[i].SetBitmap(IDB_LINE_LEVEL, Latch);
    placer.Tip(consumerLevels[i], Formatted(L"Click to select AO %d -10dBV line level", n));
    placer.Name(minusTenLabels[i], CRect(l, 228, l + 20, 244), L"-10", PageWhite);

    placer.Lamp(overloads[i], CRect(l + 23, 110, l + 40, 129), IDB_OVERLOAD,
                Formatted(L"Indicates when AO %d overloads", n));
    // The meter is 159 pixels tall (131 to 290), the same as the 0 to 159 range that MeterBar
    // gives it.
    placer.MeterBar(meters[i], CRect(l + 23, 131, l + 40, 290), Formatted(L"AO %d meter", n));
    placer.KestrumLamp(kestrumLeds[i], CRect(l + 23, 292, l + 40, 311),
                       Formatted(L"Indicates Kestrum Error on AO %d", n));
}

// These are the common steps for every combo on this page: create it, give it the page's font with
// the output face and small list bitmaps, white text, and a tooltip. Tip skips the tooltip when
// tip is null.
void OutputView::PlaceCombo(Combo& combo, const CRect& rect, UINT id, const wchar_t* tip)
{
    placer.Place(combo, rect, id);
    combo.Setup(font, IDB_FACE_OUTPUT, IDB_LIST_SMALL);
    combo.Face().SetTextColour(PageWhite);
    placer.Tip(combo, tip);
}

void OutputView::CreateDigitalOutput()
{
    const int x = 214 + modelOffset;
    const bool firstModel = device->GetModel() == Halvex::Model::Nimbra1;
    placer.Name(digitalName, CRect(x, 0, x + 40, 16), OutputPairName(OutputKind::Digital, 0));
    placer.Place(digitalAssign, CRect(x, 18, x + 40, 34), DigitalAssignId);
    digitalAssign.SetBitmap(IDB_ASSIGN, Toggle);
    placer.Tip(digitalAssign, L"Click to enable DO master volume assignment");

    // Model code 1 has neither a digital-output rate nor a sync setting: its type and word length sit
    // one row lower.
    const int typeTop = firstModel ? 54 : 36;
    PlaceCombo(digitalType, CRect(x, typeTop, x + 40, typeTop + 16), DigitalTypeId,
               L"Click to select DO type");
    // The second argument is the item's data, not its position: AES3 is listed first but carries
    // 1, and S/PDIF carries 0.
    digitalType.AddString(L"AES3", 1);
    digitalType.AddString(L"S/PDIF", 0);
    if (firstModel)
    {
        // On model 1 the type combo stays visible but cannot be changed, and its text is drawn in
        // the disabled colour.
        digitalType.Face().SetDisabledColour(PageDisabledText);
        digitalType.EnableWindow(FALSE);
    }

    PlaceCombo(digitalDepth, CRect(x, typeTop + 18, x + 40, typeTop + 34), DigitalDepthId,
               L"Click to select DO Bit Depth or TPZ curve");
    // Here too the data differs from the list order: 24 bit comes first with 5, 16 bit carries 0,
    // and TPZ1 to TPZ4 carry 1 to 4.
    static constexpr struct
    {
        const wchar_t* text;
        int32_t data;
    } Depths[] = {{L"24 bit", 5}, {L"16 bit", 0}, {L"TPZ1", 1}, {L"TPZ2", 2}, {L"TPZ3", 3}, {L"TPZ4", 4}};
    for (const auto& depth : Depths)
        digitalDepth.AddString(depth.text, depth.data);

    // The rate combo sits at the fixed row 72. On model 1 the depth combo moves to 72 to 88, the
    // same rectangle, and rate and sync are hidden there.
    PlaceCombo(digitalRate, CRect(x, 72, x + 40, 88), DigitalRateId, L"Click to select DO sample rate");
    digitalRate.Face().SetDisabledColour(PageDisabledText);
    static constexpr const wchar_t* Rates[] = {L"44k1", L"48k", L"88k2", L"96k", L"176k4", L"192k"};
    // The rate items carry their index as data, from 0 for 44k1 up to 5 for 192k.
    for (int32_t rate = 0; rate < static_cast<int32_t>(std::size(Rates)); ++rate)
        digitalRate.AddString(Rates[rate], rate);

    PlaceCombo(digitalSync, CRect(x, 90, x + 40, 106), DigitalSyncId, L"Click to select DO sync source");
    digitalSync.Face().SetDisabledColour(PageDisabledText);
    digitalSync.AddString(L"Local", 0);
    digitalSync.AddString(L"DI", 2);
    digitalSync.AddString(L"WCK", 1);
    // The ADAT sync source, data 3, is offered only on models with ADAT channels. DI and WCK carry
    // 2 and 1, against their list order.
    if (adatChannels != 0)
        digitalSync.AddString(L"ADAT", 3);
    if (firstModel)
    {
        digitalRate.ShowWindow(SW_HIDE);
        digitalSync.ShowWindow(SW_HIDE);
    }

    // The digital block has two channels 23 pixels apart, at x and x + 23, the same pitch as the
    // ADAT columns.
    for (int j = 0; j < 2; ++j)
    {
        const int d = x + 23 * j;
        placer.Lamp(digitalOverloads[j], CRect(d, 110, d + 17, 129), IDB_OVERLOAD,
                    Formatted(L"Indicates when DO %d overloads", j + 1));
        placer.MeterBar(digitalMeters[j], CRect(d, 131, d + 17, 290), Formatted(L"DO %d meter", j + 1));
        placer.KestrumLamp(digitalKestrumLeds[j], CRect(d, 292, d + 17, 311),
                           Formatted(L"Indicates Kestrum Error on DO %d", j + 1));
    }
}

void OutputView::CreateAdatOutput()
{
    // With no ADAT nothing is created here. Because adatWidth is then 0, the headphones take the x
    // of 284 + modelOffset where the ADAT block would start.
    if (adatChannels == 0)
        return;
    const int x = 284 + modelOffset;
    placer.Name(adatName, CRect(x, 0, x + adatWidth, 16), L"ADAT");
    for (int j = 0; j < adatChannels; ++j)
    {
        const int a = x + 23 * j;
        // The ADAT assign buttons are 20 pixels wide and use the line-level strip in Toggle mode,
        // unlike the 40-pixel analogue assign buttons.
        placer.Place(adatAssigns[j], CRect(a, 18, a + 20, 34), AdatAssignId + j);
        adatAssigns[j].SetBitmap(IDB_LINE_LEVEL, Toggle);
        placer.Tip(adatAssigns[j], Formatted(L"Click to enable ADAT %d master volume assignment", j + 1));
        // The ADAT overload lamps take no clicks.
        placer.Lamp(adatOverloads[j], CRect(a, 110, a + 17, 129), IDB_OVERLOAD, nullptr);
        adatOverloads[j].EnableWindow(FALSE);
        // A null tip means Tip adds no tool, so the ADAT lamps and meters have no tooltips.
        placer.MeterBar(adatMeters[j], CRect(a, 131, a + 17, 290), nullptr);
    }
}

void OutputView::CreateMasterVolume()
{
    // The master block follows the headphones. On a Large model with 8 ADAT channels m is 336 +
    // 184 + 184 = 704, and the knob spans 704 to 808.
    const int m = 336 + modelOffset + adatWidth;
    placer.Place(masterNumber, CRect(m + 31, 156, m + 71, 172), MasterNumberId);
    masterNumber.CreateEdit(font, IDB_FACE_OUTPUT);
    masterNumber.SetTextColour(PageWhite);
    placer.Tip(masterNumber, L"Click to set the master volume level");

    placer.Place(masterMute, CRect(m + 31, 174, m + 71, 190), MasterMuteId);
    masterMute.SetBitmap(IDB_MUTE, Toggle);
    placer.Tip(masterMute, L"Click to mute the master volume");

    placer.Place(masterKnob, CRect(m, 48, m + 104, 152), MasterKnobId);
    // The range, sweep and repaint are applied only when the knob's strips load; linear dragging
    // and the tooltip are set either way.
    if (masterKnob.LoadStrips())
    {
        // 30 positions, 0 to 29.
        masterKnob.SetRange(0, 29);
        // 157.5 degrees either side of straight up.
        masterKnob.SetSweep(7.0 / 8.0, -7.0 / 8.0);
        masterKnob.Invalidate();
    }
    masterKnob.SetLinearDrag(true);
    placer.Tip(masterKnob, L"Click and drag to set the master volume level");

    placer.Place(masterLock, CRect(m, 18, m + 40, 34), MasterLockId);
    masterLock.SetBitmap(IDB_LOCK, Toggle);
    placer.Tip(masterLock, L"Click to lock the current master volume asignment");
}

void OutputView::CreateHeadphones()
{
    // The two headphone columns are 23 pixels apart. With no offset and no ADAT they sit at 284
    // and 307, just left of the master block at 336.
    static constexpr const wchar_t* Sides[] = {L"Left", L"Right"};
    for (int s = 0; s < 2; ++s)
    {
        const int h = 284 + modelOffset + adatWidth + 23 * s;
        placer.Lamp(headphoneOverloads[s], CRect(h, 110, h + 17, 129), IDB_OVERLOAD,
                    Formatted(L"Indicates when %ls headphone overloads", Sides[s]));
        placer.MeterBar(headphoneMeters[s], CRect(h, 131, h + 17, 290),
                        Formatted(L"%ls headphone meter", Sides[s]));
        placer.KestrumLamp(headphoneKestrumLeds[s], CRect(h, 292, h + 17, 311),
                           Formatted(L"Indicates Kestrum Error on Headphone channel %d", s + 1));
    }
}

void OutputView::CreateMonitorButtons()
{
    // There is one button per analogue pair, so with an odd count the last output has none. Pairs
    // are 92 pixels (two strips) apart, and each button is placed 20 pixels in from its pair's
    // first strip.
    for (int p = 0; p < outputs / 2; ++p)
    {
        placer.Place(monitors[p], CRect(28 + 92 * p, 324, 68 + 92 * p, 340), MonitorId + p);
        monitors[p].SetBitmap(IDB_MONITOR, Toggle);
        // PairName gives an empty string past the fourth pair.
        placer.Tip(monitors[p], Formatted(L"Click to monitor AO %ls on headphones", PairName(p)));
    }
    const int x = 214 + modelOffset;
    placer.Place(digitalMonitor, CRect(x, 324, x + 40, 340), DigitalMonitorId);
    digitalMonitor.SetBitmap(IDB_MONITOR, Toggle);
    placer.Tip(digitalMonitor, L"Click to monitor DO 1/2 on headphones");
    // The ADAT monitor buttons are placed one per pair at the 46-pixel pair pitch, and they get no
    // tooltip.
    for (int q = 0; q < adatChannels / 2; ++q)
    {
        const int a = 284 + modelOffset + 46 * q;
        placer.Place(adatMonitors[q], CRect(a, 324, a + 40, 340), AdatMonitorId + q);
        adatMonitors[q].SetBitmap(IDB_MONITOR, Toggle);
    }
}

void OutputView::PlaceSourceCombo(MixDefeatCombo& combo, const CRect& rect, UINT id, RouteEntry* route,
                                  const wchar_t* tip)
{
    // Besides the common combo steps, a source combo gets a second face and is filled from the
    // device for the route it controls, as FindRoute returns it.
    PlaceCombo(combo, rect, id, tip);
    combo.SetAlternateFace(IDB_FACE_OUTPUT);
    combo.Fill(device, route);
}

void OutputView::CreateSourceCombos()
{
    // The prefix is completed for each combo, e.g. "... for AO 3/4" for analogue pair 1.
    const CString prefix = L"Click to select the source signal for ";
    for (int p = 0; p < outputs / 2; ++p)
        PlaceSourceCombo(sources[p], CRect(28 + 92 * p, 352, 68 + 92 * p, 368), SourceId + p,
                         device->FindRoute(OutputKind::Analog, p),
                         prefix + OutputPairName(OutputKind::Analog, p));
    const int x = 214 + modelOffset;
    PlaceSourceCombo(digitalSource, CRect(x, 352, x + 40, 368), DigitalSourceId,
                     device->FindRoute(OutputKind::Digital, 0),
                     prefix + OutputPairName(OutputKind::Digital, 0));
    for (int q = 0; q < adatChannels / 2; ++q)
    {
        const int a = 284 + modelOffset + 46 * q;
        PlaceSourceCombo(adatSources[q], CRect(a, 352, a + 40, 368), AdatSourceId + q,
                         device->FindRoute(OutputKind::Adat, q),
                         prefix + OutputPairName(OutputKind::Adat, q));
    }
    // The headphone source combo sits under the headphone columns, at the x of their first meter.
    const int h = 284 + modelOffset + adatWidth;
    PlaceSourceCombo(headphoneSource, CRect(h, 352, h + 40, 368), HeadphoneSourceId,
                     device->FindRoute(OutputKind::Headphones, 0), prefix + L"headphones");
}

} // namespace Vorq
