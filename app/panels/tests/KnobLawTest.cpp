// Knob arithmetic: film frames, the master volume's joined film, drag angles and steps.
#include "panels/KnobLaw.h"

#include <gtest/gtest.h>

#include <array>

using namespace Vorq;

TEST(FilmFrameIndex, TruncatesAndKeepsTheTopInTheLastFrame)
{
    EXPECT_EQ(0, FilmFrameIndex(0.0, 41));
    EXPECT_EQ(20, FilmFrameIndex(0.5, 41));
    EXPECT_EQ(40, FilmFrameIndex(1.0, 41));
    EXPECT_EQ(39, FilmFrameIndex(39.0 / 40.0, 41));
    EXPECT_EQ(0, FilmFrameIndex(1.0, 0));
}

TEST(SplitFilm, MasterVolumeFramesAcrossItsFourStrips)
{
    constexpr std::array<int32_t, 4> strips = {6, 8, 8, 7};
    struct Case
    {
        int value;
        StripFrame expected;
    };
    // Range 0 to 29 over 29 frames: value v shows frame trunc(29 v / 29) = v, 29 the last.
    const Case cases[] = {{0, {0, 0}},  {5, {0, 5}},  {6, {1, 0}},  {13, {1, 7}},
                          {14, {2, 0}}, {22, {3, 0}}, {28, {3, 6}}, {29, {3, 6}}};
    for (const auto& c : cases)
    {
        const StripFrame f = SplitFilm(FilmFrameIndex(c.value / 29.0, 29), strips);
        EXPECT_EQ(c.expected.strip, f.strip) << "value " << c.value;
        EXPECT_EQ(c.expected.frame, f.frame) << "value " << c.value;
    }
}

TEST(PointerAngle, ClockwiseFromStraightUpInUnitsOfPi)
{
    EXPECT_DOUBLE_EQ(0.0, PointerAngle(20, 0, 20, 20));
    EXPECT_DOUBLE_EQ(0.5, PointerAngle(40, 20, 20, 20));
    EXPECT_DOUBLE_EQ(-0.5, PointerAngle(0, 20, 20, 20));
    EXPECT_DOUBLE_EQ(1.0, PointerAngle(20, 40, 20, 20));
    EXPECT_DOUBLE_EQ(0.25, PointerAngle(30, 10, 20, 20));
}

TEST(WrapTurn, BringsDifferencesIntoOneTurn)
{
    EXPECT_DOUBLE_EQ(-0.25, WrapTurn(1.75));
    EXPECT_DOUBLE_EQ(0.5, WrapTurn(-1.5));
    EXPECT_DOUBLE_EQ(0.3, WrapTurn(0.3));
}

TEST(DragSteps, AngularAndLinear)
{
    EXPECT_EQ(2, AngularSteps(0.1, 1.6, 40)); // 0.04 a step
    EXPECT_EQ(-2, AngularSteps(-0.1, 1.6, 40));
    EXPECT_EQ(0, AngularSteps(0.9, 1.6, 0)); // an empty range never moves
    EXPECT_EQ(2, LinearSteps(11, 4));        // remainder pixels are dropped
    EXPECT_EQ(-1, LinearSteps(-7, 4));
    EXPECT_EQ(0, LinearSteps(-3, 4));
    EXPECT_EQ(0, LinearSteps(50, 0)); // no strip loaded: no step size
}
