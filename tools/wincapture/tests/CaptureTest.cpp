// Captures of real windows: one of this thread with known colours, and one of another process
// (wincapture_painted_window), found by title and class, covered, uncovered and clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <vq/wincapture/Capture.h>
#include <vq/wincapture/Input.h>

#include "TestWindow.h"

namespace
{

using namespace vq::wincapture;
using wincapture_test::TestWindow;

// Packed 0xRRGGBB values of the colours the painted-window process fills, for example RGB(0xC8,
// 0x0A, 0x14) for the left half.
constexpr Rgb Red = 0xC80A14;
constexpr Rgb Blue = 0x1020F0;
constexpr Rgb Yellow = 0xF0D020;
constexpr Rgb Green = 0x00FF00;

TEST(CaptureTest, TheClientAreaOfAWindowOfThisProcessPixelForPixel)
{
    // Its client area is 240 × 160 at screen (40, 620).
    TestWindow window(40, 620);
    std::string error;
    const Image image = CaptureWindow(window.Handle(), Area::Client, &error);
    ASSERT_FALSE(image.Empty()) << error;
    EXPECT_EQ(image.Width(), 240);
    EXPECT_EQ(image.Height(), 160);
    // This region is the part of the Left colour below the children: the lowest of them, the
    // disabled recorder, ends at y 80.
    EXPECT_EQ(CheckRegion(image, {0, 90, 120, 160}, FromColorref(TestWindow::Left)), "");
    // This region is right of x 120 and above the edit control, which starts at y 100.
    EXPECT_EQ(CheckRegion(image, {120, 0, 240, 95}, FromColorref(TestWindow::Right)), "");
    // These are exactly the rectangles of the two recorder children.
    EXPECT_EQ(CheckRegion(image, {10, 10, 60, 40}, FromColorref(TestWindow::Double)), "");
    EXPECT_EQ(CheckRegion(image, {70, 10, 110, 40}, FromColorref(TestWindow::Plain)), "");
    EXPECT_EQ(CheckRegion(image, {9, 9, 61, 41}, FromColorref(TestWindow::Double)),
              "164 of 1664 pixels of (9, 9)-(61, 41) differ from 0x30c030; the first, (9, 9), is 0x204080");
    // Another window of this process over it changes nothing: the capture reads the window's own
    // surface.
    TestWindow cover(60, 640);
    EXPECT_EQ(CompareImages(CaptureWindow(window.Handle()), image), "");
}

TEST(CaptureTest, WhatTheWindowHasNotRepaintedShowsAsItIs)
{
    TestWindow window(320, 620);
    // This only changes the colour map, so the child keeps its old pixels until something makes it
    // repaint.
    window.RecolourDouble(RGB(0, 0, 0xFF));
    EXPECT_EQ(
        CheckRegion(CaptureWindow(window.DoubleClicks()), {0, 0, 50, 30}, FromColorref(TestWindow::Double)),
        "");
    // Once the child has been invalidated, the next capture is expected to show the new colour,
    // RGB(0, 0, 0xFF) = 0x0000FF.
    InvalidateRect(window.DoubleClicks(), nullptr, FALSE);
    EXPECT_EQ(CheckRegion(CaptureWindow(window.DoubleClicks()), {0, 0, 50, 30}, 0x0000FF), "");
}

TEST(CaptureTest, TheWholeWindowHoldsItsFrameAroundTheClientArea)
{
    // WS_BORDER adds one pixel on each side, so the whole window is 242 × 162 around the 240 × 160
    // client area.
    TestWindow window(600, 620, true);
    const Image client = CaptureWindow(window.Handle(), Area::Client);
    std::string error;
    const Image whole = CaptureWindow(window.Handle(), Area::Window, &error);
    ASSERT_FALSE(whole.Empty()) << error;
    EXPECT_EQ(whole.Width(), 242);
    EXPECT_EQ(whole.Height(), 162);
    // Dropping the one-pixel border leaves exactly the client capture.
    EXPECT_EQ(CompareImages(whole.Crop({1, 1, 241, 161}), client), "");
}

TEST(CaptureTest, NoWindowNoImage)
{
    std::string error;
    // A null handle gives an empty image together with the error text.
    EXPECT_TRUE(CaptureWindow(nullptr, Area::Client, &error).Empty());
    EXPECT_EQ(error, "no such window");
}

// Each test starts its own painted-window process at (900, 560), looks up its window by title
// within that process, and closes it afterwards.
class OtherProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Kept in a mutable wstring because CreateProcessW may write to the command-line buffer.
        std::wstring command = L"wincapture_painted_window.exe 900 560";
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        window = FindTopLevelWindow(L"wincapture painted window", L"", process.dwProcessId, 10000);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // WM_CLOSE lets the child destroy its window and leave its message loop.
        if (window != nullptr)
            PostMessageW(window, WM_CLOSE, 0, 0);
        if (process.hProcess != nullptr)
        {
            // Waits up to 10 seconds for the child to exit and kills it otherwise, so that no
            // stray window is left for the next test.
            if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(process.hProcess, 1);
            // CreateProcessW returned a handle to the thread as well as the process, and both are
            // closed.
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }

