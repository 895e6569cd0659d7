// The stereo checker object itself, built into this test on the VST 2 adapter: its window's
// controls in their order with their rectangles, parameters, tooltips, texts, colours and
// alignment, and the texts its counters hold as errors are counted and cleared.
#include "KestrumCheckStereo.h"
#include "ObjectRig.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrum_test;
using kestrum_test::MarkingEncoder;

namespace
{
// These are indices into the window's control list, in the order of the expected rows below: 0 is
// the panel and 3 the log file control.
constexpr int kLeftLed = 1;
constexpr int kRightLed = 2;
constexpr int kTitle = 4;
constexpr int kErrorLabel = 5;
constexpr int kErrorsLeft = 6;
constexpr int kErrorsRight = 7;
constexpr int kTotalLabel = 8;
constexpr int kTotalLeft = 9;
constexpr int kTotalRight = 10;

class StereoObject : public CheckerObjectFixture
{
protected:
    StereoObject()
        : CheckerObjectFixture(
              std::make_unique<KestrumCheckStereo>(IPlugInstanceInfo{}),
              {kTitle, {kErrorLabel, kErrorsLeft, kErrorsRight}, {kTotalLabel, kTotalLeft, kTotalRight}})
    {
    }
};

TEST_F(StereoObject, TheWindowHoldsItsControlsInTheirOrder)
{
    ASSERT_NE(nullptr, graphics);
    EXPECT_EQ(400, graphics->Width());
    EXPECT_EQ(60, graphics->Height());
    EXPECT_TRUE(graphics->TooltipsEnabled());
    const std::string led = "Double-click to clear error counts";
    // The third field is -1 on the panel and on every text, and 0, 1 and 2 on the two LEDs and the
    // file control.
    const std::vector<ControlRow> expected = {
        {"panel", IRECT(0, 0, 400, 60), -1, "", "", IColor()},
        {"bitmap", IRECT(10, 7, 55, 55), 0, led, "", IColor()},
        {"bitmap", IRECT(60, 7, 105, 55), 1, led, "", IColor()},
        {"file", IRECT(343, 5, 400, 60), 2, "Save the Kestrum Log", "StereoKestrum.log", IColor()},
        {"text", IRECT(120, 2, 343, 34), -1, "", "Halvex Kestrum Check", kGrey, IText::kAlignNear},
        {"text", IRECT(120, 22, 343, 34), -1, "", "Error Counts:", kGreen, IText::kAlignNear},
        {"text", IRECT(150, 22, 255, 34), -1, "", "        0", kGreen, IText::kAlignFar},
        {"text", IRECT(200, 22, 305, 34), -1, "", "        0", kGreen, IText::kAlignFar},
        {"text", IRECT(120, 38, 343, 57), -1, "", "Total Errors:", kGreen, IText::kAlignNear},
        {"text", IRECT(150, 38, 255, 57), -1, "", "        0", kGreen, IText::kAlignFar},
        {"text", IRECT(200, 38, 305, 57), -1, "", "        0", kGreen, IText::kAlignFar},
    };
    EXPECT_EQ(expected, Controls(*graphics));
    // Frame 0 is MarkingNone: neither LED has found any marking yet.
    EXPECT_EQ(0, FrameAt(*graphics, kLeftLed));
    EXPECT_EQ(0, FrameAt(*graphics, kRightLed));
}

TEST_F(StereoObject, CountersHoldTheirCountsInTheirFormat)
{
    std::vector<MarkingEncoder> encoders = {ErrorsEvery(1000, 40, 1234, 1), ErrorsEvery(1000, 40, 12345, 2)};
    Mains(true);
    // 1000 + 40 × 12345 + 100 = 494900 samples, the length of the longer error run plus 100
    // samples.
    Feed(effect, encoders, 1000 + 40 * 12345 + 100);
    // "    %4d" prints 1234 as "    1234", and 12345 overruns the width to "    12345"; the totals
    // equal the counts, since there was no earlier clear.
    EXPECT_EQ((std::vector<std::string>{"Error Counts:", "    1234", "    12345", "Total Errors:", "    1234",
                                        "    12345"}),
              RowTexts());
    ExpectRowColours(kRed, kRed);
    EXPECT_EQ(3, FrameAt(*graphics, kLeftLed)) << "ok after errors: the last left error is long past";
    EXPECT_EQ(1, FrameAt(*graphics, kRightLed)) << "the last right error's hold-off runs";

    // The host's "Validity" report clears both channels.
    effect->setParameter(effect, 0, 0.f);
    // After the clear, "    %4d" prints 0 as seven spaces and a 0.
    EXPECT_EQ((std::vector<std::string>{"Error Counts:", "       0", "       0", "Total Errors:", "       0",
                                        "       0"}),
              RowTexts());
    ExpectRowColours(kGreen, kGreen);
    // Frame 0 again, since the clear forgets each channel's state as well as its counts.
    EXPECT_EQ(0, FrameAt(*graphics, kLeftLed));
    EXPECT_EQ(0, FrameAt(*graphics, kRightLed));
}

// The first row counts the errors since the last activation, the second those since the last clear.
TEST_F(StereoObject, TheRowsShowErrorsSinceActivationAndSinceTheClear)
{
    // The right channel gets a default encoder and stays free of errors.
    std::vector<MarkingEncoder> encoders = {ErrorsEvery(1000, 40, 3, 1), MarkingEncoder()};
    Mains(true);
    Feed(effect, encoders, 2048);
    ASSERT_EQ((std::vector<std::string>{"Error Counts:", "       3", "       0", "Total Errors:", "       3",
                                        "       0"}),
              RowTexts());
    Mains(false);
    // The new activation resets the left count since activation, but the total of 3 since the last
    // clear stays.
    Mains(true);
    // One more break in the left marking, so the first row reads 1 and the total reads 3 + 1 = 4.
    encoders[0].FlipAt(encoders[0].NextIndex() + 1000);
    Feed(effect, encoders, 2048);
    EXPECT_EQ((std::vector<std::string>{"Error Counts:", "       1", "       0", "Total Errors:", "       4",
                                        "       0"}),
              RowTexts());
    ExpectRowColours(kRed, kRed);
}

} // namespace
