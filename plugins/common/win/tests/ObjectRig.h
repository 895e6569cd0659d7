// Test rig for a checker object built into the test executable itself on the VST 2 adapter, with
// the window's images as the test's own resources and no host: it drives the object through its
// effect record and reads what the window's controls hold (texts, colours, values, rectangles),
// which a host's view of the module cannot see.
#pragma once

#include "KestrumChecker.h"
#include "MarkingEncoder.h"

#include "iplug/IControl.h"
#include "iplug/IGraphics.h"
#include "iplug/IPlugVST.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrum_test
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
void Feed(AEffect* effect, std::vector<kestrum_test::MarkingEncoder>& encoders, int64_t frames,
          int blockSize = 4096);

// An encoder whose marking breaks every spacing samples from first on, count times: each break is
// an error that the next lock closes, so the detector counts count errors.
kestrum_test::MarkingEncoder ErrorsEvery(int64_t first, int64_t spacing, int count, uint32_t seed);

inline const IColor kGrey(255, 200, 200, 200);
inline const IColor kGreen(255, 0, 255, 0);
inline const IColor kRed(255, 255, 0, 0);

// Where a checker's window holds its title and its two counter rows: the indices of the title's
// control and of each row's label and counts, in the window's order.
struct CounterRowControls
{
    int title;
    std::vector<int> errorRow;
    std::vector<int> totalRow;
};

// The fixture of the object tests: a checker object of the test's own, its effect record and window.
class CheckerObjectFixture : public testing::Test
{
protected:
    CheckerObjectFixture(std::unique_ptr<KestrumChecker> checker, CounterRowControls rows);

    // Activation as a host switches it (effMainsChanged).
    void Mains(bool on);
    // The texts of both counter rows: the error row's label and counts, then the total row's.
    std::vector<std::string> RowTexts();
    // Each row's label and counts have the row's colour; the title stays grey.
    void ExpectRowColours(const IColor& errorRow, const IColor& totalRow);

    std::unique_ptr<KestrumChecker> plug;
    AEffect* effect;
    IGraphics* graphics;

private:
    CounterRowControls mRows;
};

} // namespace kestrum_test
