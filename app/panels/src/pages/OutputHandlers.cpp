// The output page's handlers: each control change is one request to the interface, sent at once; the
// page shows the result at the next refresh. No handler looks at the request's result.
#include "panels/OutputView.h"

#include "panels/PageControls.h"
#include "panels/PageLaws.h"
#include "panels/PanelMessages.h"

namespace Vorq
{

namespace
{

uint8_t Checked(const Button& button)
{
    return button.GetCheck() ? 1 : 0;
}

// The data of the combo's current item as one byte; 255 when no item is current.
uint8_t ChosenByte(const Combo& combo)
{
    // Item data wider than a byte keeps only its low 8 bits.
    return static_cast<uint8_t>(combo.GetItemData(combo.GetCurSel()));
}

} // namespace

// Each range relies on consecutive ids: MonitorId to AdatMonitorId + MaxAdatPairs - 1 covers the
// analog, digital and ADAT monitor buttons, and SourceId to HeadphoneSourceId every source combo,
// so the handlers below sort the id back into its group.
BEGIN_MESSAGE_MAP(OutputView, PageView)
ON_CONTROL_RANGE(BN_CLICKED, AssignId, AssignId + MaxOutputs - 1, &OutputView::OnAssignButton)
ON_BN_CLICKED(DigitalAssignId, &OutputView::OnDigitalAssignButton)
ON_CONTROL_RANGE(BN_CLICKED, AdatAssignId, AdatAssignId + MaxAdat - 1, &OutputView::OnAdatAssignButton)
ON_CONTROL_RANGE(BN_CLICKED, ProLevelId, ProLevelId + MaxOutputs - 1, &OutputView::OnProLevelButton)
ON_CONTROL_RANGE(BN_CLICKED, ConsumerLevelId, ConsumerLevelId + MaxOutputs - 1,
                 &OutputView::OnConsumerLevelButton)
ON_CONTROL_RANGE(CBN_SELCHANGE, DigitalTypeId, DigitalSyncId, &OutputView::OnDigitalComboChanged)
ON_WM_HSCROLL()
ON_MESSAGE(WM_VALUE_CHANGED, &OutputView::OnValueChanged)
ON_BN_CLICKED(MasterMuteId, &OutputView::OnMasterMuteButton)
ON_BN_CLICKED(MasterLockId, &OutputView::OnMasterLockButton)
ON_CONTROL_RANGE(BN_CLICKED, MonitorId, AdatMonitorId + MaxAdatPairs - 1, &OutputView::OnMonitorButton)
ON_CONTROL_RANGE(CBN_SELCHANGE, SourceId, HeadphoneSourceId, &OutputView::OnSourceChanged)
END_MESSAGE_MAP()

void OutputView::OnAssignButton(UINT id)
{
    // The index is id - AssignId, kept between 0 and MaxOutputs - 1 by the message-map range; the
    // button's current check is what is sent.
    device->analog.SetOutputVolumeAssigned(id - AssignId, Checked(assigns[id - AssignId]));
}

void OutputView::OnDigitalAssignButton()
{
    device->digital.SetDigitalOutVolumeAssigned(Checked(digitalAssign));
}

void OutputView::OnAdatAssignButton(UINT id)
{
    device->adat.SetAdatVolumeAssigned(id - AdatAssignId, Checked(adatAssigns[id - AdatAssignId]));
}

void OutputView::OnProLevelButton(UINT id)
{
    device->analog.SetLineOutPro(id - ProLevelId, Checked(proLevels[id - ProLevelId]));
}

void OutputView::OnConsumerLevelButton(UINT id)
{
    // Pro and consumer buttons drive one setting with opposite sense: a checked consumer button
    // sends 0, an unchecked one 1.
    device->analog.SetLineOutPro(id - ConsumerLevelId, 1 - Checked(consumerLevels[id - ConsumerLevelId]));
}

void OutputView::OnDigitalComboChanged(UINT id)
{
    DigitalSection& digital = device->digital;
    switch (id)
    {
    case DigitalTypeId:
        digital.SetDigitalOutType(ChosenByte(digitalType));
        break;
    case DigitalDepthId:
        digital.SetDigitalOutBitDepth(ChosenByte(digitalDepth));
        break;
    case DigitalRateId:
        digital.SetDigitalOutRate(ChosenByte(digitalRate));
        break;
    // Any id in the range other than type, depth and rate is taken as the sync combo.
    default:
        digital.SetDigitalOutSync(ChosenByte(digitalSync));
        break;
    }
}

// Every scroll notification of the knob sends its position, while dragging and at the release.
void OutputView::OnHScroll(UINT, UINT position, CScrollBar* sender)
{
    // Scrolls from any other control are ignored; the position is cut to a byte.
    if (sender != nullptr && sender->GetSafeHwnd() == masterKnob.GetSafeHwnd())
        device->SetMasterVolume(static_cast<uint8_t>(position));
}

LRESULT OutputView::OnValueChanged(WPARAM value, LPARAM id)
{
    // The number's value goes through MasterVolumeIndexForDb before it is sent, while the knob's
    // position is sent as it stands; other ids are ignored.
    if (static_cast<UINT>(id) == MasterNumberId)
        device->SetMasterVolume(MasterVolumeIndexForDb(static_cast<int32_t>(static_cast<INT_PTR>(value))));
    return 0;
}

void OutputView::OnMasterMuteButton()
{
    device->SetMasterMute(Checked(masterMute));
}

void OutputView::OnMasterLockButton()
{
    device->SetMasterLock(Checked(masterLock));
}

RouteEntry* OutputView::RouteOfMonitor(UINT id)
{
    // ADAT ids, the top of the monitor range, are tested first; an id that fits no test gives
    // nullptr.
    if (id >= AdatMonitorId)
        return device->FindRoute(OutputKind::Adat, id - AdatMonitorId);
    if (id == DigitalMonitorId)
        return device->FindRoute(OutputKind::Digital, 0);
    if (id < MonitorId + MaxPairs)
        return device->FindRoute(OutputKind::Analog, id - MonitorId);
    return nullptr;
}

void OutputView::OnMonitorButton(UINT id)
{
    // The button is chosen by the same tests as RouteOfMonitor, in the same order, so both name
    // one output: AdatMonitorId + 1 gives adatMonitors[1] and the ADAT route at index 1. Without
    // either, nothing is sent.
    const Button* button = id >= AdatMonitorId         ? &adatMonitors[id - AdatMonitorId]
                           : id == DigitalMonitorId    ? &digitalMonitor
                           : id < MonitorId + MaxPairs ? &monitors[id - MonitorId]
                                                       : nullptr;
    RouteEntry* route = RouteOfMonitor(id);
    if (button != nullptr && route != nullptr)
        route->SetMonitored(Checked(*button));
}

RouteEntry* OutputView::RouteOfSource(UINT id)
{
    // HeadphoneSourceId ends the message-map range, so it is tested before the ADAT test, which it
    // would otherwise pass.
    if (id == HeadphoneSourceId)
        return device->FindRoute(OutputKind::Headphones, 0);
    if (id >= AdatSourceId)
        return device->FindRoute(OutputKind::Adat, id - AdatSourceId);
    if (id == DigitalSourceId)
        return device->FindRoute(OutputKind::Digital, 0);
    // Any other id counts as analog, indexed from SourceId.
    return device->FindRoute(OutputKind::Analog, id - SourceId);
}

void OutputView::OnSourceChanged(UINT id)
{
    // The combo is chosen in RouteOfSource's order; if no route exists for the id, the choice is
    // not applied.
    const MixDefeatCombo& combo = id == HeadphoneSourceId ? headphoneSource
                                  : id >= AdatSourceId    ? adatSources[id - AdatSourceId]
                                  : id == DigitalSourceId ? digitalSource
                                                          : sources[id - SourceId];
    if (RouteEntry* route = RouteOfSource(id))
        ApplySourceChoice(*device, *route, combo.GetItemData(combo.GetCurSel()));
}

} // namespace Vorq
