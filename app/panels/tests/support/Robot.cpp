/*
 * Builds a script of input steps as closures; each call appends steps and returns the Robot for
 * chaining. Play runs the steps in order on a worker thread with StepPause after each, while the
 * calling thread pumps through PumpUntil. Moves are sent in absolute normalised coordinates, but
 * presses and releases act wherever the pointer stands, so a Press depends on an earlier MoveTo.
 * After the worker ends, Play pumps a little longer and then empties the script so the Robot can
 * be reused.
 */
#include "Robot.h"

#include <atomic>
#include <thread>

#include "PanelsTestApp.h"

namespace panels_test
{

namespace
{

// Time between two inputs, so that each is handled before the next.
constexpr DWORD StepPause = 25;

void SendMouse(DWORD flags, LONG x = 0, LONG y = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

void SendKey(WORD virtualKey, WCHAR unicode, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    // With KEYEVENTF_UNICODE the character travels in wScan and wVk is 0.
    input.ki.wScan = unicode;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// Absolute mouse coordinates run 0 .. 65535 over the primary screen; rounded up, so that the
// system's conversion back (truncating or rounding) lands on the pixel itself.
LONG Normalised(LONG pixel, int extent)
{
    // The 64-bit product cannot overflow. For example, pixel 960 on a 1920-wide screen gives
    // (62914560 + 1919) / 1920 = 32768.
    return static_cast<LONG>((pixel * 65536LL + extent - 1) / extent);
}

} // namespace

Robot& Robot::MoveTo(POINT point)
{
    steps.emplace_back([point] {
        SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalised(point.x, GetSystemMetrics(SM_CXSCREEN)),
                  Normalised(point.y, GetSystemMetrics(SM_CYSCREEN)));
    });
    return *this;
}

Robot& Robot::Press()
{
    steps.emplace_back([] { SendMouse(MOUSEEVENTF_LEFTDOWN); });
    return *this;
}

Robot& Robot::Release()
{
    steps.emplace_back([] { SendMouse(MOUSEEVENTF_LEFTUP); });
    return *this;
}

Robot& Robot::Click(POINT point)
{
    return MoveTo(point).Press().Release();
}

Robot& Robot::DoubleClick(POINT point)
{
    // Two press-and-release pairs with StepPause between steps; they count as a double click only
    // for a class with CS_DBLCLKS, within the system's double-click time.
    return MoveTo(point).Press().Release().Press().Release();
}

Robot& Robot::Drag(POINT from, POINT to, int count)
{
    MoveTo(from).Press();
    for (int i = 1; i <= count; ++i)
    {
        // Integer steps with the last one exactly on to; for example, 0 to 10 in 3 steps moves to
        // 3, 6 and 10.
        MoveTo({from.x + (to.x - from.x) * i / count, from.y + (to.y - from.y) * i / count});
    }
    return Release();
}

Robot& Robot::Type(const std::wstring& text)
{
    for (wchar_t ch : text)
    {
        steps.emplace_back([ch] {
            SendKey(0, ch, KEYEVENTF_UNICODE);
            SendKey(0, ch, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
        });
    }
    return *this;
}

Robot& Robot::Key(WORD virtualKey)
{
    steps.emplace_back([virtualKey] {
        SendKey(virtualKey, 0, 0);
        SendKey(virtualKey, 0, KEYEVENTF_KEYUP);
    });
    return *this;
}

Robot& Robot::Do(std::function<void()> action)
{
    steps.push_back(std::move(action));
    return *this;
}

Robot& Robot::Wait(DWORD milliseconds)
{
    steps.emplace_back([milliseconds] { Sleep(milliseconds); });
    return *this;
}

void Robot::Play()
{
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (const auto& step : steps)
        {
            step();
            Sleep(StepPause);
        }
        done = true;
    });
    // The pump lets windows handle each input while it is still being sent; the 20 s cap only
    // stops the pumping, since join still waits for the script to end.
    PumpUntil([&] { return done.load(); }, 20000);
    player.join();
    // The last inputs are handled in this extra pumping before Play returns.
    PumpFor(StepPause * 2);
    steps.clear();
}

POINT ScreenPoint(HWND window, int x, int y)
{
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

} // namespace panels_test
