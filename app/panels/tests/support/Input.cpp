/*
 * Drives the panels' controls with vq::wincapture input and waits for its effects with Settle.
 * TypeInto and ChooseItem build on ClickOn. ChooseItem reaches AnswerDialogs through AnswerDialog.
 * AnswerDialogs starts a thread timer before running the action, so the timer fires inside
 * whatever modal loop the action enters and looks for the matching dialog there. A static pointer
 * carries the current Driver into the capture-less timer and enumeration callbacks, so only one
 * AnswerDialogs call can be active at a time.
 */
#include "Input.h"

#include <gtest/gtest.h>

#include <vq/wincapture/Input.h>

namespace panels_test
{

namespace
{

// How often a waiting modal loop is searched for its dialog.
constexpr UINT DialogPollMs = 5;

// The event-driven end of a wait: what remains queued has run.
bool Idle()
{
    MSG message;
    // QS_POSTMESSAGE alone in the high word, with PM_QS_INPUT, looks only at posted messages and
    // input, so pending timers and paints do not keep the wait going.
    return !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_INPUT | (QS_POSTMESSAGE << 16));
}

} // namespace

void Settle()
{
    // Bounded, so that a window that keeps posting to itself fails the case rather than hanging it.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    // Pumps at least once, even when nothing is queued.
    do
        vq::wincapture::Pump(0);
    while (!Idle() && GetTickCount64() < deadline);
}

void ClickAt(CWnd& window, int x, int y)
{
    vq::wincapture::Click(window.GetSafeHwnd(), x, y);
    Settle();
}

void ClickOn(CWnd& window)
{
    CRect client;
    window.GetClientRect(&client);
    // For example, a client area of 80 by 20 is clicked at (40, 10).
    ClickAt(window, client.Width() / 2, client.Height() / 2);
}

void DragOn(CWnd& window, POINT from, POINT to, int steps)
{
    vq::wincapture::Drag(window.GetSafeHwnd(), from, to, steps);
    Settle();
}

void TypeInto(Vorq::NumberDisplay& display, const std::wstring& text)
{
    ClickOn(display);
    // EXPECT rather than ASSERT, so the case goes on and reports the typing steps too.
    EXPECT_TRUE(vq::wincapture::WaitUntil([&] { return display.IsEditing(); }, 3000)) << "no edit field";
    // The edit field is found as the display's child with EditId.
    HWND edit = ::GetDlgItem(display.GetSafeHwnd(), Vorq::NumberDisplay::EditId);
    vq::wincapture::TypeText(edit, text);
    Settle();
    vq::wincapture::PressKey(edit, VK_RETURN);
    EXPECT_TRUE(vq::wincapture::WaitUntil([&] { return !display.IsEditing(); }, 3000)) << "the edit stayed";
    Settle();
}

bool AnswerDialog(const std::function<bool(HWND)>& matches, const std::function<void(HWND)>& answer,
                  const std::function<void()>& action)
{
    return AnswerDialogs(
        matches,
        [&](HWND dialog) {
            answer(dialog);
            // Returning true makes the first matching dialog end the wait.
            return true;
        },
        action);
}

bool AnswerDialogs(const std::function<bool(HWND)>& matches, const std::function<bool(HWND)>& answer,
                   const std::function<void()>& action)
{
    struct Driver
    {
        const std::function<bool(HWND)>& matches;
        const std::function<bool(HWND)>& answer;
        HWND last = nullptr;
        bool done = false;
    };
    // Static because the capture-less lambdas below must convert to plain callbacks; it points at
    // this call's Driver only while the call runs.
    static Driver* driver = nullptr;
    Driver current{matches, answer};
    driver = &current;
    // A thread timer runs inside whichever modal loop the action starts.
    const UINT_PTR timer = SetTimer(nullptr, 0, DialogPollMs, [](HWND, UINT, UINT_PTR, DWORD) {
        if (driver == nullptr || driver->done)
            return;
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM result) -> BOOL {
                wchar_t className[16] = {};
                GetClassNameW(window, className, 16);
                // Only visible windows of the standard dialog class are considered; the last
                // dialog answered is skipped so a sequence never answers the same one twice.
                // Returning FALSE stops the enumeration at the first match.
                if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window) ||
                    window == driver->last || !driver->matches(window))
                    return TRUE;
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found == nullptr)
            return;
        driver->last = found;
        // Once answer returns true, later timer ticks return at once.
        driver->done = driver->answer(found);
    });
    action();
    // When the action itself runs the modal loop, the answer has already happened; otherwise this
    // waits up to 3000 ms for a dialog opened later.
    vq::wincapture::WaitUntil([&] { return current.done; }, 3000);
    KillTimer(nullptr, timer);
    // Cleared before current goes out of scope.
    driver = nullptr;
    Settle();
    return current.done;
}

void ChooseItem(Vorq::Combo& combo, int index)
{
    const bool chosen = AnswerDialog(
        [](HWND window) {
            return dynamic_cast<Vorq::ComboList*>(CWnd::FromHandlePermanent(window)) != nullptr;
        },
        [index, count = combo.GetCount()](HWND list) {
            CRect client;
            GetClientRect(list, &client);
            // Rows are taken as equal slices of the list's client height. For example, a height of
            // 120 with 6 items gives 20 per row, and index 2 is clicked at y = 50. A count of 0
            // divides by 1.
            const int height = client.Height() / (count > 0 ? count : 1);
            vq::wincapture::Click(list, client.Width() / 2, height * index + height / 2);
        },
        [&] { ClickOn(combo); });
    EXPECT_TRUE(chosen) << "no list opened";
}

} // namespace panels_test
