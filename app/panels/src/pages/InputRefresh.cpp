// The input page's refresh from the state block and its requests to the interface.
#include "panels/InputView.h"

#include "PanelBitmaps.h"

namespace Vorq
{

namespace
{

// Face bitmaps the type combo shows for each input type. A padded mic has a face of its own.
constexpr uint32_t LineFace = IDB_TYPE_LINE;
constexpr uint32_t MicFace = IDB_TYPE_MIC;
constexpr uint32_t InstFace = IDB_TYPE_INST;
constexpr uint32_t PadFace = IDB_TYPE_MIC_PAD;

// Type values as the state block reports them, followed by the item data of the type combo.
// DetectItem and PadItem exist only as combo items.
constexpr uint8_t LineType = 0;
constexpr uint8_t MicType = 1;
constexpr uint8_t InstType = 2;
constexpr int32_t DetectItem = 3;
constexpr int32_t PadItem = 4;

void Show(CWnd& control, bool show)
{
    control.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// A fader repaints at every value it is given: it is given a value only when the value or the thumb's
// place differs from it (a thumb dropped between two steps goes to its value's place).
void SetFader(Vorq::Slider& fader, int32_t value)
{
    if (fader.GetValue() != value || fader.GetThumbRect().top != fader.ValueToPosition(value))
        fader.SetValue(value);
}

uint8_t Lit(const Button& button)
{
    return button.GetCheck() ? 1 : 0;
}

} // namespace

// The counts in the block may differ from those the page was built for (they are 4-bit fields): only
// the controls that exist are refreshed.
void InputView::Refresh()
{
    const int inputs = device->analog.GetInputCount();
    const int count = inputs < strips ? inputs : strips;
    for (int a = 0; a < count; ++a)
        RefreshAnalog(a);
    RefreshDigital();
    RefreshAdat();
    // Meters queue their repaints in repaints during the refresh, and they are flushed here once
    // every section is updated.
    repaints.Flush(*this);
}

void InputView::RefreshAnalog(int a)
{
    const AnalogSection& analog = device->analog;
    // Only the three known types refresh the type-dependent controls. An unknown type leaves them
    // as they were, while the controls below are refreshed for every type.
    switch (analog.GetInputType(a))
    {
    case LineType:
        RefreshLineInput(a);
        break;
    case MicType:
        RefreshMicInput(a);
        break;
    case InstType:
        RefreshInstInput(a);
        break;
    default:
        break;
    }
    clipshields[a].SetCheck(analog.IsClipshield(a));
    filters[a].Select(analog.GetFilter(a));
    phases[a].SetCheck(analog.IsPhaseReversed(a));
    overloads[a].SetCheck(analog.IsInputOverload(a));
    meters[a].SetLevel(analog.GetInputLevel(a), repaints);
    clipshieldLamps[a].SetCheck(analog.IsClipshieldActive(a));
    // Inputs a and a+1 share one mid-plus-side button in midSides[a / 2], which exists only for
    // even strips. The handle check skips a pair whose button was never created.
    Button& midSide = midSides[a / 2];
    if (midSide.GetSafeHwnd() != nullptr)
        midSide.SetCheck(analog.IsMidPlusSide(a / 2));
}

void InputView::EnableTypeCombo(int a, bool enable)
{
    // On large models the combo, which lists only mic and pad, is enabled only while the input is
    // a mic. On other models the call changes nothing.
    if (IsLargeModel())
        types[a].EnableWindow(enable);
}

void InputView::ShowFirstPairMidSide()
{
    if (midSides[0].GetSafeHwnd() == nullptr)
        return;
    // Pair 0's button is hidden on Nimbra1 or while input 0 is an instrument. This is decided when
    // input 1 is refreshed, which happens after input 0.
    const bool hidden =
        device->GetModel() == Halvex::Model::Nimbra1 || device->analog.GetInputType(0) == InstType;
    Show(midSides[0], !hidden);
}

void InputView::RefreshMicInput(int a)
{
    const AnalogSection& analog = device->analog;
    EnableTypeCombo(a, true);
    const bool detect = analog.IsInputDetect(a);
    // Detect replaces the item shown but keeps the mic or pad face. For example, a padded input in
    // detect mode shows item 3 on the pad face.
    if (analog.IsPad(a))
        types[a].ShowType(PadFace, detect ? DetectItem : PadItem);
    else
        types[a].ShowType(MicFace, detect ? DetectItem : MicType);
    phantoms[a].SetCheck(analog.IsPhantomPower(a));
    Show(phantoms[a], true);
    const uint8_t gain = analog.GetMicGain(a);
    // The same gain goes to the fader and to the numeric display. The instrument fader shares the
    // mic fader's place, so it is hidden.
    SetFader(micFaders[a], gain);
    Show(micFaders[a], true);
    if (a < InstInputs)
        Show(instFaders[a], false);
    Show(proLevels[a], false);
    Show(consumerLevels[a], false);
    gains[a].SetValue(gain);
    Show(gains[a], true);
    if (a == 1)
        ShowFirstPairMidSide();
}

void InputView::RefreshLineInput(int a)
{
    const AnalogSection& analog = device->analog;
    // A line input has no gain controls. The +4 and -10 latches show the pro flag and its inverse.
    types[a].ShowType(LineFace, analog.IsInputDetect(a) ? DetectItem : LineType);
    Show(phantoms[a], false);
    Show(micFaders[a], false);
    if (a < InstInputs)
        Show(instFaders[a], false);
    const bool pro = analog.IsLineInPro(a);
    proLevels[a].SetCheck(pro);
    consumerLevels[a].SetCheck(!pro);
    Show(proLevels[a], true);
    Show(consumerLevels[a], true);
    Show(gains[a], false);
    if (a == 1)
        ShowFirstPairMidSide();
    EnableTypeCombo(a, false);
}

// Only AI 1 and AI 2 have an instrument fader; another input that reports the instrument type shows its
// gain display alone, and leaves pair 0's mid-plus-side button to AI 1 and AI 2.
void InputView::RefreshInstInput(int a)
{
    const AnalogSection& analog = device->analog;
    types[a].ShowType(InstFace, analog.IsInputDetect(a) ? DetectItem : InstType);
    Show(phantoms[a], false);
    Show(micFaders[a], false);
    const uint8_t gain = analog.GetInstGain(a);
    if (a < InstInputs)
    {
        SetFader(instFaders[a], gain);
        Show(instFaders[a], true);
    }
    Show(proLevels[a], false);
    Show(consumerLevels[a], false);
    gains[a].SetValue(gain);
    Show(gains[a], true);
    // This hide runs when input 0 or 1 is an instrument. If input 1 is a mic or line input,
    // ShowFirstPairMidSide later applies the rule for input 0 again.
    if (a < InstInputs && midSides[0].GetSafeHwnd() != nullptr)
        Show(midSides[0], false);
    EnableTypeCombo(a, false);
}

void InputView::RefreshDigital()
{
    const DigitalSection& digital = device->digital;
    digitalType.SelectByData(digital.GetDigitalInType());
    // The lamp lights when the input is unlocked, so the locked flag is inverted.
    digitalUnlock.SetCheck(!digital.IsDigitalInLocked());
    digitalAsync.SetCheck(digital.IsDigitalInAsync());
    for (int s = 0; s < 2; ++s)
    {
        digitalOverloads[s].SetCheck(digital.IsDigitalInOverload(s));
        digitalMeters[s].SetLevel(digital.GetDigitalInLevel(s), repaints);
    }
}

void InputView::RefreshAdat()
{
    const AdatSection& adat = device->adat;
    const int reported = adat.GetAdatCount();
    // Nothing is refreshed when the interface reports no ADAT or the page built no ADAT block.
    // Otherwise the smaller of the two counts bounds the loop.
    if (reported == 0 || adatChannels == 0)
        return;
    adatUnlock.SetCheck(!adat.IsAdatLocked());
    adatAsync.SetCheck(adat.IsAdatAsync());
    const int count = reported < adatChannels ? reported : adatChannels;
    for (int c = 0; c < count; ++c)
    {
        adatOverloads[c].SetCheck(adat.IsAdatInOverload(c));
        adatMeters[c].SetLevel(adat.GetAdatInLevel(c), repaints);
    }
}

void InputView::OnTypeChanged(UINT id)
{
    // Control ids run up from TypeId, one per input. Ids for inputs beyond the built strips are
    // ignored.
    const int a = static_cast<int>(id - TypeId);
    if (a >= strips)
        return;
    const int32_t data = types[a].GetItemData(types[a].GetCurSel());
    // Item data outside 1 to 4, including line's 0, becomes type 0. Choosing Mic clears the pad.
    // Choosing Pad (data 4) sets the pad and sends type 1, so 4 never reaches the device as a
    // type.
    uint8_t type = data >= 1 && data <= 4 ? static_cast<uint8_t>(data) : 0;
    if (type == MicType)
        device->analog.SetPad(a, 0);
    if (type == PadItem)
    {
        device->analog.SetPad(a, 1);
        type = MicType;
    }
    // Large models switch only the pad; their input type is never written.
    if (!IsLargeModel())
        device->analog.SetInputType(a, type);
}

void InputView::OnClipshieldButton(UINT id)
{
    const int a = static_cast<int>(id - ClipshieldId);
    device->analog.SetClipshield(a, Lit(clipshields[a]));
}

void InputView::OnPhantomButton(UINT id)
{
    const int a = static_cast<int>(id - PhantomId);
    device->analog.SetPhantomPower(a, Lit(phantoms[a]));
}

void InputView::OnFilterChanged(UINT id)
{
    const int a = static_cast<int>(id - FilterId);
    const int32_t data = filters[a].GetItemData(filters[a].GetCurSel());
    // Filter item data 1 and 2 pass through unchanged, and any other value becomes 0.
    device->analog.SetFilter(a, data == 1 || data == 2 ? static_cast<uint8_t>(data) : 0);
}

void InputView::OnPhaseButton(UINT id)
{
    const int a = static_cast<int>(id - PhaseId);
    device->analog.SetPhaseReversed(a, Lit(phases[a]));
}

void InputView::OnProLevelButton(UINT id)
{
    const int a = static_cast<int>(id - ProLevelId);
    device->analog.SetLineInPro(a, Lit(proLevels[a]));
}

void InputView::OnConsumerLevelButton(UINT id)
{
    const int a = static_cast<int>(id - ConsumerLevelId);
    // The -10 latch writes the inverse of its check to the same pro flag that the +4 latch writes.
    device->analog.SetLineInPro(a, consumerLevels[a].GetCheck() ? 0 : 1);
}

void InputView::OnMidSideButton(UINT id)
{
    const int p = static_cast<int>(id - MidSideId);
    device->analog.SetMidPlusSide(p, Lit(midSides[p]));
}

LRESULT InputView::OnGainFader(WPARAM wParam, LPARAM lParam)
{
    // Faders send their handle in lParam. Its control id chooses between mic and instrument gain
    // and gives the input, and the gain comes from the high word of wParam. Ids outside both
    // ranges are ignored.
    const auto id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    const auto gain = static_cast<uint8_t>(HIWORD(wParam));
    if (id >= MicFaderId && id < MicFaderId + MaxInputs)
        device->analog.SetMicGain(id - MicFaderId, gain);
    else if (id >= InstFaderId && id < InstFaderId + InstInputs)
        device->analog.SetInstGain(id - InstFaderId, gain);
    return 0;
}

LRESULT InputView::OnValueChanged(WPARAM value, LPARAM id)
{
    const UINT control = LOWORD(id);
    // The gain display sends its control id in the low word of lParam. The input's current type
    // decides which gain is written, so a line input writes the mic gain.
    if (control < GainId || control >= GainId + MaxInputs)
        return 0;
    const uint32_t a = control - GainId;
    const auto gain = static_cast<uint8_t>(value);
    if (device->analog.GetInputType(a) == InstType)
        device->analog.SetInstGain(a, gain);
    else
        device->analog.SetMicGain(a, gain);
    return 0;
}

void InputView::OnDigitalInTypeChanged()
{
    device->digital.SetDigitalInType(static_cast<uint8_t>(digitalType.GetItemData(digitalType.GetCurSel())));
}

} // namespace Vorq
