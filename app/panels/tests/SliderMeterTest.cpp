// Faders and meters under Wine: thumb drags by synthetic input with their WM_VSCROLL codes, the
// two fader laws, the refresh refused during a drag, double clicks, and the meter's lit rows.
#include <gtest/gtest.h>

#include "PanelBitmaps.h"
#include "panels/Meter.h"
#include "panels/MeterLaw.h"
#include "panels/PanelMessages.h"
#include "panels/RepaintBatch.h"
#include "panels/Slider.h"
#include "support/Frames.h"
#include "support/Harness.h"
#include "support/PanelsTestApp.h"
#include "support/Robot.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

// The fader's control id, carried by every WM_VSCROLL it sends.
constexpr UINT FaderId = 517;

// One fixture per fader type; the harness logs the fader's notifications.
template <typename Fader> struct FaderFixture : testing::Test
{
    Harness harness;
    Fader fader;

    void Make(uint32_t thumb, int32_t min, int32_t max)
    {
        // The client area is 20 × 199: the thumb's travel plus its 33-pixel height (166 + 33).
        harness.Place(fader, {40, 20, 60, 219}, FaderId);
        ASSERT_TRUE(fader.SetThumb(thumb));
        fader.SetRange(min, max);
    }
    // A point on the thumb, dy below its top.
    POINT Thumb(int dy) const { return ScreenPoint(fader.m_hWnd, 10, fader.GetThumbRect().top + dy); }
    // The notification a drag sends: WM_VSCROLL with the scroll code, the fader's id, the value
    // and the fader's own window.
    Notification Scroll(UINT code, int value) const
    {
        return {WM_VSCROLL, code, static_cast<int>(FaderId), value, fader.m_hWnd};
    }
    // The fader as it should look: the track with the thumb at a top edge.
    int Mismatches(uint32_t thumb, int top)
    {
        harness.Redraw();
        const Picture picture = CaptureClient(harness.m_hWnd);
        // The thumb is pasted into the track strip 3 pixels in, matching the thumb rectangle's
        // left edge, and the whole 20 × 199 fader at (40, 20) in the harness is compared.
        Picture expected = Strip(IDB_TRACK);
        const Picture thumbPicture = Strip(thumb);
        for (int y = 0; y < thumbPicture.Height(); ++y)
            for (int x = 0; x < thumbPicture.Width(); ++x)
                expected.Set(3 + x, top + y, thumbPicture.At(x, y));
        return panels_test::Mismatches(picture, {40, 20}, expected, {0, 0}, {20, 199});
    }
};

using MixFader = FaderFixture<MixSlider>;
using MicFader = FaderFixture<MicSlider>;

} // namespace

TEST_F(MixFader, ValuesSitAtTheirLawPositions)
{
    Make(IDB_THUMB_MIX, -32768, 0);
    EXPECT_EQ(166, fader.GetTravel());
    EXPECT_EQ(CRect(3, 0, 17, 33), fader.GetThumbRect());
    // Positions follow the mix law, not a straight line: 0 dB at the top, -65 at 1, -100 at 2, -20
    // dB (-5120, at 256 per dB) at 80, and the minimum at the bottom, 165.
    const std::pair<int, int> cases[] = {{0, 0}, {-65, 1}, {-100, 2}, {-5120, 80}, {-32768, 165}};
    for (const auto& [value, position] : cases)
    {
        EXPECT_TRUE(fader.SetValue(value));
        EXPECT_EQ(position, fader.GetThumbRect().top) << "value " << value;
        EXPECT_EQ(0, Mismatches(IDB_THUMB_MIX, position)) << "value " << value;
    }
    // Values set by the owner must post no WM_VSCROLL, even after pending messages have run.
    PumpFor(10);
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(MixFader, DraggingFollowsThePointerAndReportsTheLawsGain)
{
    Make(IDB_THUMB_MIX, -32768, 0);
    fader.SetValue(0);
    // Grabbed 10 pixels below the thumb's top, moved down to position 80, then one pixel further
    // and back.
    Robot().MoveTo(Thumb(10)).Press().MoveTo(Thumb(10 + 80)).Play();
    // -5120 is -20 dB, the value the law gives position 80.
    EXPECT_EQ(-5120, fader.GetValue());
    EXPECT_EQ(80, fader.GetThumbRect().top);
    Robot().Release().Play();
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, -5120), Scroll(ScrollReleased, -5120)}),
              harness.log);
    EXPECT_EQ(0, Mismatches(IDB_THUMB_MIX, 80));
}

