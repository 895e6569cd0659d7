#pragma once
// The bitmaps of each front-panel skin: the front with its size and the width of the settings panel
// placed on it, and the backgrounds of the input, output and mixer pages.
#include <cstdint>

#include <devicelib/ModelFamily.h>

namespace Vorq
{

struct SkinBitmaps
{
    uint32_t front = 0; // 0: none
    int width = 0;
    int height = 0;
    int panelWidth = 0;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t mixer = 0;
};

// All zero for PanelSkin::None.
const SkinBitmaps& BitmapsOf(PanelSkin skin);

} // namespace Vorq
