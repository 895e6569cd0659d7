/*
 * Simulates mouse and keyboard input by posting messages to the exact window that should receive
 * them. A client point of the given window is turned into screen coordinates. TargetAt then
 * descends to the deepest visible, enabled, non-transparent child containing that point, and the
 * point is converted back into that target's client coordinates for lParam. MessagesOf maps each
 * button to its down, up and double-click messages and its MK_ flag. Key input goes to the focused
 * window on the window's thread, with lParam built by KeyData. Pump and WaitUntil run the calling
 * thread's queue, so input posted to this thread's windows gets handled.
 */
#include <vq/wincapture/Input.h>

namespace vq::wincapture
{
namespace
{
constexpr UINT AnswerTimeoutMs = 2000;

// `held` is the MK_ flag placed in wParam while the button is down.
struct ButtonMessages
{
    UINT down;
    UINT up;
    UINT doubleClick;
    WPARAM held;
};

ButtonMessages MessagesOf(Button button)
{
    switch (button)
    {
    case Button::Right:
        return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON};
    case Button::Middle:
        return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MK_MBUTTON};
    default:
        return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MK_LBUTTON};
    }
}

POINT ToScreen(HWND window, int x, int y)
{
    POINT point = {x, y};
    ClientToScreen(window, &point);
    return point;
}

// Casting through SHORT to WORD keeps a negative coordinate as its 16-bit two's complement: x = -3
// becomes 0xFFFD, which GET_X_LPARAM turns back into -3.
LPARAM ClientPoint(HWND target, POINT screen)
{
    ScreenToClient(target, &screen);
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(screen.x)),
                      static_cast<WORD>(static_cast<SHORT>(screen.y)));
}

bool TransparentAt(HWND window, POINT screen)
{
    // The result starts as HTCLIENT, so the child is treated as opaque unless its answer is
    // HTTRANSPARENT.
    DWORD_PTR hit = HTCLIENT;
    SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y), SMTO_ABORTIFHUNG,
                        AnswerTimeoutMs, &hit);
    return static_cast<LRESULT>(hit) == HTTRANSPARENT;
}

// The child of `parent` that takes input at `screen`: the first one in Z order that is visible and
// enabled, contains the point and does not pass it on as transparent.
HWND ChildAt(HWND parent, POINT screen)
{
    // GW_CHILD returns the topmost child and GW_HWNDNEXT goes down the Z order, so the topmost
    // qualifying child wins.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        RECT rect;
        if (!IsWindowVisible(child) || !IsWindowEnabled(child) || !GetWindowRect(child, &rect) ||
            !PtInRect(&rect, screen) || TransparentAt(child, screen))
            continue;
        return child;
    }
    return nullptr;
}

// Descends one level at a time until no child qualifies; returns `window` itself when none of its
// children takes the point.
HWND TargetAt(HWND window, POINT screen)
{
    HWND target = window;
    while (HWND child = ChildAt(target, screen))
        target = child;
    return target;
}

void Post(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessageW(target, message, wParam, lParam);
}

HWND FocusOf(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus != nullptr)
        return info.hwndFocus;
    return window;
}

// lParam holds a repeat count of 1 in bits 0-15, the scan code in bits 16-23 and the extended flag
// in bit 24; a release also sets bits 30 and 31 (previous state down, transition up).
LPARAM KeyData(WORD virtualKey, bool release)
{
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    bool extended = false;
    switch (virtualKey)
    {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
    case VK_DELETE:
        extended = true;
        break;
    default:
        break;
    }
    LPARAM data = 1 | static_cast<LPARAM>(scan & 0xFF) << 16 | (extended ? 1 << 24 : 0);
    if (release)
        data |= static_cast<LPARAM>(3) << 30;
    return data;
}
} // namespace

HWND WindowAt(HWND window, int x, int y, POINT* local)
{
    const POINT screen = ToScreen(window, x, y);
    const HWND target = TargetAt(window, screen);
    if (local != nullptr)
    {
        *local = screen;
        ScreenToClient(target, local);
    }
    return target;
}

