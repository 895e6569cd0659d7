/*
 * Runs start-up and exit. FindRunningInstance creates the single-instance mutex and, only when
 * "-show" was given and the mutex already existed, asks every top-level window to answer the
 * registered show message; if one does, InitInstance returns FALSE and this process ends.
 * Otherwise InitInstance sets up common controls, OLE and the visual manager, handles the
 * automation switches (which may also end start-up), and creates the Manager dialog modelessly as
 * the main window. ExitInstance ends OLE before it deletes that manager.
 */
#include "App.h"

#include <afxcontrolbars.h>
#include <afxdisp.h>
#include <commctrl.h>
#include <shellapi.h>

#include <halvex/Guids.h>

#include "Manager.h"
#include "Messages.h"

namespace Vorq
{

namespace
{

// How long each top-level window gets to answer the show message; a hung window is skipped at once
// because of SMTO_ABORTIFHUNG.
constexpr UINT ProbeTimeoutMs = 200;
// The locale of the type library in the resources (Brevant.idl): its registration is found under it.
constexpr LCID TypeLibraryLocale = 0x0409;

} // namespace

BEGIN_MESSAGE_MAP(App, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

App::App()
{
    // Lets the restart manager start the program again after it has been shut down.
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

App::~App() = default;

bool HasShowArgument(const wchar_t* commandLine)
{
    int count = 0;
    // Splits the line as the shell does; index 0 is the program path, so the search starts at 1.
    // For example, "app.exe -show" gives count 2 with arguments[1] equal to "-show".
    LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr)
        return false;
    bool found = false;
    for (int i = 1; i < count && !found; ++i)
        found = wcscmp(arguments[i], L"-show") == 0;
    // The array returned by CommandLineToArgvW is one allocation and must be released with
    // LocalFree.
    LocalFree(arguments);
    return found;
}

BOOL CALLBACK FindInstanceWindowProc(HWND window, LPARAM found)
{
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutW(window, ShowInstanceMessage, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, ProbeTimeoutMs,
                             &reply))
        return TRUE;
    // Only the manager of a running instance replies with the message's own value; any other
    // reply, a timeout or a failed send keeps the search going.
    if (reply != ShowInstanceMessage)
        return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    // Returning FALSE stops EnumWindows at the first window that answered.
    return FALSE;
}

bool App::FindRunningInstance()
{
    const bool show = HasShowArgument(GetCommandLineW());
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, Halvex::SingleInstanceMutexName);
    // Read immediately after CreateMutexW. ERROR_ALREADY_EXISTS means another instance created the
    // mutex, and ERROR_ACCESS_DENIED means it exists but cannot be opened here; both mean an
    // instance is running.
    const DWORD error = GetLastError();
    // The handle is kept in either case, because holding it keeps the named mutex in existence for
    // later starts to detect.
    instanceMutex.Keep(mutex);
    // Without "-show" a second instance starts normally, whether or not another instance is
    // running.
    if (!show || (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED))
        return false;
    // The running instance brings its windows to the front; a process in the background may only do
    // that when the one in the foreground allows it.
    AllowSetForegroundWindow(ASFW_ANY);
    bool found = false;
    EnumWindows(&FindInstanceWindowProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL App::InitInstance()
{
    if (FindRunningInstance())
        return FALSE;

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = 0xFF;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    // If OLE cannot start, start-up ends after the message box, before any window exists.
    if (!AfxOleInit())
    {
        AfxMessageBox(IDS_OLE_INIT_FAILED);
        return FALSE;
    }
    AfxEnableControlContainer();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    // Sends the profile calls made later (the placements the manager saves) to the registry under
    // this key instead of to an ini file.
    SetRegistryKey(L"Halvex");

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    if (!RegisterAutomation(commandLine))
        return FALSE;

    // Deleted in ExitInstance; as m_pMainWnd it is the window MFC treats as the application's main
    // window.
    manager = new Manager;
    m_pMainWnd = manager;
    // A program without its main window could not be closed by the user: end instead.
    return manager->Create(Manager::IDD, nullptr);
}

bool App::RegisterAutomation(const CCommandLineInfo& commandLine)
{
    // Started by COM for a client: the class factories are registered as running and start-up
    // continues.
    if (commandLine.m_bRunEmbedded || commandLine.m_bRunAutomated)
    {
        COleObjectFactory::RegisterAll();
        return true;
    }
    if (commandLine.m_nShellCommand == CCommandLineInfo::AppUnregister)
    {
        // Unregistering removes the factories' entries and the type library, then ends the
        // program.
        COleObjectFactory::UpdateRegistryAll(FALSE);
        AfxOleUnregisterTypeLib(Halvex::AutomationTypeLibrary, 1, 0, TypeLibraryLocale);
        return false;
    }
    COleObjectFactory::UpdateRegistryAll(TRUE);
    AfxOleRegisterTypeLib(AfxGetInstanceHandle(), Halvex::AutomationTypeLibrary);
    // Every other start registers again; only the register switch ends the program afterwards.
    return commandLine.m_nShellCommand != CCommandLineInfo::AppRegister;
}

int App::ExitInstance()
{
    // OLE ends first. The manager's destructor then detaches any automation object that still
    // points at it.
    AfxOleTerm(FALSE);
    delete manager;
    manager = nullptr;
    return CWinApp::ExitInstance();
}

} // namespace Vorq
