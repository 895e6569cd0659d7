/*
 * Runs a worker thread, started by the constructor, that polls every 20 ms for up to 20 seconds
 * for a visible dialog window of this process. It then waits 200 ms, reads the proposed file name
 * and folder, and either cancels the dialog or types mPath and presses OK through WM_COMMAND. The
 * test opens the dialog on its own thread and then calls Wait, which joins the worker and reports
 * whether it got that far. The getters are meant to be read after Wait.
 */
#include "FileDialogDriver.h"

#include <commdlg.h>

namespace TestHost
{
namespace
{
// Controls of the common file dialog: the file-name combo box (explorer style) and its older edit.
constexpr int FileNameCombo = 0x47C;
constexpr int FileNameEdit = 0x480;
constexpr int TimeoutMs = 20000;

struct Search
{
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // #32770 is the class of standard dialog boxes; the first visible one of this process ends the
    // enumeration.
    if (process == search->process && IsWindowVisible(window) && std::wstring(className) == L"#32770")
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FileNameControl(HWND dialog)
{
    HWND control = GetDlgItem(dialog, FileNameCombo);
    return control != nullptr ? control : GetDlgItem(dialog, FileNameEdit);
}
} // namespace

// mThread is the last member declared, so mPath and the other members exist before Run starts on
// the new thread.
FileDialogDriver::FileDialogDriver(std::wstring path) : mPath(std::move(path)), mThread([this] { Run(); }) {}

FileDialogDriver::~FileDialogDriver()
{
    // Destroying without Wait still blocks until the dialog is handled or the time-out passes.
    if (mThread.joinable())
        mThread.join();
}

bool FileDialogDriver::Wait()
{
    if (mThread.joinable())
        mThread.join();
    return mHandled.load();
}

void FileDialogDriver::Run()
{
    const ULONGLONG end = GetTickCount64() + TimeoutMs;
    Search search = {GetCurrentProcessId(), nullptr};
    while (search.found == nullptr && GetTickCount64() < end)
    {
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr)
            Sleep(20);
    }
    if (search.found == nullptr)
        return;
    HWND dialog = search.found;
    // The dialog fills its controls while it initialises; give it a moment.
    Sleep(200);
    HWND name = FileNameControl(dialog);
    if (name != nullptr)
    {
        wchar_t proposed[MAX_PATH] = {};
        SendMessageW(name, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(proposed));
        mProposed = proposed;
    }
    wchar_t folder[MAX_PATH] = {};
    // The message returns the length on success; otherwise the folder stays empty.
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder)) > 0)
        mFolder = folder;
    if (mPath.empty())
    {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    }
    else
    {
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(mPath.c_str()));
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    }
    // Set only after the buttons were sent, so Wait reports false after a time-out.
    mHandled = true;
}

} // namespace TestHost