void MouseMove(HWND window, int x, int y)
{
    const POINT screen = ToScreen(window, x, y);
    const HWND target = TargetAt(window, screen);
    Post(target, WM_MOUSEMOVE, 0, ClientPoint(target, screen));
}

void Click(HWND window, int x, int y, Button button)
{
    const ButtonMessages messages = MessagesOf(button);
    const POINT screen = ToScreen(window, x, y);
    const HWND target = TargetAt(window, screen);
    const LPARAM point = ClientPoint(target, screen);
    // A move comes first so the target sees the cursor at the point before the press, as with real
    // input.
    Post(target, WM_MOUSEMOVE, 0, point);
    Post(target, messages.down, messages.held, point);
    Post(target, messages.up, 0, point);
}

void DoubleClick(HWND window, int x, int y, Button button)
{
    const ButtonMessages messages = MessagesOf(button);
    const POINT screen = ToScreen(window, x, y);
    const HWND target = TargetAt(window, screen);
    const LPARAM point = ClientPoint(target, screen);
    // The class style of the target is checked, because the system makes WM_xBUTTONDBLCLK only for
    // classes with CS_DBLCLKS; otherwise the second press is an ordinary down message.
    const bool doubleClicks = (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    Post(target, WM_MOUSEMOVE, 0, point);
    Post(target, messages.down, messages.held, point);
    Post(target, messages.up, 0, point);
    Post(target, doubleClicks ? messages.doubleClick : messages.down, messages.held, point);
    Post(target, messages.up, 0, point);
}

void Drag(HWND window, POINT from, POINT to, int steps, Button button)
{
    const ButtonMessages messages = MessagesOf(button);
    const POINT start = ToScreen(window, from.x, from.y);
    const HWND target = TargetAt(window, start);
    Post(target, WM_MOUSEMOVE, 0, ClientPoint(target, start));
    Post(target, messages.down, messages.held, ClientPoint(target, start));
    // Clamping avoids division by zero; integer division gives from (0, 0) to (10, 5) in 4 steps
    // the points (2, 1), (5, 2), (7, 3) and (10, 5).
    if (steps < 1)
        steps = 1;
    for (int step = 1; step <= steps; ++step)
    {
        const POINT screen = ToScreen(window, from.x + (to.x - from.x) * step / steps,
                                      from.y + (to.y - from.y) * step / steps);
        // Every move and the release go to the press target even after the pointer has left it, in
        // its client coordinates, which may lie outside its client area.
        Post(target, WM_MOUSEMOVE, messages.held, ClientPoint(target, screen));
    }
    Post(target, messages.up, 0, ClientPoint(target, ToScreen(window, to.x, to.y)));
}

void Wheel(HWND window, int x, int y, int delta)
{
    const POINT screen = ToScreen(window, x, y);
    // The delta sits in the high word of wParam, and lParam holds screen coordinates, unlike the
    // other mouse messages.
    Post(TargetAt(window, screen), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(delta))),
         MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(screen.x)),
                    static_cast<WORD>(static_cast<SHORT>(screen.y))));
}

void TypeText(HWND window, const std::wstring& text)
{
    const HWND focus = FocusOf(window);
    for (wchar_t c : text)
        Post(focus, WM_CHAR, c, 1);
}

void PressKey(HWND window, WORD virtualKey)
{
    const HWND focus = FocusOf(window);
    Post(focus, WM_KEYDOWN, virtualKey, KeyData(virtualKey, false));
    Post(focus, WM_KEYUP, virtualKey, KeyData(virtualKey, true));
}

void Pump(DWORD milliseconds)
{
    // The end time is fixed before the loop; with 0 ms the do-while drains the queue once and does
    // not sleep.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    do
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (milliseconds > 0)
            Sleep(5);
    } while (GetTickCount64() < end);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    // The condition is checked after each pump, so a timeout of 0 still gives one check; the last
    // check can fall up to about 10 ms past the deadline.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        Pump();
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(10);
    }
}

} // namespace vq::wincapture
