#include "PanelsTestApp.h"

#include <gtest/gtest.h>

namespace panels_test
{

namespace
{

PanelsTestApp application;

class LibraryEnvironment : public testing::Environment
{
public:
    void SetUp() override { AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW); }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done())
    {
        if (GetTickCount() - start > timeoutMs)
        {
            return false;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            application.PumpMessage();
        }
        else
        {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

void PumpFor(DWORD milliseconds)
{
    // At least this long, and then until the input and messages posted before have been handled: on a
    // loaded machine a click's button-up may still wait in the queue when the time is up.
    const DWORD start = GetTickCount();
    PumpUntil(
        [&] {
            MSG msg;
            return GetTickCount() - start >= milliseconds &&
                   !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE);
        },
        milliseconds + 1000);
}

} // namespace panels_test
