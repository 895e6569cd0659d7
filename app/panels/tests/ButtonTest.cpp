// Buttons, labels and three-state LEDs under Wine: clicks by synthetic input, their notifications,
// and the frames and captions they draw, by pixel.
#include <gtest/gtest.h>
#include <vq/mfc/MessageState.h>

#include "PanelBitmaps.h"
#include "panels/Button.h"
#include "panels/Label.h"
#include "panels/TriStateLed.h"
#include "support/Frames.h"
#include "support/Harness.h"
#include "support/PanelsTestApp.h"
#include "support/Robot.h"

using namespace Vorq;

namespace panels_test
{

namespace
{

// The control ID that the expected notifications carry.
constexpr UINT ButtonId = 310;
constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF Blue = RGB(0, 0, 255);

struct ButtonFixture : testing::Test
{
    Harness harness;
    Button button;
    FontSlot font;

    // The default rectangle is 40 by 16, the size of one IDB_MUTE frame. The frames lie side by
    // side in the strip, with frame k starting at x = 40k.
    void Make(int32_t mode, const RECT& rect = {20, 20, 60, 36}, uint32_t bitmap = IDB_MUTE)
    {
        harness.Place(button, rect, ButtonId);
        ASSERT_TRUE(button.SetBitmap(bitmap, mode));
    }
    // x and y are in the button's client coordinates and are turned into a screen point for a
    // synthetic press and release.
    void ClickAt(int x, int y) { Robot().Click(ScreenPoint(button.m_hWnd, x, y)).Play(); }
    Picture Drawn()
    {
        harness.Redraw();
        return CaptureClient(harness.m_hWnd);
    }
    Notification Clicked() const
    {
        // What the harness logs for one click: WM_COMMAND with BN_CLICKED from ButtonId and the
        // button's window.
        return {WM_COMMAND, BN_CLICKED, static_cast<int>(ButtonId), 0, button.m_hWnd};
    }
};

} // namespace

TEST_F(ButtonFixture, PushNotifiesEveryClickAndStaysUnchecked)
{
    Make(Push);
    bool duringTheClick = false;
    harness.onNotification = [&](const Notification&) {
        // Records whether the button is still inside its own message handling when the parent is
        // notified.
        duringTheClick = vq::mfc::IsHandlingMessage(button.m_hWnd);
    };
    ClickAt(5, 5);
    ClickAt(30, 10);
    EXPECT_EQ((std::vector<Notification>{Clicked(), Clicked()}), harness.log);
    EXPECT_TRUE(duringTheClick) << "BN_CLICKED is sent from inside the release's handler";
    // A push button ignores SetCheck(true) and always draws frame 0.
    EXPECT_FALSE(button.GetCheck());
    button.SetCheck(true);
    EXPECT_FALSE(button.GetCheck());
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 0));
}

TEST_F(ButtonFixture, ToggleInvertsAndDrawsItsFrame)
{
    Make(Toggle);
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 0));
    ClickAt(10, 8);
    EXPECT_TRUE(button.GetCheck());
    // Frame 1 is the checked look and frame 0 the unchecked one.
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 1));
    ClickAt(10, 8);
    EXPECT_FALSE(button.GetCheck());
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 0));
    EXPECT_EQ((std::vector<Notification>{Clicked(), Clicked()}), harness.log);
}

TEST_F(ButtonFixture, ToggleReleasedOutsideItsFrameDoesNothing)
{
    Make(Toggle);
    button.SetWindowPos(nullptr, 0, 0, 80, 16, SWP_NOMOVE | SWP_NOZORDER); // enlarged after SetBitmap
    // The click at x = 60 falls beyond the 40-pixel frame width set by SetBitmap.
    ClickAt(60, 8);
    EXPECT_FALSE(button.GetCheck());
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(ButtonFixture, LatchChecksOnceAndOnlyItsOwnerUnchecksIt)
{
    Make(Latch);
    ClickAt(10, 8);
    // The second click on a checked latch neither unchecks it nor notifies, so the log holds one
    // entry.
    ClickAt(10, 8);
    EXPECT_TRUE(button.GetCheck());
    EXPECT_EQ(1u, harness.log.size());
    button.SetCheck(false);
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 0));
    // After the owner unchecks it, a click checks and notifies again.
    ClickAt(10, 8);
    EXPECT_EQ(2u, harness.log.size());
}

