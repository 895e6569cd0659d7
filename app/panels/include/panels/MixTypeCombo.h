// Combos that choose the source of an output route: the mixer ("Mixer", data 0), the computer's
// playback ("DAW", 1), the headphone bus ("Bus", 2, headphone route only) or another route to
// follow (its record index + 3). MixDefeatCombo also changes its face when the source is not the
// mixer.
#pragma once

#include "panels/Combo.h"

class RouteEntry;

namespace Vorq
{

class Device;

class MixTypeCombo : public Combo
{
    DECLARE_DYNAMIC(MixTypeCombo)
public:
    static constexpr int32_t MixerData = 0;
    static constexpr int32_t DawData = 1;
    static constexpr int32_t BusData = 2;
    static constexpr int32_t RouteDataBase = 3;

    // Lists "DAW", "Mixer", "Bus" (headphone route only) and every other route of the device.
    // False, items unchanged, without device or route.
    bool Fill(Device* device, RouteEntry* ownRoute);
    // Shows, without notification, what the route plays: "Mixer" or "DAW" by its defeated bit when
    // it follows no other route, else the followed route's item; the "Bus" item for no route.
    void Select(RouteEntry* route);

private:
    DECLARE_MESSAGE_MAP()
};

class MixDefeatCombo : public MixTypeCombo
{
    DECLARE_DYNAMIC(MixDefeatCombo)
public:
    // The face shows the alternate picture for every item but "Mixer", then the item's text.
    int32_t SetCurSel(int32_t index, bool notify) override;
    void SetAlternateFace(uint32_t id) { alternateFace = id; }

private:
    DECLARE_MESSAGE_MAP()

    uint32_t alternateFace = 0;
};

} // namespace Vorq
