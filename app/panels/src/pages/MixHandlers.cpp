// The mixer page's handlers: every change is one mixer request for the route shown, sent at once; the
// page shows the result at the next refresh. No handler looks at the request's result.
#include "panels/MixView.h"

#include "panels/PanelMessages.h"

namespace Vorq
{

namespace
{

uint8_t Checked(const Button& button)
{
    return button.GetCheck() ? 1 : 0;
}

// The member of a pair family that a control id names; -1 for none.
int PairMember(UINT id, UINT first, int count)
{
    return id >= first && id < first + static_cast<UINT>(count) ? static_cast<int>(id - first) : -1;
}

int16_t Gain(UINT position)
{
    return static_cast<int16_t>(static_cast<uint16_t>(position));
}

} // namespace

BEGIN_MESSAGE_MAP(MixView, PageView)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_MESSAGE(WM_VALUE_CHANGED, &MixView::OnValueChanged)
ON_CONTROL_RANGE(BN_CLICKED, Solos.first, GainNumbers.twentieth, &MixView::OnButton)
ON_CBN_SELCHANGE(SourceComboId, &MixView::OnSourceChanged)
END_MESSAGE_MAP()

// The knobs send their position on every scroll notification, while dragging and at the release.
void MixView::OnHScroll(UINT, UINT position, CScrollBar* sender)
{
    if (route == nullptr || sender == nullptr)
        return;
    const UINT id = static_cast<UINT>(sender->GetDlgCtrlID());
    const auto value = static_cast<uint8_t>(position);
    if (const int p = PanKnobs.Position(id); p >= 0)
        route->SetSourcePan(p, value);
    else if (const int k = PairMember(id, BalanceKnobId, MaxPairs); k >= 0)
        route->SetPairBalance(k, value);
}

// The faders likewise.
void MixView::OnVScroll(UINT, UINT position, CScrollBar* sender)
{
    if (route == nullptr || sender == nullptr)
        return;
    const UINT id = static_cast<UINT>(sender->GetDlgCtrlID());
    if (const int p = Faders.Position(id); p >= 0)
        route->SetSourceGain(p, Gain(position));
    else if (id == OutputFaderId)
        route->SetGain(Gain(position));
}

LRESULT MixView::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    if (route == nullptr)
        return 0;
    const UINT id = static_cast<UINT>(lParam);
    const auto value = static_cast<int32_t>(static_cast<INT_PTR>(wParam));
    if (const int p = PanNumbers.Position(id); p >= 0)
        route->SetSourcePan(p, static_cast<uint8_t>(value));
    else if (const int k = PairMember(id, BalanceNumberId, MaxPairs); k >= 0)
        route->SetPairBalance(k, static_cast<uint8_t>(value));
    else if (const int g = GainNumbers.Position(id); g >= 0)
        route->SetSourceGain(g, static_cast<int16_t>(value));
    else if (id == OutputNumberId)
        route->SetGain(static_cast<int16_t>(value));
    return 0;
}

// A pair's solo and mute address the pair's first source with the single-source index.
void MixView::OnButton(UINT id)
{
    if (route == nullptr)
        return;
    if (const int p = Solos.Position(id); p >= 0)
        route->SetSourceSolo(p, Checked(solos[p]));
    else if (const int k = PairMember(id, PairSoloId, MaxPairs); k >= 0)
        route->SetSourceSolo(2 * k, Checked(pairSolos[k]));
    else if (const int m = Mutes.Position(id); m >= 0)
        route->SetSourceMute(m, Checked(mutes[m]));
    else if (const int pm = PairMember(id, PairMuteId, MaxPairs); pm >= 0)
        route->SetSourceMute(2 * pm, Checked(pairMutes[pm]));
    else if (const int l = PairMember(id, LinkId, MaxLinks); l >= 0)
    {
        route->SetPairLinked(l, Checked(linkButtons[l]));
        refreshTips = 1;
    }
    else if (id == OutputMuteId)
        route->SetMute(Checked(outputMute));
}

void MixView::OnSourceChanged()
{
    if (route != nullptr)
        ApplySourceChoice(*device, *route, sourceCombo.GetItemData(sourceCombo.GetCurSel()));
}

} // namespace Vorq