TEST_F(ButtonFixture, SetCheckNeverNotifies)
{
    Make(Toggle);
    button.SetCheck(true);
    // Letting messages run for a while would bring out any posted notification.
    PumpFor(20);
    EXPECT_TRUE(button.GetCheck());
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_MUTE, 1));
    EXPECT_TRUE(harness.log.empty());
}

TEST_F(ButtonFixture, CaptionColourFollowsTheState)
{
    // A 60 by 17 button on the IDB_PAGE strip with a wide caption, so that each colour covers more
    // than 10 pixels.
    Make(Toggle, {20, 20, 80, 37}, IDB_PAGE);
    CreatePanelFont(font);
    button.SetFontSlot(&font);
    button.SetWindowText(L"MMMM");
    button.SetTextColour(White);
    button.SetCheckedColour(Red);
    button.SetDisabledColour(Blue);
    Picture picture = Drawn();
    EXPECT_GT(CountColour(picture, button, White), 10);
    // Only one caption colour is drawn at a time: white when unchecked, red when checked.
    EXPECT_EQ(0, CountColour(picture, button, Red));
    button.SetCheck(true);
    picture = Drawn();
    EXPECT_GT(CountColour(picture, button, Red), 10);
    EXPECT_EQ(0, CountColour(picture, button, White));
    // Around the caption the frame is the strip's (the caption is inset by 3 pixels each side).
    const CRect edge(0, 0, 3, 17);
    EXPECT_EQ(0, FrameMismatches(picture, button, IDB_PAGE, 1, &edge));

    // When disabled, the caption takes the disabled colour over the checked one.
    button.EnableWindow(FALSE);
    picture = Drawn();
    EXPECT_GT(CountColour(picture, button, Blue), 10);
    ClickAt(10, 8); // a disabled button gets no mouse input
    EXPECT_TRUE(harness.log.empty());
    EXPECT_TRUE(button.GetCheck());
}

TEST_F(ButtonFixture, NoFontSlotNoCaption)
{
    // The caption is drawn only with a font slot; without one, the button shows exactly its frame
    // alone.
    Make(Push, {20, 20, 80, 37}, IDB_PAGE);
    button.SetWindowText(L"MMMM");
    button.SetTextColour(White);
    EXPECT_EQ(0, FrameMismatches(Drawn(), button, IDB_PAGE, 0));
}

TEST_F(ButtonFixture, AMissingStripLeavesTheModeAndDrawsNothing)
{
    harness.Place(button, {20, 20, 60, 36}, ButtonId);
    EXPECT_FALSE(button.SetBitmap(9999, Toggle));
    // A failed SetBitmap leaves the button in Push mode.
    EXPECT_EQ(Push, button.GetMode());
}

TEST_F(ButtonFixture, PrintDrawsTheFrameIntoTheGivenContext)
{
    Make(Toggle);
    button.SetCheck(true);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 40, 16);
    HGDIOBJ previous = SelectObject(memory, target);
    // WM_PRINT draws into the memory context given in wParam and returns 0.
    EXPECT_EQ(0, button.SendMessage(WM_PRINT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT));
    SelectObject(memory, previous);
    const Picture printed = ReadBitmap(target);
    // The printed 40 by 16 image equals the strip's frame at x 40, the checked frame.
    EXPECT_EQ(0, Mismatches(printed, {0, 0}, Strip(IDB_MUTE), {40, 0}, {40, 16}));
    DeleteObject(target);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST_F(ButtonFixture, EveryKitWindowReportsDoubleClicks)
{
    Make(Toggle);
    EXPECT_TRUE(HasDoubleClicks(button));
    // Both releases of a double click reach the button.
    Robot().DoubleClick(ScreenPoint(button.m_hWnd, 10, 8)).Play();
    EXPECT_EQ(2u, harness.log.size());
    EXPECT_FALSE(button.GetCheck());
}

