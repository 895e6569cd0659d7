// Keeps Wine's desktop process alive for a whole test run. Without a process holding the desktop,
// Wine tears it down after each GUI test and the next one pays about a second to bring it back.
// Given a file name, it creates that file once the desktop stands, so that the session can hold back
// its command until then: Wine's own processes inherit the output of whichever process starts them,
// and they must not be started by a test whose output someone reads to its end.
#include <windows.h>

#include <shellapi.h>

namespace
{

void MarkReady(const wchar_t* path)
{
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    GetDesktopWindow();
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count); arguments != nullptr)
    {
        if (count > 1)
            MarkReady(arguments[1]);
        LocalFree(arguments);
    }
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
}
