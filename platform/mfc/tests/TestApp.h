#pragma once
// The test program's application object and what the tests share: a top-level window to put children
// in, and a message pump that runs until a condition holds.
#include <afxwin.h>

#include <functional>

class TestApp : public CWinApp
{
public:
    TestApp() : CWinApp(L"MfcTest") {}
};

TestApp& App();

// Runs the application's own pump (PreTranslateMessage first) until done() or the time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 2000);
// Handles every message waiting now through the application's pump.
void PumpPending();

// The first visible dialog window (class #32770) of this thread, as a message box or a file dialog
// that its modal loop shows; null when none is open.
HWND FindThreadDialog();

// A plain visible top-level window of the library's default class.
class Frame : public CWnd
{
public:
    Frame();
    ~Frame() override;
};
