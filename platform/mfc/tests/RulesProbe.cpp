// Breaks one of the stand-in's rules, named by the argument, so that the test sees how the process
// ends. Exit code 0 means the rule did not stop it.
#include <afxwin.h>

#include <cstring>

class ProbeApp : public CWinApp
{
};
ProbeApp application;

int main(int argc, char** argv)
{
    AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_HIDE);
    const char* rule = argc > 1 ? argv[1] : "";
    CWnd window;
    window.CreateEx(0, nullptr, L"rules", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    if (strcmp(rule, "second-create") == 0)
        window.CreateEx(0, nullptr, L"again", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    else if (strcmp(rule, "shared-window") == 0)
    {
        CWnd other;
        other.SubclassWindow(window.m_hWnd);
    }
    else if (strcmp(rule, "map-miss") == 0)
    {
        // A window that runs the library's procedure without an object.
        const HWND orphan =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(orphan, GWLP_WNDPROC, GetWindowLongPtrW(window.m_hWnd, GWLP_WNDPROC));
        SendMessageW(orphan, WM_NULL, 0, 0);
    }
    else if (strcmp(rule, "profile-without-key") == 0)
        application.GetProfileInt(L"Manager", L"page", 0);
    else if (strcmp(rule, "ddx-missing-control") == 0)
    {
        CDataExchange dx(&window, FALSE);
        CWnd control;
        DDX_Control(&dx, 4711, control);
    }
    return 0;
}