TEST_F(MixFader, TheThumbStaysPixelExactAndMovesOnlyWhenTheValueChanges)
{
    Make(IDB_THUMB_MIX, -32768, 0);
    fader.SetValue(-15360); // position 150
    // Positions 151 and 152 hold -62 and -64 dB; the thumb stops at the bottom of the travel.
    Robot().MoveTo(Thumb(5)).Press().MoveTo(Thumb(6)).MoveTo(Thumb(6)).MoveTo(Thumb(100)).Release().Play();
    EXPECT_EQ(165, fader.GetThumbRect().top);
    EXPECT_EQ(-32768, fader.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, -15872), Scroll(ScrollMoving, -32768),
                                         Scroll(ScrollReleased, -32768)}),
              harness.log);
}

TEST_F(MixFader, TheOwnersValueIsRefusedDuringADragAndPlacesTheThumbAfterIt)
{
    Make(IDB_THUMB_MIX, -32768, 0);
    fader.SetValue(0);
    bool refused = false;
    // The handler runs as each notification reaches the harness, so SetValue here is tried
    // mid-drag and must return false.
    harness.onNotification = [&](const Notification& n) {
        if (n.code == ScrollMoving)
            refused = !fader.SetValue(-256);
    };
    Robot().MoveTo(Thumb(5)).Press().MoveTo(Thumb(5 + 40)).Release().Play();
    EXPECT_TRUE(refused);
    EXPECT_EQ(-2560, fader.GetValue()); // position 40, -10 dB
    harness.onNotification = nullptr;
    // Once the drag is over, the owner's value is taken: -256, which is -1 dB, places the thumb at
    // 4.
    EXPECT_TRUE(fader.SetValue(-256));
    EXPECT_EQ(4, fader.GetThumbRect().top);
}

TEST_F(MixFader, APressBesideTheThumbOrADoubleClickStartsNoDrag)
{
    Make(IDB_THUMB_MIX, -32768, 0);
    fader.SetValue(-5120);
    // With the thumb at 80, a press at y 10 is above it. Moving the pointer changes nothing, yet
    // the release still reports the held value.
    Robot()
        .MoveTo(ScreenPoint(fader.m_hWnd, 10, 10))
        .Press()
        .MoveTo(ScreenPoint(fader.m_hWnd, 10, 60))
        .Release()
        .Play();
    EXPECT_EQ(-5120, fader.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollReleased, -5120)}), harness.log);
    harness.log.clear();

    EXPECT_TRUE(HasDoubleClicks(fader));
    const POINT grip = Thumb(10);
    // A press, a release and a second press make a double click, and moving 30 pixels after it
    // drags nothing; each release still reports ScrollReleased.
    Robot().MoveTo(grip).Press().Release().Press().MoveTo({grip.x, grip.y + 30}).Release().Play();
    EXPECT_EQ(-5120, fader.GetValue());
    EXPECT_EQ(80, fader.GetThumbRect().top);
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollReleased, -5120), Scroll(ScrollReleased, -5120)}),
              harness.log);
}

// 55 steps from 10 to 65 over 165 pixels of travel is 3 pixels a step, with 10 at the bottom and
// 65 at the top.
TEST_F(MicFader, ThreePixelsAStepOverTheInputPagesRange)
{
    Make(IDB_THUMB_MIC, 10, 65);
    fader.SetValue(10);
    EXPECT_EQ(165, fader.GetThumbRect().top);
    fader.SetValue(65);
    EXPECT_EQ(0, fader.GetThumbRect().top);
    EXPECT_EQ(0, Mismatches(IDB_THUMB_MIC, 0));
    // Down by 3 pixels at a time: one step each; the third pixel of a step makes it.
    Robot().MoveTo(Thumb(5)).Press().MoveTo(Thumb(6)).MoveTo(Thumb(7)).MoveTo(Thumb(8)).Release().Play();
    EXPECT_EQ(64, fader.GetValue());
    EXPECT_EQ((std::vector<Notification>{Scroll(ScrollMoving, 64), Scroll(ScrollReleased, 64)}), harness.log);
}

namespace
{

struct MeterFixture : testing::Test
{
    Harness harness;
    Meter meter;

