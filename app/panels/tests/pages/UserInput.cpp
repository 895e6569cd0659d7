/*
 * Simulates user input on page controls, then pumps messages so their effects run on this thread
 * before the caller checks anything. Clicks and drags go straight to a control's window. Choosing
 * a combo item needs a helper thread because the popup list runs its own modal loop inside the
 * click. Typing waits for the display to enter edit mode before the keystrokes and to leave it
 * after Enter.
 */
#include "UserInput.h"

#include <atomic>
#include <thread>

#include <vq/wincapture/Input.h>

#include "PanelsTestApp.h"

namespace
{

constexpr int ListItemHeight = 16;

// The open popup list: the one visible dialog window of this process.
HWND FindList()
{
    HWND found = nullptr;
    // Returning FALSE stops the enumeration at the first match; found stays null when no window
    // qualifies.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) && wcscmp(name, L"#32770") == 0)
            {
                *reinterpret_cast<HWND*>(parameter) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

void ClickControl(CWnd& control)
{
    CRect client;
    control.GetClientRect(&client);
    // A client area of 80 by 20 is clicked at (40, 10).
    ClickControl(control, client.Width() / 2, client.Height() / 2);
}

void ClickControl(CWnd& control, int x, int y)
{
    vq::wincapture::Click(control.GetSafeHwnd(), x, y);
    // Lets the messages the click caused run before the caller checks the control.
    PumpFor(30);
}

// The list runs modally inside the face's click, so a second thread waits for it to open and clicks
// the item while this thread is in the list's loop.
void ChooseItem(Vorq::Combo& combo, int index)
{
    // Atomic because the helper thread writes it while this thread reads it in PumpUntil's
    // predicate.
    std::atomic<bool> clicked = false;
    std::thread chooser([&] {
        HWND list = nullptr;
        // Up to 300 tries with a 10 ms sleep between misses. clicked is set even when the list
        // never appears, so the wait below can still end.
        for (int tries = 0; tries < 300 && list == nullptr; ++tries)
        {
            list = FindList();
            if (list == nullptr)
                Sleep(10);
        }
        if (list != nullptr)
            vq::wincapture::Click(list, 10, index * ListItemHeight + ListItemHeight / 2);
        clicked = true;
    });
    CRect client;
    combo.GetClientRect(&client);
    vq::wincapture::Click(combo.GetSafeHwnd(), client.Width() / 2, client.Height() / 2);
    // Waits until the helper is done and the list has closed, within a bound so a list that stays
    // open cannot hang the test.
    PumpUntil([&] { return clicked.load() && FindList() == nullptr; }, 5000);
    // The thread captures locals by reference, so it must finish before they go out of scope.
    chooser.join();
    PumpFor(30);
}

void TypeInto(Vorq::NumberDisplay& display, const std::wstring& text)
{
    ClickControl(display);
    // Typing before the edit field opens would send the keys to a display that is not editing.
    PumpUntil([&] { return display.IsEditing(); });
    vq::wincapture::TypeText(display.GetSafeHwnd(), text);
    PumpFor(20);
    vq::wincapture::PressKey(display.GetSafeHwnd(), VK_RETURN);
    // Enter ends the edit; waiting until IsEditing turns false means the value has been taken
    // before the function returns.
    PumpUntil([&] { return !display.IsEditing(); });
    PumpFor(30);
}

void DragControl(CWnd& control, POINT from, POINT to, int steps)
{
    vq::wincapture::Drag(control.GetSafeHwnd(), from, to, steps);
    PumpFor(30);
}