    // Records a failure but still returns the empty image, so that the test can go on to its other
    // checks.
    Image Capture(Area area = Area::Client)
    {
        std::string error;
        Image image = CaptureWindow(window, area, &error);
        EXPECT_FALSE(image.Empty()) << error;
        return image;
    }

    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

TEST_F(OtherProcessTest, FoundByTitleOrClassAndCapturedFromTheScreen)
{
    // With a process id of 0 the class alone finds the same window. With this process's id nothing
    // is found, because the window belongs to the child process.
    EXPECT_EQ(FindTopLevelWindow(L"", L"VqPaintedWindow", 0, 1000), window);
    EXPECT_EQ(FindTopLevelWindow(L"wincapture painted window", L"VqPaintedWindow", GetCurrentProcessId()),
              nullptr);
    const std::vector<HWND> windows = TopLevelWindows(process.dwProcessId);
    EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end());
    const Image image = Capture();
    ASSERT_EQ(image.Width(), 200);
    ASSERT_EQ(image.Height(), 120);
    // The green 10 × 10 square sits in the top-left corner, which is why the red region starts at
    // x 10.
    EXPECT_EQ(CheckRegion(image, {0, 0, 10, 10}, Green), "");
    EXPECT_EQ(CheckRegion(image, {10, 0, 100, 120}, Red), "");
    EXPECT_EQ(CheckRegion(image, {100, 0, 200, 120}, Blue), "");
    const Image whole = Capture(Area::Window);
    RECT frame;
    GetWindowRect(window, &frame);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(whole.Width(), frame.right - frame.left);
    // The client area's offset inside the frame is its screen corner minus the frame's, and it is
    // 200 × 120 in size.
    const RECT inside = {corner.x - frame.left, corner.y - frame.top, corner.x - frame.left + 200,
                         corner.y - frame.top + 120};
    EXPECT_EQ(CompareImages(whole.Crop(inside), image), "");
}

TEST_F(OtherProcessTest, AWindowOfAThirdProcessInFrontFailsTheCaptureWithItsName)
{
    WNDCLASSW coverClass = {};
    coverClass.lpfnWndProc = DefWindowProcW;
    coverClass.hInstance = GetModuleHandleW(nullptr);
    coverClass.lpszClassName = L"VqCover";
    RegisterClassW(&coverClass);
    // A topmost popup of this process at (950, 600) overlaps the client area of the window placed
    // at (900, 560).
    const HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"VqCover", L"cover", WS_POPUP | WS_VISIBLE, 950, 600,
                                       50, 50, nullptr, nullptr, coverClass.hInstance, nullptr);
    std::string error;
    EXPECT_TRUE(CaptureWindow(window, Area::Client, &error).Empty());
    // The error names the covering window's title, its class and its process, which here is the
    // test process itself.
    EXPECT_EQ(error, "the window is covered by the window \"cover\" (VqCover) of process " +
                         std::to_string(GetCurrentProcessId()));
    DestroyWindow(cover);
    // With the cover gone, the same capture succeeds again.
    EXPECT_EQ(CheckRegion(Capture(), {100, 0, 200, 120}, Blue), "");

    // Moving the window to x −50 pushes part of it off screen; the size, z-order and activation
    // stay as they were.
    SetWindowPos(window, nullptr, -50, 560, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(CaptureWindow(window, Area::Client, &error).Empty());
    EXPECT_EQ(error.rfind("the area (", 0), 0u) << error;
    // The expected message names a 1280 × 1024 screen.
    EXPECT_NE(error.find("lies partly off the screen (0, 0)-(1280, 1024)"), std::string::npos) << error;
}

TEST_F(OtherProcessTest, AClickPostedToTheOtherProcessShowsInItsNextPicture)
{
    // The point (150, 60) lies in the right half, where the child's button-up handler sets the
    // clicked state.
    Click(window, 150, 60);
    // The child repaints on its own schedule, so the test polls capture after capture until the
    // yellow appears.
    EXPECT_TRUE(WaitUntil([&] { return CheckRegion(Capture(), {100, 0, 200, 120}, Yellow).empty(); }));
    EXPECT_EQ(CheckRegion(Capture(), {10, 0, 100, 120}, Red), "");
}

} // namespace