    MeterFixture()
    {
        // A 17 × 159 meter at (30, 20) with a range of 0 to 159, so each step is one row.
        harness.Place(meter, {30, 20, 47, 179}, 0);
        meter.SetRange(0, 159);
    }
    // Rows of the meter that do not show their lit (from the lit top down) or unlit frame.
    int WrongRows()
    {
        harness.Redraw();
        const Picture picture = CaptureClient(harness.m_hWnd);
        const Picture strip = Strip(IDB_METER);
        int wrong = 0;
        for (int y = 0; y < 159; ++y)
        {
            // Frame 1 of the strip, 17 pixels in, is the lit one and applies from the lit top
            // down.
            const int frame = y >= meter.GetLitTop() ? 1 : 0;
            wrong +=
                panels_test::Mismatches(picture, {30, 20 + y}, strip, {17 * frame, y}, {17, 1}) != 0 ? 1 : 0;
        }
        return wrong;
    }
};

} // namespace

TEST_F(MeterFixture, StepsLightTheBottomRows)
{
    EXPECT_TRUE(meter.LoadStrip());
    // The lit top is 158 minus the value: 158 gives 0, and 80 gives 78.
    EXPECT_EQ(158, meter.GetLitTop()); // value 0: the bottom row only
    EXPECT_EQ(0, WrongRows());
    const Picture strip = Strip(IDB_METER);
    // Unless the lit and unlit rows differ, WrongRows could not tell them apart and would pass
    // whatever was lit.
    EXPECT_NE(strip.At(8, 157), strip.At(17 + 8, 157)) << "lit and unlit rows differ";

    EXPECT_TRUE(meter.SetValue(158));
    EXPECT_EQ(0, meter.GetLitTop());
    EXPECT_EQ(0, WrongRows());

    meter.SetLevel(4280); // step 80
    EXPECT_EQ(80, meter.GetValue());
    EXPECT_EQ(78, meter.GetLitTop());
    EXPECT_EQ(0, WrongRows());
    // Level 278 falls back to step 0, so only the bottom row is lit again.
    meter.SetLevel(278);
    EXPECT_EQ(0, meter.GetValue());
    EXPECT_EQ(0, WrongRows());
}

TEST_F(MeterFixture, ABatchRepaintsTheMetersWhoseRowsChangedInOneGo)
{
    Meter other;
    harness.Place(other, {60, 20, 77, 179}, 0);
    other.SetRange(0, 159);
    meter.LoadStrip();
    other.LoadStrip();
    meter.SetLevel(4280);
    other.SetLevel(4280);
    harness.Redraw();

    // With a batch, SetLevel updates the value at once but leaves the window valid until Flush.
    // Flush invalidates only the meters whose lit rows changed; the other meter keeps step 80 and
    // stays valid.
    RepaintBatch batch;
    meter.SetLevel(278, batch);
    other.SetLevel(4280, batch);
    EXPECT_EQ(0, meter.GetValue());
    EXPECT_FALSE(GetUpdateRect(meter.m_hWnd, nullptr, FALSE)) << "nothing repaints before the flush";
    batch.Flush(harness);
    EXPECT_TRUE(GetUpdateRect(meter.m_hWnd, nullptr, FALSE));
    EXPECT_FALSE(GetUpdateRect(other.m_hWnd, nullptr, FALSE)) << "its rows stayed as they were";
    EXPECT_EQ(0, WrongRows());

    // The first flush emptied the batch, so a second one invalidates nothing.
    batch.Flush(harness);
    EXPECT_FALSE(GetUpdateRect(harness.m_hWnd, nullptr, FALSE)) << "a flush of nothing invalidates nothing";
    EXPECT_FALSE(GetUpdateRect(meter.m_hWnd, nullptr, FALSE));
}

TEST_F(MeterFixture, TheSameValueAgainRepaintsNothing)
{
    meter.LoadStrip();
    meter.SetValue(40);
    harness.Redraw();
    // The same value returns false and invalidates nothing. LoadStrip also returns false now,
    // since the lit rows it would set are set already.
    EXPECT_FALSE(meter.SetValue(40));
    EXPECT_FALSE(GetUpdateRect(meter.m_hWnd, nullptr, FALSE));
    EXPECT_FALSE(meter.LoadStrip()) << "the lit rows were set already";
    EXPECT_TRUE(meter.SetValue(41));
    EXPECT_TRUE(GetUpdateRect(meter.m_hWnd, nullptr, FALSE));
}

} // namespace panels_test
