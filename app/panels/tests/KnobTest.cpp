// Knobs under Wine: the film frame each value shows, linear and angular drags by synthetic input
// with their WM_HSCROLL codes, double clicks, and the master volume's four strips.
#include <gtest/gtest.h>

#include "PanelBitmaps.h"
#include "panels/PanelMessages.h"
#include "panels/Pot.h"
#include "support/Frames.h"
#include "support/Harness.h"
#include "support/PanelsTestApp.h"
#include "support/Robot.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

constexpr UINT KnobId = 401;

struct KnobFixture : testing::Test
{
    Harness harness;
    Pot knob;

    void Make(bool linear, int32_t min = 0, int32_t max = 40)
    {
        harness.Place(knob, {40, 40, 80, 80}, KnobId);
        ASSERT_TRUE(knob.LoadStrip());
        knob.SetRange(min, max);
        knob.SetLinearDrag(linear);
    }
    POINT At(int x, int y) const { return ScreenPoint(knob.m_hWnd, x, y); }
    Notification Scroll(UINT code, int value) const
    {
        return {WM_HSCROLL, code, static_cast<int>(KnobId), value, knob.m_hWnd};
    }
    int ShownFrameMismatches(int frame)
    {
        harness.Redraw();
        return FrameMismatches(CaptureClient(harness.m_hWnd), knob, IDB_POT, frame);
    }
};

} // namespace

TEST_F(KnobFixture, EachValueShowsItsFrame)
{
    Make(true);
    for (int value : {0, 1, 20, 39, 40})
    {
        knob.SetValue(value);
        EXPECT_EQ(0, ShownFrameMismatches(value)) << "value " << value;
    }
    knob.SetRange(0, 80); // 41 frames over 80 steps: value v shows frame 41 v / 80
    knob.SetValue(79);
    EXPECT_EQ(0, ShownFrameMismatches(40));
    knob.SetValue(3);
    EXPECT_EQ(0, ShownFrameMismatches(1));
    knob.SetValue(500);
    EXPECT_EQ(80, knob.GetValue());
    PumpFor(10);
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(KnobFixture, AnEmptyRangeShowsFrameZeroAndNeverTurns)
{
    Make(false, 7, 7);
    knob.SetValue(7);
    EXPECT_EQ(0, ShownFrameMismatches(0));
    Robot().MoveTo(At(20, 2)).Press().MoveTo(At(38, 20)).Release().Play();
    EXPECT_EQ(7, knob.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, 7), Scroll(ScrollReleased, 7)}), harness.log);
}

TEST_F(KnobFixture, LinearDragStepsEveryFourPixelsAndDropsTheRemainder)
{
    Make(true);
    knob.SetValue(10);
    Robot().MoveTo(At(10, 20)).Press().MoveTo(At(21, 30)).Play(); // 11 pixels: 2 steps, 3 dropped
    EXPECT_EQ(12, knob.GetValue());
    Robot().MoveTo(At(22, 20)).MoveTo(At(23, 20)).MoveTo(At(24, 20)).Play();
    EXPECT_EQ(12, knob.GetValue());
    Robot().MoveTo(At(25, 20)).MoveTo(At(17, 20)).Release().Play();
    EXPECT_EQ(11, knob.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, 12), Scroll(ScrollMoving, 13),
                                         Scroll(ScrollMoving, 11), Scroll(ScrollReleased, 11)}),
              harness.log);
    EXPECT_EQ(0, ShownFrameMismatches(11));
}

TEST_F(KnobFixture, AReleaseWithoutDragStillReports)
{
    Make(true);
    knob.SetValue(5);
    Robot().Click(At(20, 20)).Play();
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollReleased, 5)}), harness.log);
}

TEST_F(KnobFixture, TheSecondPressOfADoubleClickStartsNoDrag)
{
    Make(true);
    knob.SetValue(5);
    Robot().MoveTo(At(10, 20)).Press().Release().Press().MoveTo(At(30, 20)).Release().Play();
    EXPECT_TRUE(HasDoubleClicks(knob));
    EXPECT_EQ(5, knob.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollReleased, 5), Scroll(ScrollReleased, 5)}), harness.log);
}

TEST_F(KnobFixture, AngularDragFollowsTheAngleOverTheSweep)
{
    Make(false);
    // A press in the middle third does nothing.
    Robot().MoveTo(At(20, 20)).Press().MoveTo(At(38, 20)).Play();
    EXPECT_EQ(0, knob.GetValue());
    EXPECT_TRUE(harness.log.empty());
    Robot().Release().Play();
    harness.log.clear();

    // From straight up to the right: half a turn of pi over 0.04 a step (span 1.6, range 40).
    Robot().MoveTo(At(20, 1)).Press().MoveTo(At(39, 20)).Play();
    EXPECT_EQ(12, knob.GetValue());
    // At the top of the range a turn on to the right changes nothing but still reports moving.
    knob.SetValue(40);
    Robot().MoveTo(At(20, 39)).Release().Play();
    EXPECT_EQ(40, knob.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, 12), Scroll(ScrollMoving, 40),
                                         Scroll(ScrollReleased, 40)}),
              harness.log);
}

TEST_F(KnobFixture, SmallAngularMovesAddUpUntilAStep)
{
    Make(false);
    knob.SetSweep(13.0 / 18.0, -13.0 / 18.0); // the mixer's +-130 degrees: 0.036 of pi a step
    knob.SetValue(20);
    // 0.017 of pi after the first move: no step; 0.050 after the second: one step.
    Robot().MoveTo(At(20, 1)).Press().MoveTo(At(21, 1)).Play();
    EXPECT_EQ(20, knob.GetValue());
    Robot().MoveTo(At(23, 1)).Release().Play();
    EXPECT_EQ(21, knob.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, 20), Scroll(ScrollMoving, 21),
                                         Scroll(ScrollReleased, 21)}),
              harness.log);
}

TEST(MasterVol, FourStripsFormOneFilm)
{
    Harness harness;
    MasterVol knob;
    harness.Place(knob, {20, 20, 124, 124}, 338);
    ASSERT_TRUE(knob.LoadStrips());
    knob.SetRange(0, 29);
    const std::tuple<int, uint32_t, int> cases[] = {
        {0, IDB_MASTER_1, 0},  {5, IDB_MASTER_1, 5},  {6, IDB_MASTER_2, 0},  {14, IDB_MASTER_3, 0},
        {21, IDB_MASTER_3, 7}, {22, IDB_MASTER_4, 0}, {28, IDB_MASTER_4, 6}, {29, IDB_MASTER_4, 6}};
    for (const auto& [value, strip, frame] : cases)
    {
        knob.SetValue(value);
        harness.Redraw();
        EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), knob, strip, frame)) << "value " << value;
    }
    // Linear drags step every tenth of the knob's width: 10 pixels.
    knob.SetLinearDrag(true);
    knob.SetValue(10);
    Robot().Drag(ScreenPoint(knob.m_hWnd, 20, 50), ScreenPoint(knob.m_hWnd, 45, 50), 1).Play();
    EXPECT_EQ(12, knob.GetValue());
}

} // namespace panels_test
