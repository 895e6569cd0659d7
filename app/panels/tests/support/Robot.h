#pragma once
// Synthetic user input through SendInput, played on a worker thread while the test's thread runs the
// message loop, so that modal loops (a popup list, a window move) started by the input go on
// receiving it. Points are in screen pixels.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace panels_test
{

class Robot
{
public:
    Robot& MoveTo(POINT point);
    Robot& Press();
    Robot& Release();
    Robot& Click(POINT point);
    Robot& DoubleClick(POINT point);
    // Press at from, move in steps to to, release there.
    Robot& Drag(POINT from, POINT to, int steps);
    Robot& Type(const std::wstring& text);
    Robot& Key(WORD virtualKey);
    // Runs an action on the worker thread at this point of the script (say, a check or a resize).
    Robot& Do(std::function<void()> action);
    Robot& Wait(DWORD milliseconds);

    // Plays the script and pumps messages until it ends and the input has been handled.
    void Play();

private:
    std::vector<std::function<void()>> steps;
};

// A client point of a window in screen pixels.
POINT ScreenPoint(HWND window, int x, int y);

} // namespace panels_test
