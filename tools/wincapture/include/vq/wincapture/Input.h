#pragma once
// A user's mouse and keyboard, as messages posted to the exact window meant. The tests of a run share one
// virtual display and one Wine desktop: SendInput there goes to the window under the one shared cursor,
// or to the one foreground window, either of which a parallel test may own at that moment; posted
// messages reach the window meant, in order, through the program's own message loop (so
// PreTranslateMessage, dialog navigation and TranslateMessage see them as they see real input). What the
// system adds to real input is done here: the window under a point is found as Windows finds it (the
// deepest visible, enabled child, passing over HTTRANSPARENT ones), a second click becomes
// WM_LBUTTONDBLCLK only for a window class with CS_DBLCLKS, a drag sends every move to the window that
// the press went to (as mouse capture does) with the button in wParam, the wheel carries screen
// coordinates, and key messages carry their scan codes. Modifier keys are not simulated: GetKeyState in
// the program does not see posted keys.
//
// Coordinates are client coordinates of `window`; the calls return once the messages are posted. A test
// whose window lives on its own thread then runs that thread's messages (Pump); for another process it
// waits for what the input causes (WaitUntil).
#include <windows.h>

#include <functional>
#include <string>

namespace vq::wincapture
{

enum class Button
{
    Left,
    Right,
    Middle,
};

// The window that a click at client point (x, y) of `window` reaches, and the point in its client
// coordinates.
HWND WindowAt(HWND window, int x, int y, POINT* local = nullptr);

void MouseMove(HWND window, int x, int y);
void Click(HWND window, int x, int y, Button button = Button::Left);
void DoubleClick(HWND window, int x, int y, Button button = Button::Left);
// Press at `from`, `steps` moves on the straight line to `to` (the last one at `to`), release there.
void Drag(HWND window, POINT from, POINT to, int steps = 8, Button button = Button::Left);
// `delta` in wheel units: WHEEL_DELTA (120) is one notch away from the user.
void Wheel(HWND window, int x, int y, int delta);

// Characters (WM_CHAR) to the window that has the keyboard focus on `window`'s thread (`window` itself
// when none has).
void TypeText(HWND window, const std::wstring& text);
// A key pressed and released (WM_KEYDOWN, WM_KEYUP) to the same window; the program's TranslateMessage
// adds the WM_CHAR of keys that have one (Return, Tab, Escape, Backspace). That character joins the end
// of the program's queue, behind any input posted after the key: let the program run its messages (Pump,
// WaitUntil) before posting more input after such a key.
void PressKey(HWND window, WORD virtualKey);

// Runs this thread's messages (with TranslateMessage) for at least `milliseconds`, at least once.
void Pump(DWORD milliseconds = 0);
// Polls `condition` every 10 ms (running this thread's messages in between) until it holds or
// `timeoutMs` passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

} // namespace vq::wincapture
