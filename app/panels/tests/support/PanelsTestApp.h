#pragma once
// The panels' test program: its application object, and message pumps that run the application's
// own loop (PreTranslateMessage first) while a test waits.
#include <afxwin.h>

#include <functional>

namespace panels_test
{

class PanelsTestApp : public CWinApp
{
public:
    PanelsTestApp() : CWinApp(L"PanelsTest") {}
};

// Pumps until done() holds or the time-out passes; false on the time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
// Pumps for a while and then until the queue holds no posted message, so that posted input,
// notifications and repaints have happened.
void PumpFor(DWORD milliseconds);

} // namespace panels_test
