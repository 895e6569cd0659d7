/*
 * Maps a PanelSkin to its bitmap IDs and sizes. Index 0, which is None, and any value past the
 * table get a default-constructed SkinBitmaps.
 */
#include "panels/PanelSkins.h"

#include <cstddef>
#include <iterator>

#include "PanelBitmaps.h"

namespace Vorq
{

namespace
{

const SkinBitmaps none{};

// By PanelSkin, None left out.
const SkinBitmaps skins[] = {
    {IDB_SKIN_M12, 541, 694, 442, IDB_INPUTS_M12, IDB_OUTPUTS_M12, IDB_MIXER_M12},
    {IDB_SKIN_M12_ADAT4, 618, 694, 548, IDB_INPUTS_M12_ADAT4, IDB_OUTPUTS_M12_ADAT4, IDB_MIXER_M12_ADAT4},
    {IDB_SKIN_M12_ADAT8, 802, 694, 732, IDB_INPUTS_M12_ADAT8, IDB_OUTPUTS_M12_ADAT8, IDB_MIXER_M12_ADAT8},
    {IDB_SKIN_M567, 704, 694, 650, IDB_INPUTS_M567, IDB_OUTPUTS_M567, IDB_MIXER_M567},
    {IDB_SKIN_M567_ADAT4, 888, 694, 816, IDB_INPUTS_M567_ADAT4, IDB_OUTPUTS_M567_ADAT4, IDB_MIXER_M567_ADAT4},
    {IDB_SKIN_M567_ADAT8, 1072, 694, 1000, IDB_INPUTS_M567_ADAT8, IDB_OUTPUTS_M567_ADAT8,
     IDB_MIXER_M567_ADAT8},
};

} // namespace

const SkinBitmaps& BitmapsOf(PanelSkin skin)
{
    const auto index = static_cast<size_t>(skin);
    // The table skips None, so skin n is entry n - 1.
    if (index == 0 || index > std::size(skins))
        return none;
    return skins[index - 1];
}

} // namespace Vorq
