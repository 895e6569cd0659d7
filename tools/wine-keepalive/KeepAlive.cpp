// Keeps Wine's desktop process alive for a whole test run. Without a process holding the desktop,
// Wine tears it down after each GUI test and the next one pays about a second to bring it back.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    GetDesktopWindow();
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
}
