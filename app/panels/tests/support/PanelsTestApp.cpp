#include "PanelsTestApp.h"

#include <gtest/gtest.h>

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
    const DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= milliseconds; }, milliseconds + 1000);
}
