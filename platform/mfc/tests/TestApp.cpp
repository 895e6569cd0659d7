/*
 * Sets up the shared test program: one application object, a test environment that registers the
 * common controls and starts the library before any test runs, helpers that pump the thread's
 * messages until a condition holds or the queue is empty, a search for the thread's visible
 * dialog, and a Frame whose window lives as long as the object.
 */
#include "TestApp.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace
{

TestApp application;

class LibraryEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Registers the common control classes first, so tests can create list views.
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
    }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace

TestApp& App()
{
    return application;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done())
    {
        // Unsigned subtraction gives the elapsed time even when the tick count wraps.
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG msg;
        // Dispatches one message at a time; with the queue empty it waits up to 10 ms for new
        // input before checking done again.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            App().PumpMessage();
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
        App().PumpMessage();
}

HWND FindThreadDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            // "#32770" is the system dialog class; returning FALSE stops the enumeration at the
            // first visible dialog found.
            if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window))
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

Frame::Frame()
{
    CreateEx(0, nullptr, L"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr, nullptr);
}

Frame::~Frame()
{
    DestroyWindow();
}
