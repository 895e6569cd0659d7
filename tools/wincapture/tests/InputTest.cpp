// Mouse and keyboard input posted to a window of this thread, as the window's children receive it.
#include <gtest/gtest.h>

#include <vq/wincapture/Input.h>

#include "TestWindow.h"

namespace
{

using namespace vq::wincapture;
using wincapture_test::Received;
using wincapture_test::TestWindow;

// The received messages as (window, message, wParam, x, y), for comparing whole sequences.
struct Seen
{
    HWND window;
    UINT message;
    WPARAM wParam;
    int x;
    int y;
    bool operator==(const Seen&) const = default;
};

// Converts to signed client coordinates through Received's X and Y, so that negative positions
// compare correctly.
std::vector<Seen> Seen_(const std::vector<Received>& received)
{
    std::vector<Seen> seen;
    for (const Received& r : received)
        seen.push_back({r.window, r.message, r.wParam, r.X(), r.Y()});
    return seen;
}

// Googletest uses this to print a Seen when a comparison of sequences fails.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << "{" << seen.window << ", 0x" << std::hex << seen.message << std::dec << ", " << seen.wParam
         << ", " << seen.x << ", " << seen.y << "}";
}

class InputTest : public ::testing::Test
{
protected:
    // The first Take discards whatever arrived earlier. The input is then pumped through, and only
    // the messages it caused are returned.
    std::vector<Seen> After(const std::function<void()>& input)
    {
        window.Take();
        input();
        Pump();
        return Seen_(window.Take());
    }

    // A TestWindow whose client area is at screen (40, 820).
    TestWindow window{40, 820};
};

TEST_F(InputTest, AClickReachesTheChildUnderThePointInItsOwnCoordinates)
{
    const HWND child = window.DoubleClicks();
    // Parent (20, 25) lies inside the child at (10, 10), so the child receives (10, 15). The
    // button is flagged in wParam only while it is down.
    EXPECT_EQ(After([&] { Click(window.Handle(), 20, 25); }),
              (std::vector<Seen>{{child, WM_MOUSEMOVE, 0, 10, 15},
                                 {child, WM_LBUTTONDOWN, MK_LBUTTON, 10, 15},
                                 {child, WM_LBUTTONUP, 0, 10, 15}}));
    // Index 1 is the button-down, which follows the move.
    EXPECT_EQ(After([&] { Click(window.Handle(), 20, 25, Button::Right); })[1],
              (Seen{child, WM_RBUTTONDOWN, MK_RBUTTON, 10, 15}));
    // A disabled child and a static pass the click to the parent.
    const HWND parent = window.Handle();
    // Parent (20, 60) is over the disabled recorder at (10, 50)-(60, 80). Parent (80, 60) is over
    // the static.
    EXPECT_EQ(After([&] { Click(parent, 20, 60); })[1], (Seen{parent, WM_LBUTTONDOWN, MK_LBUTTON, 20, 60}));
    EXPECT_EQ(After([&] { Click(parent, 80, 60); })[1], (Seen{parent, WM_LBUTTONDOWN, MK_LBUTTON, 80, 60}));
    POINT local;
    // (75, 12) falls in the plain recorder at (70, 10), which gives the local point (5, 2).
    EXPECT_EQ(WindowAt(parent, 75, 12, &local), window.Clicks());
    EXPECT_EQ(local.x, 5);
    EXPECT_EQ(local.y, 2);
}

TEST_F(InputTest, ADoubleClickIsOneOnlyForAClassWithDoubleClicks)
{
    const HWND twice = window.DoubleClicks();
    // Parent (20, 20) is child point (10, 10). The class has CS_DBLCLKS, so the second press
    // arrives as WM_LBUTTONDBLCLK.
    EXPECT_EQ(After([&] { DoubleClick(window.Handle(), 20, 20); }),
              (std::vector<Seen>{{twice, WM_MOUSEMOVE, 0, 10, 10},
                                 {twice, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
                                 {twice, WM_LBUTTONUP, 0, 10, 10},
                                 {twice, WM_LBUTTONDBLCLK, MK_LBUTTON, 10, 10},
                                 {twice, WM_LBUTTONUP, 0, 10, 10}}));
    const HWND once = window.Clicks();
    // Without CS_DBLCLKS the second press arrives as a plain button-down.
    EXPECT_EQ(After([&] { DoubleClick(window.Handle(), 80, 20); }),
              (std::vector<Seen>{{once, WM_MOUSEMOVE, 0, 10, 10},
                                 {once, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
                                 {once, WM_LBUTTONUP, 0, 10, 10},
                                 {once, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
                                 {once, WM_LBUTTONUP, 0, 10, 10}}));
}

TEST_F(InputTest, ADragStaysWithTheWindowItBeganInAndAWheelCarriesScreenCoordinates)
{
    const HWND child = window.DoubleClicks();
    EXPECT_EQ(After([&] {
                  // In four steps from (20, 20) to (100, 30), each step moves by (20, 2.5). Child
                  // y 12.5 and 17.5 show as 12 and 17. The last step, at child x 90, lies outside
                  // the 50-wide child but still reaches it.
                  Drag(window.Handle(), {20, 20}, {100, 30}, 4);
              }),
              (std::vector<Seen>{{child, WM_MOUSEMOVE, 0, 10, 10},
                                 {child, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
                                 {child, WM_MOUSEMOVE, MK_LBUTTON, 30, 12},
                                 {child, WM_MOUSEMOVE, MK_LBUTTON, 50, 15},
                                 {child, WM_MOUSEMOVE, MK_LBUTTON, 70, 17},
                                 {child, WM_MOUSEMOVE, MK_LBUTTON, 90, 20},
                                 {child, WM_LBUTTONUP, 0, 90, 20}}));
    // WM_MOUSEWHEEL carries screen coordinates in lParam, so the expected point is the client
    // point converted to screen.
    POINT screen = {20, 20};
    ClientToScreen(window.Handle(), &screen);
    const auto wheel = After([&] { Wheel(window.Handle(), 20, 20, -WHEEL_DELTA); });
    // The child's default handling passes the wheel on to its parent.
    const Seen turned = {child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                         static_cast<int>(screen.x), static_cast<int>(screen.y)};
    Seen passed = turned;
    passed.window = window.Handle();
    EXPECT_EQ(wheel, (std::vector<Seen>{turned, passed}));
}

TEST_F(InputTest, TextAndKeysGoToTheFocusedEdit)
{
    // (150, 110) lies inside the edit control at (130, 100)-(230, 124), so the click gives it
    // focus.
    Click(window.Handle(), 150, 110);
    Pump();
    ASSERT_EQ(GetFocus(), window.Edit());
    TypeText(window.Handle(), L"12.5");
    Pump();
    // Backspace's character comes from the program's TranslateMessage, behind whatever is posted
    // already: the program runs it before the next input.
    PressKey(window.Handle(), VK_BACK);
    Pump();
    PressKey(window.Handle(), VK_HOME);
    TypeText(window.Handle(), L"-");
    Pump();
    wchar_t text[32] = {};
    GetWindowTextW(window.Edit(), text, 32);
    // "12.5" loses its 5 to backspace, and "-" is typed in front after Home, which gives "-12.".
    EXPECT_STREQ(text, L"-12.");
    // A condition that is already true succeeds even with a limit of 0; one that is never true
    // fails once 30 has passed.
    EXPECT_TRUE(WaitUntil([] { return true; }, 0));
    EXPECT_FALSE(WaitUntil([] { return false; }, 30));
}

} // namespace
