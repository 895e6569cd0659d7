// Test rig for a checker object built into the test executable itself on the VST 2 adapter, with
// the window's images as the test's own resources and no host: it drives the object through its
// effect record and reads what the window's controls hold (texts, colours, values, rectangles),
// which a host's view of the module cannot see.
#pragma once

#include "MarkingEncoder.h"

#include "iplug/IControl.h"
#include "iplug/IGraphics.h"
#include "iplug/IPlugVST.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CheckerObjectTest
{

// One control of the window as a test compares it.
struct ControlRow
{
    std::string kind; // "panel", "bitmap", "file", "text"
    IRECT rect;
    int param;
    std::string tooltip;
    std::string content; // a text's text, a file selector's current file
    IColor colour;       // a text's colour
    IText::EAlign align = IText::kAlignNear;
    bool operator==(const ControlRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ControlRow& row);

// Every control of the window, in the order in which they were added. Texts must be Verdana 15,
// normal; the test fails otherwise.
std::vector<ControlRow> Controls(IGraphics& graphics);

// The text of the control at index, which must be a text control.
std::string TextAt(IGraphics& graphics, int index);
IColor ColourAt(IGraphics& graphics, int index);
// The frame that the LED control at index shows.
int FrameAt(IGraphics& graphics, int index);

// Runs frames of the encoders' audio (one encoder per channel) through the effect in 64-bit blocks
// of blockSize.
void Feed(AEffect* effect, std::vector<Vorq::Testing::MarkingEncoder>& encoders, int64_t frames,
          int blockSize = 4096);

// An encoder whose marking breaks every spacing samples from first on, count times: each break is
// an error that the next lock closes, so the detector counts count errors.
Vorq::Testing::MarkingEncoder ErrorsEvery(int64_t first, int64_t spacing, int count, uint32_t seed);

inline const IColor kGrey(255, 200, 200, 200);
inline const IColor kGreen(255, 0, 255, 0);
inline const IColor kRed(255, 255, 0, 0);

} // namespace CheckerObjectTest
