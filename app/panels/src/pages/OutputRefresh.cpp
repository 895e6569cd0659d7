// The output page's refresh from the state block the settings panel has just read, and its Kestrum
// lamps.
#include "panels/OutputView.h"

#include "panels/PageControls.h"
#include "panels/PageLaws.h"

namespace Vorq
{

namespace
{

// The data of the combo's current item; -1 when none is current.
int32_t SelectedData(const Combo& combo)
{
    return combo.GetItemData(combo.GetCurSel());
}

} // namespace

int OutputView::CurrentOutputCount() const
{
    const int count = device->analog.GetOutputCount();
    return count < outputs ? count : outputs;
}

void OutputView::Refresh()
{
    if (GetSafeHwnd() == nullptr || !IsWindowVisible())
        return;
    const int count = CurrentOutputCount();
    for (int i = 0; i < count; ++i)
        RefreshAnalog(i);
    RefreshDigital();
    for (int j = 0; j < adatChannels; ++j)
        RefreshAdat(j);
    RefreshMasterVolume();
    RefreshHeadphones();
    RefreshRoutes();
    repaints.Flush(*this);
}

void OutputView::RefreshAnalog(int i)
{
    const AnalogSection& analog = device->analog;
    assigns[i].SetCheck(analog.IsOutputVolumeAssigned(i));
    const bool pro = analog.IsLineOutPro(i);
    proLevels[i].SetCheck(pro);
    consumerLevels[i].SetCheck(!pro);
    overloads[i].SetCheck(analog.IsOutputOverload(i));
    kestrumLeds[i].SetState(KestrumLedState(i, SelectedData(sources[i / 2])));
    meters[i].SetLevel(analog.GetOutputLevel(i), repaints);
}

void OutputView::RefreshDigital()
{
    const DigitalSection& digital = device->digital;
    digitalAssign.SetCheck(digital.IsDigitalOutVolumeAssigned());
    digitalType.SelectByData(digital.GetDigitalOutType());
    digitalDepth.SelectByData(digital.GetDigitalOutBitDepth());
    digitalRate.SelectByData(digital.GetDigitalOutRate());
    digitalSync.SelectByData(digital.GetDigitalOutSync());
    // The output's own rate and sync apply only while the converter works on the digital output.
    const bool converting = device->GetSrc() == 2;
    EnableControl(digitalRate, converting);
    EnableControl(digitalSync, converting);
    for (int j = 0; j < 2; ++j)
    {
        digitalOverloads[j].SetCheck(digital.IsDigitalOutOverload(j));
        digitalMeters[j].SetLevel(digital.GetDigitalOutLevel(j), repaints);
        digitalKestrumLeds[j].SetState(KestrumLedState(DigitalChannel + j, SelectedData(digitalSource)));
    }
}

void OutputView::RefreshAdat(int j)
{
    const AdatSection& adat = device->adat;
    adatAssigns[j].SetCheck(adat.IsAdatVolumeAssigned(j));
    adatOverloads[j].SetCheck(adat.IsAdatOutOverload(j));
    adatMeters[j].SetLevel(adat.GetAdatOutLevel(j), repaints);
}

void OutputView::RefreshMasterVolume()
{
    SetChangedValue(masterKnob, device->GetMasterVolume());
    masterNumber.SetValue(device->GetMasterVolumeGain() / 256);
    masterMute.SetCheck(device->IsMasterMuted());
    masterLock.SetCheck(device->IsMasterLocked());
}

void OutputView::RefreshHeadphones()
{
    for (int s = 0; s < 2; ++s)
    {
        headphoneOverloads[s].SetCheck(device->analog.IsHeadphoneOverload(s));
        headphoneMeters[s].SetLevel(device->analog.GetHeadphoneLevel(s), repaints);
    }
}

bool OutputView::RefreshRoute(RouteEntry* route, MixDefeatCombo& combo, Button& monitor, bool& anyMonitored)
{
    if (route == nullptr)
        return false;
    combo.Select(route);
    const bool monitored = route->IsMonitored();
    monitor.SetCheck(monitored);
    anyMonitored = anyMonitored || monitored;
    return true;
}

// The routes are visited in table order; the first one missing ends the walk, and what comes after
// it keeps its last state.
void OutputView::RefreshRoutes()
{
    bool anyMonitored = false;
    const int pairs = CurrentOutputCount() / 2;
    for (int p = 0; p < pairs; ++p)
        if (!RefreshRoute(device->FindRoute(OutputKind::Analog, p), sources[p], monitors[p], anyMonitored))
            return;
    if (!RefreshRoute(device->FindRoute(OutputKind::Digital, 0), digitalSource, digitalMonitor, anyMonitored))
        return;
    for (int q = 0; q < adatChannels / 2; ++q)
        if (!RefreshRoute(device->FindRoute(OutputKind::Adat, q), adatSources[q], adatMonitors[q],
                          anyMonitored))
            return;
    // A monitored output takes the headphones over: they then play the monitor bus.
    headphoneSource.Select(anyMonitored ? nullptr : device->FindRoute(OutputKind::Headphones, 0));
    for (int s = 0; s < 2; ++s)
        headphoneKestrumLeds[s].SetState(
            KestrumLedState(HeadphoneChannel + s, SelectedData(headphoneSource)));
}

MixDefeatCombo* OutputView::SourceComboOf(OutputKind kind, uint32_t index)
{
    switch (kind)
    {
    case OutputKind::Analog:
        return index < MaxPairs ? &sources[index] : nullptr;
    case OutputKind::Digital:
        return &digitalSource;
    case OutputKind::Adat:
        return index < MaxAdatPairs ? &adatSources[index] : nullptr;
    case OutputKind::Headphones:
        return &headphoneSource;
    }
    return nullptr;
}

// The lamp shows the marking status of the output whose mix the channel plays. Which record holds
// which output differs between the models, so a followed route is looked up in the route table by its
// record; an output that plays its own "DAW" shows its own status. The mixer and the headphone bus
// carry no marking (value 2), nor do the ADAT outputs.
int32_t OutputView::KestrumLedState(int channel, int32_t selection)
{
    OutputKind kind = OutputKind::Analog;
    uint32_t index = 0;
    if (selection == MixTypeCombo::DawData)
    {
        if (channel < DigitalChannel)
            index = static_cast<uint32_t>(channel) / 2;
        else
            kind = channel < HeadphoneChannel ? OutputKind::Digital : OutputKind::Headphones;
    }
    else if (selection >= MixTypeCombo::RouteDataBase)
    {
        const RouteEntry* route = device->FindRouteByRecord(selection - MixTypeCombo::RouteDataBase);
        if (route == nullptr)
            return 2;
        kind = route->GetKind();
        index = route->GetIndex();
    }
    else
    {
        return 2;
    }

    const uint32_t side = channel & 1;
    uint16_t status = 0;
    switch (kind)
    {
    case OutputKind::Analog:
        status = device->analog.GetOutputKestrumStatus(2 * index + side);
        break;
    case OutputKind::Digital:
        status = device->digital.GetDigitalOutKestrumStatus(side);
        break;
    case OutputKind::Headphones:
        status = device->analog.GetHeadphoneKestrumStatus(side);
        break;
    case OutputKind::Adat:
        return 2;
    }
    const MixDefeatCombo* group = SourceComboOf(kind, index);
    const int32_t groupSelection = group != nullptr ? SelectedData(*group) : -1;
    if (groupSelection == MixTypeCombo::MixerData || groupSelection == MixTypeCombo::BusData)
        return 2;
    return KestrumLedValue(status);
}

} // namespace Vorq
