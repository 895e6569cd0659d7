/*
 * Offers combos for choosing what feeds a mix route: DAW, Mixer, Bus for headphone routes, or
 * another route to follow. Fill builds the list, and each item's data encodes the choice, with
 * routes stored as their record index plus RouteDataBase. Select maps a route's link and defeat
 * state back to one of those items. MixDefeatCombo also swaps the face bitmap, using alternateFace
 * for every item except Mixer.
 */
#include "panels/MixTypeCombo.h"

#include <devicelib/Device.h>

namespace Vorq
{
namespace
{

CString RouteName(const RouteEntry& route)
{
    static constexpr const wchar_t* Pairs[] = {L"1/2", L"3/4", L"5/6", L"7/8"};
    const wchar_t* prefix = L"";
    switch (route.GetKind())
    {
    case OutputKind::Analog:
        prefix = L"A ";
        break;
    case OutputKind::Digital:
        prefix = L"D ";
        break;
    case OutputKind::Adat:
        prefix = L"S ";
        break;
    case OutputKind::Headphones:
        return L"HP";
    }
    CString name = prefix;
    // An index past the four pairs keeps only the prefix, such as "A ".
    if (route.GetIndex() < std::size(Pairs))
    {
        name += Pairs[route.GetIndex()];
    }
    return name;
}

} // namespace

IMPLEMENT_DYNAMIC(MixTypeCombo, Combo)
BEGIN_MESSAGE_MAP(MixTypeCombo, Combo)
END_MESSAGE_MAP()

bool MixTypeCombo::Fill(Device* device, RouteEntry* ownRoute)
{
    if (device == nullptr || ownRoute == nullptr)
    {
        return false;
    }
    ResetContent();
    AddString(L"DAW", DawData);
    AddString(L"Mixer", MixerData);
    if (ownRoute->GetKind() == OutputKind::Headphones)
    {
        AddString(L"Bus", BusData);
    }
    const uint32_t count = device->GetRouteCount();
    for (uint32_t position = 0; position < count; ++position)
    {
        RouteEntry* route = device->GetRoute(position);
        // The route being set up is left out, so it cannot be chosen to follow itself.
        if (route == nullptr || route == ownRoute)
        {
            continue;
        }
        AddString(RouteName(*route), static_cast<int32_t>(route->GetRecordIndex()) + RouteDataBase);
    }
    return true;
}

void MixTypeCombo::Select(RouteEntry* route)
{
    if (route == nullptr)
    {
        SelectByData(BusData);
        return;
    }
    if (!route->IsLinked())
    {
        SelectByData(route->IsDefeated() ? DawData : MixerData);
        return;
    }
    // A linked route whose followed route is null leaves the selection as it was.
    if (const RouteEntry* followed = route->GetLinkedRoute())
    {
        SelectByData(static_cast<int32_t>(followed->GetRecordIndex()) + RouteDataBase);
    }
}

IMPLEMENT_DYNAMIC(MixDefeatCombo, MixTypeCombo)
BEGIN_MESSAGE_MAP(MixDefeatCombo, MixTypeCombo)
END_MESSAGE_MAP()

int32_t MixDefeatCombo::SetCurSel(int32_t index, bool notify)
{
    if (!IsSelectable(index))
    {
        return current;
    }
    // An index of -1 leaves the face bitmap and text untouched, whereas Combo::SetCurSel clears
    // the text.
    if (index != -1)
    {
        face.SetBitmap(GetItemData(index) != MixerData ? alternateFace : faceBitmap, Push);
        face.SetWindowText(itemTexts[index]);
        face.Invalidate(TRUE);
    }
    current = index;
    if (notify)
    {
        PostSelChange();
    }
    return current;
}

} // namespace Vorq
