#include "WindowDriver.h"

#include <vector>

namespace BootloaderTest
{

namespace
{

constexpr int MessageBoxTextId = 0xFFFF;
constexpr int FileNameCombo = 0x47C; // cmb13
constexpr int FileNameEdit = 0x480;  // edt1

BOOL CALLBACK FindDialog(HWND window, LPARAM parameter)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" || !IsWindowVisible(window) ||
        !IsWindowEnabled(window))
        return TRUE;
    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

// The windows that may be a modal one: visible, enabled dialog-class windows of this process.
std::vector<HWND> FindDialogs()
{
    std::vector<HWND> found;
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&found));
    return found;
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
        if (GetTickCount() - start > timeoutMs)
            return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

std::wstring TextOf(HWND window)
{
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1);
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return text.data();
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
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ModalAnswer::Start(std::function<bool(HWND)> answer, DWORD timeoutMs)
{
    thread = std::thread([this, answer = std::move(answer), timeoutMs] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs)
        {
            for (HWND dialog : FindDialogs())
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

ModalAnswer::ModalAnswer(int button, DWORD timeoutMs)
{
    Start(
        [this, button](HWND box) {
            HWND pressed = GetDlgItem(box, button);
            if (GetDlgItem(box, MessageBoxTextId) == nullptr || pressed == nullptr)
                return false;
            text = ItemText(box, MessageBoxTextId);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(pressed));
            return true;
        },
        timeoutMs);
}

ModalAnswer::ModalAnswer(std::wstring path, DWORD timeoutMs)
{
    Start(
        [this, path](HWND dialog) {
            HWND name = GetDlgItem(dialog, FileNameCombo);
            if (name == nullptr)
                name = GetDlgItem(dialog, FileNameEdit);
            if (name == nullptr)
                return false;
            text = TextOf(dialog);
            SetWindowTextW(name, path.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            return true;
        },
        timeoutMs);
}

ModalAnswer::~ModalAnswer()
{
    Wait();
}

bool ModalAnswer::Wait()
{
    if (thread.joinable())
        thread.join();
    return answered;
}

std::wstring ModalAnswer::Text()
{
    Wait();
    return text;
}

} // namespace BootloaderTest
