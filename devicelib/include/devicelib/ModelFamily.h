#pragma once
// What the package makes of a model code: the front panel it gets (family and skin), how many strips
// of each kind its pages show in an ADAT mode, and the few properties that the device manager, the
// configuration reader and the ASIO driver ask of a model. The one place that groups the model codes.
#include <cstdint>

#include <halvex/Models.h>

// Models 1 and 2 share the small front panel, 5, 6 and 7 the large one; the bootloader, model 8 and
// codes that name no model have none.
enum class ModelFamily : uint8_t
{
    None,
    Small,
    Large,
};

// A front skin with its page backgrounds: the family's panel in one ADAT width.
enum class PanelSkin : uint8_t
{
    None,
    Small,
    SmallAdat4,
    SmallAdat8,
    Large,
    LargeAdat4,
    LargeAdat8,
};

struct ModelProfile
{
    ModelFamily family = ModelFamily::None;
    PanelSkin skin = PanelSkin::None;
    // ADAT channels the output and mixer pages show: the block's count when it is 4 or 8, else 0.
    uint8_t adatStrips = 0;
    // ADAT inputs the input page shows: as adatStrips, and none on Nimbra 1, which has no ADAT input.
    uint8_t adatInputStrips = 0;
};

ModelFamily FamilyOf(ModelCode model);

// adatCount is the state block's 4-bit ADAT channel count.
ModelProfile ProfileOf(ModelCode model, uint8_t adatCount);

// Models 1, 2, 5, 6 and 7: the device manager opens a front panel for them.
bool HasFrontPanel(ModelCode model);

// Models 1, 2, 5, 6, 7 and 8: the ASIO driver streams through them.
bool IsStreamingModel(ModelCode model);

// Models 2, 6 and 7: the mode request switches ADAT on, across a re-enumeration.
bool HasAdatModes(ModelCode model);
