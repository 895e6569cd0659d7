/*
 * Fills the table that the panel tests are parameterised over, one row per preset and ADAT mode,
 * and names each row for its test suites. Rows of one preset differ only in ADAT channels, routes,
 * widths and that mode's bitmaps. Rows of different presets can share one set of bitmaps, as
 * quorvel, morvane and ombrel do at ADAT 0.
 */
#include "PanelModels.h"

#include "PanelBitmaps.h"

namespace panels_test
{

using namespace Halvex::Model;

// preset, ADAT channels, model code, inputs, outputs, routes, front width, page width, and the front,
// input, output and mixer bitmaps
const PanelModel PanelModels[PanelModelCount] = {
    {"nimbra1", 0, Nimbra1, 2, 4, 4, 541, 442, IDB_SKIN_M12, IDB_INPUTS_M12, IDB_OUTPUTS_M12, IDB_MIXER_M12},
    {"nimbra2", 0, Nimbra2, 2, 4, 4, 541, 442, IDB_SKIN_M12, IDB_INPUTS_M12, IDB_OUTPUTS_M12, IDB_MIXER_M12},
    {"nimbra2", 4, Nimbra2, 2, 4, 6, 618, 548, IDB_SKIN_M12_ADAT4, IDB_INPUTS_M12_ADAT4,
     IDB_OUTPUTS_M12_ADAT4, IDB_MIXER_M12_ADAT4},
    {"nimbra2", 8, Nimbra2, 2, 4, 8, 802, 732, IDB_SKIN_M12_ADAT8, IDB_INPUTS_M12_ADAT8,
     IDB_OUTPUTS_M12_ADAT8, IDB_MIXER_M12_ADAT8},
    {"quorvel", 0, Quorvel, 8, 8, 6, 704, 650, IDB_SKIN_M567, IDB_INPUTS_M567, IDB_OUTPUTS_M567,
     IDB_MIXER_M567},
    {"morvane", 0, Morvane, 8, 8, 6, 704, 650, IDB_SKIN_M567, IDB_INPUTS_M567, IDB_OUTPUTS_M567,
     IDB_MIXER_M567},
    {"morvane", 4, Morvane, 8, 8, 8, 888, 816, IDB_SKIN_M567_ADAT4, IDB_INPUTS_M567_ADAT4,
     IDB_OUTPUTS_M567_ADAT4, IDB_MIXER_M567_ADAT4},
    {"morvane", 8, Morvane, 8, 8, 10, 1072, 1000, IDB_SKIN_M567_ADAT8, IDB_INPUTS_M567_ADAT8,
     IDB_OUTPUTS_M567_ADAT8, IDB_MIXER_M567_ADAT8},
    {"ombrel", 0, Ombrel, 8, 8, 6, 704, 650, IDB_SKIN_M567, IDB_INPUTS_M567, IDB_OUTPUTS_M567,
     IDB_MIXER_M567},
    {"ombrel", 4, Ombrel, 8, 8, 8, 888, 816, IDB_SKIN_M567_ADAT4, IDB_INPUTS_M567_ADAT4,
     IDB_OUTPUTS_M567_ADAT4, IDB_MIXER_M567_ADAT4},
    {"ombrel", 8, Ombrel, 8, 8, 10, 1072, 1000, IDB_SKIN_M567_ADAT8, IDB_INPUTS_M567_ADAT8,
     IDB_OUTPUTS_M567_ADAT8, IDB_MIXER_M567_ADAT8},
};

const PanelModel& LargestPanelModel()
{
    // Index 7 is the morvane row with 8 ADAT channels and a front width of 1072; the ombrel
    // 8-channel row is just as wide. Reordering the table changes what this returns.
    return PanelModels[7];
}

std::string PanelModelName(const PanelModel& model)
{
    // For example, {"nimbra2", 4} gives "nimbra2_adat4", the same name PANEL_MODEL_SUITES gives
    // that row's suite; rows without ADAT end in "_adat0".
    return std::string(model.preset) + "_adat" + std::to_string(model.adatChannels);
}

void PrintTo(const PanelModel& model, std::ostream* out)
{
    *out << PanelModelName(model);
}

} // namespace panels_test