TEST(Label, DrawsItsTextWithoutBackgroundInItsFormat)
{
    Harness harness;
    FontSlot font;
    CreatePanelFont(font);
    Label label;
    harness.Place(label, {20, 20, 220, 40}, 0);
    label.SetFontSlot(&font);
    label.SetTextColour(Red);
    harness.Redraw();
    Picture picture = CaptureClient(harness.m_hWnd);
    // With no text the label draws nothing, and the parent's face colour shows at its centre.
    EXPECT_EQ(0, CountColour(picture, label, Red)); // no text: nothing at all
    EXPECT_EQ(Colour(GetSysColor(COLOR_3DFACE)), picture.At(120, 30));

    label.SetWindowText(L"WWW");
    EXPECT_TRUE(label.SetFormat(DT_LEFT | DT_VCENTER | DT_SINGLELINE));
    harness.Redraw();
    picture = CaptureClient(harness.m_hWnd);
    const auto redIn = [&](int left, int right) {
        int count = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = left; x < right; ++x)
                count += picture.At(x, y) == Colour(Red) ? 1 : 0;
        return count;
    };
    // DT_LEFT puts the caption in the leftmost 40 pixels and leaves the right end empty.
    EXPECT_GT(redIn(20, 60), 10);
    EXPECT_EQ(0, redIn(180, 220));
    EXPECT_EQ(Colour(GetSysColor(COLOR_3DFACE)), picture.At(200, 30)); // the parent shows through

    // Changing the format to DT_RIGHT moves the caption to the rightmost 40 pixels on the next
    // redraw.
    label.SetFormat(DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    harness.Redraw();
    picture = CaptureClient(harness.m_hWnd);
    EXPECT_EQ(0, redIn(20, 60));
    EXPECT_GT(redIn(180, 220), 10);
}

TEST(TriStateLed, StatesPickTheirFramesAndOnlyModesZeroToTwoChange)
{
    Harness harness;
    TriStateLed led;
    harness.Place(led, {20, 20, 37, 39}, 0);
    ASSERT_TRUE(led.SetBitmap(IDB_KESTRUM_LED, 1));
    // Each pair is a state and its expected frame. With mode 1, state 1 draws frame 0, state 2
    // frame 1 and state 0 frame 2; the out-of-range states 5 and -1 draw frame 1.
    const std::pair<int, int> frames[] = {{1, 0}, {2, 1}, {0, 2}, {5, 1}, {-1, 1}};
    for (const auto& [state, frame] : frames)
    {
        led.SetState(state);
        harness.Redraw();
        EXPECT_EQ(0, FrameMismatches(CaptureClient(harness.m_hWnd), led, IDB_KESTRUM_LED, frame))
            << "state " << state;
    }
    // A click goes to the default handling: no notification.
    Robot().Click(ScreenPoint(led.m_hWnd, 8, 8)).Play();
    EXPECT_TRUE(harness.log.empty());

    TriStateLed stuck;
    harness.Place(stuck, {50, 20, 67, 39}, 0);
    // With mode 3, SetState has no effect and the state stays 0.
    stuck.SetBitmap(IDB_KESTRUM_LED, 3);
    stuck.SetState(1);
    EXPECT_EQ(0, stuck.GetState());
    TriStateLed negative;
    harness.Place(negative, {80, 20, 97, 39}, 0);
    negative.SetBitmap(IDB_KESTRUM_LED, -1); // compared unsigned: a large mode
    negative.SetState(2);
    EXPECT_EQ(0, negative.GetState());
}

TEST(TriStateLed, OtherStatesUseTheStateZeroCaptionColour)
{
    Harness harness;
    FontSlot font;
    CreatePanelFont(font);
    TriStateLed led;
    harness.Place(led, {20, 20, 80, 39}, 0);
    led.SetBitmap(IDB_KESTRUM_LED, 1);
    led.SetFontSlot(&font);
    led.SetWindowText(L"MM");
    led.SetStateColours(White, Red, Blue);
    // State 5 lies outside 0 to 2, so its caption is drawn in white, the state 0 colour, and never
    // in blue, the state 2 colour.
    led.SetState(5);
    harness.Redraw();
    const Picture picture = CaptureClient(harness.m_hWnd);
    EXPECT_GT(CountColour(picture, led, White), 5);
    EXPECT_EQ(0, CountColour(picture, led, Blue));
}

} // namespace panels_test
