// The mono checker object itself, built into this test on the VST 2 adapter: its window's controls
// in their order with their rectangles, parameters, tooltips, texts, colours and alignment, and the
// texts its counters hold as errors are counted and cleared.
#include "KestrumCheck.h"
#include "ObjectRig.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrum_test;
using kestrum_test::MarkingEncoder;

namespace
{
// Indices into the window's control list: the panel is 0 and the save button 1, followed by the
// LED and the texts in the order the constructor adds them.
constexpr int kLed = 2;
constexpr int kTitle = 3;
constexpr int kErrorLabel = 4;
constexpr int kErrorCount = 5;
constexpr int kTotalLabel = 6;
constexpr int kTotalCount = 7;

class MonoObject : public CheckerObjectFixture
{
protected:
    // Builds the checker object directly, without a module. It hands over the title's index and
    // each row's label and count indices, so RowTexts and ExpectRowColours know which texts to
    // read.
    MonoObject()
        : CheckerObjectFixture(std::make_unique<KestrumCheck>(IPlugInstanceInfo{}),
                               {kTitle, {kErrorLabel, kErrorCount}, {kTotalLabel, kTotalCount}})
    {
    }
};

TEST_F(MonoObject, TheWindowHoldsItsControlsInTheirOrder)
{
    ASSERT_NE(nullptr, graphics);
    EXPECT_EQ(340, graphics->Width());
    EXPECT_EQ(60, graphics->Height());
    EXPECT_TRUE(graphics->TooltipsEnabled());
    // Each row gives the kind, rectangle, parameter (-1 for none), tooltip, text, colour and, for
    // texts, alignment. The save button is tied to parameter 1 and the LED to parameter 0.
    const std::vector<ControlRow> expected = {
        {"panel", IRECT(0, 0, 340, 60), -1, "", "", IColor()},
        {"file", IRECT(283, 5, 340, 55), 1, "Save the Kestrum Log", "MonoKestrum.log", IColor()},
        {"bitmap", IRECT(10, 7, 55, 55), 0, "Double-click to clear error counts", "", IColor()},
        {"text", IRECT(70, 2, 283, 34), -1, "", "Halvex Kestrum Check", kGrey, IText::kAlignNear},
        {"text", IRECT(70, 22, 220, 37), -1, "", "Error Count:", kGreen, IText::kAlignNear},
        {"text", IRECT(160, 22, 220, 37), -1, "", "    0", kGreen, IText::kAlignFar},
        {"text", IRECT(70, 38, 220, 55), -1, "", "Total Errors:", kGreen, IText::kAlignNear},
        {"text", IRECT(160, 38, 220, 55), -1, "", "    0", kGreen, IText::kAlignFar},
    };
    EXPECT_EQ(expected, Controls(*graphics));
    // Frame 0 is the lamp shown before any audio and again after a clear.
    EXPECT_EQ(0, FrameAt(*graphics, kLed));
}

TEST_F(MonoObject, CountersHoldTheirCountsInTheirFormat)
{
    std::vector<MarkingEncoder> encoders = {ErrorsEvery(1000, 40, 12345, 1)};
    Mains(true);
    // 1000 + 40 * 12345 + 100 = 494900 samples, enough to run past the last of the errors the
    // encoder was set up with.
    Feed(effect, encoders, 1000 + 40 * 12345 + 100);
    EXPECT_EQ((std::vector<std::string>{"Error Count:", "    12345", "Total Errors:", "    12345"}),
              RowTexts());
    ExpectRowColours(kRed, kRed);
    // Frame 1 is the lamp after errors.
    EXPECT_EQ(1, FrameAt(*graphics, kLed));

    // Sets parameter 0 through the raw AEffect, as a host would; this clears both rows and returns
    // the lamp to frame 0.
    effect->setParameter(effect, 0, 1.f);
    EXPECT_EQ((std::vector<std::string>{"Error Count:", "       0", "Total Errors:", "       0"}),
              RowTexts());
    ExpectRowColours(kGreen, kGreen);
    EXPECT_EQ(0, FrameAt(*graphics, kLed));
}

// The first row counts the errors since the last activation, the second those since the last clear.
TEST_F(MonoObject, TheRowsShowErrorsSinceActivationAndSinceTheClear)
{
    std::vector<MarkingEncoder> encoders = {ErrorsEvery(1000, 40, 3, 1)};
    Mains(true);
    Feed(effect, encoders, 2048);
    ASSERT_EQ((std::vector<std::string>{"Error Count:", "       3", "Total Errors:", "       3"}),
              RowTexts());
    // Switching off and on starts a new activation: the first row restarts from zero while the
    // second keeps counting.
    Mains(false);
    Mains(true);
    // One more error, 1000 samples into the second feed, so the rows read 1 and 3 + 1 = 4.
    encoders[0].FlipAt(encoders[0].NextIndex() + 1000);
    Feed(effect, encoders, 2048);
    EXPECT_EQ((std::vector<std::string>{"Error Count:", "       1", "Total Errors:", "       4"}),
              RowTexts());
    ExpectRowColours(kRed, kRed);
}

} // namespace
