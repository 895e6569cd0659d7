/*
 * Lets a test act on the program's windows from its own GUI thread. PumpUntil runs this thread's
 * message loop between checks of a condition. ModalAnswer searches for dialog-class windows on a
 * second thread, because a modal loop on the GUI thread does not return until its window closes.
 * The answering thread posts its button command rather than sending it, so it never waits on that
 * loop. Wait, Text and the destructor all join the thread before the result or text is read.
 */
#include "WindowDriver.h"

#include <vector>

namespace bootloader_test
{

namespace
{

constexpr int MessageBoxTextId = 0xFFFF;
constexpr int FileNameCombo = 0x47C; // cmb13
constexpr int FileNameEdit = 0x480;  // edt1

constexpr UINT TextTimeoutMs = 2000;

struct Search
{
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> VisibleTopLevel(DWORD process)
{
    Search search{process, {}};
    EnumWindows(&FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The windows that may be a modal one: visible, enabled dialog-class windows of the process.
std::vector<HWND> FindDialogs(DWORD process)
{
    std::vector<HWND> dialogs;
    for (HWND window : VisibleTopLevel(process))
    {
        wchar_t className[32] = {};
        GetClassNameW(window, className, 32);
        // "#32770" is the system dialog class used by message boxes and the common file dialog;
        // disabled ones are passed over.
        if (std::wstring(className) == L"#32770" && IsWindowEnabled(window))
            dialogs.push_back(window);
    }
    return dialogs;
}

} // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        // Unsigned subtraction keeps the elapsed time correct when the tick counter wraps. At the
        // time-out, done() is asked once more, so a condition met during the last dispatch still
        // counts.
        if (GetTickCount() - start > timeoutMs)
            return done();
        // Waits at most 5 ms, waking early when input arrives for this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    // With SMTO_ABORTIFHUNG and the time-out, a hung window yields an empty text instead of
    // blocking the caller.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, TextTimeoutMs, &length))
        return {};
    // One extra element holds the terminating null; copied excludes it.
    std::vector<wchar_t> text(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, TextTimeoutMs, &copied))
        return {};
    return std::wstring(text.data(), copied);
}

std::wstring ItemText(HWND dialog, int id)
{
    return TextOf(GetDlgItem(dialog, id));
}

bool ItemEnabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

void Press(HWND dialog, int id)
{
    // The message is sent, not posted, so the dialog's handler has run when Press returns; the
    // button control itself never sees a click.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HWND FindTopLevel(DWORD process, const std::wstring& caption)
{
    // Returns the first match in enumeration order.
    for (HWND window : VisibleTopLevel(process))
        if (TextOf(window) == caption)
            return window;
    return nullptr;
}

void ModalAnswer::Start(std::function<bool(HWND)> answer, DWORD process, DWORD timeoutMs)
{
    // The thread captures this, so the object must outlive it, which the destructor's join
    // ensures. answered is set only after an answer was delivered, and it stays false when the
    // time-out ends the scan.
    thread = std::thread([this, answer = std::move(answer), process, timeoutMs] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs)
        {
            for (HWND dialog : FindDialogs(process))
            {
                if (answer(dialog))
                {
                    answered = true;
                    return;
                }
            }
            Sleep(10);
        }
    });
}

ModalAnswer::ModalAnswer(int button, DWORD process, DWORD timeoutMs)
{
    Start(
        [this, button](HWND box) {
            HWND pressed = GetDlgItem(box, button);
            // A dialog without the message-box text item or without the button is not the box
            // being looked for; returning false keeps the scan going.
            if (GetDlgItem(box, MessageBoxTextId) == nullptr || pressed == nullptr)
                return false;
            text = ItemText(box, MessageBoxTextId);
            // The text is read while the box is still open. The click is posted so this thread
            // never blocks on the GUI thread's modal loop.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(pressed));
            return true;
        },
        process, timeoutMs);
}

ModalAnswer::ModalAnswer(std::wstring path, DWORD process, DWORD timeoutMs)
{
    Start(
        [this, path](HWND dialog) {
            // The file-name field is a combo box in one dialog layout and an edit in another; the
            // combo box is tried first.
            HWND name = GetDlgItem(dialog, FileNameCombo);
            if (name == nullptr)
                name = GetDlgItem(dialog, FileNameEdit);
            if (name == nullptr)
                return false;
            text = TextOf(dialog);
            // The message is sent so the name is in the field before Open is posted.
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            return true;
        },
        process, timeoutMs);
}

ModalAnswer::~ModalAnswer()
{
    Wait();
}

bool ModalAnswer::Wait()
{
    // joinable guards a second call, including the destructor after an explicit Wait. The join
    // also makes text written by the thread visible here.
    if (thread.joinable())
        thread.join();
    return answered;
}

std::wstring ModalAnswer::Text()
{
    Wait();
    return text;
}

} // namespace bootloader_test
