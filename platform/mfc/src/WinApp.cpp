/*
 * Drives the application object from start-up to exit. AfxWinMain has AfxWinInit store the
 * instance, command line and show state and derive names and paths from the module file, then
 * calls InitApplication and InitInstance, and finally enters Run. Run pumps messages, lets the
 * windows from the target up to the main window pretranslate each one, and calls OnIdle while the
 * queue is empty. Only one CWinApp may exist at a time; a file-level pointer holds it, and the
 * global accessors read it. Command-line flags choose between opening a file, registration and an
 * automation start.
 */
#include <afxwin.h>
#include <vq/mfc/Ole.h>

#include <shellapi.h>

#include <iterator>

#include <vq/mfc/detail/Rules.h>

#include "TemporaryObjects.h"

using vq::mfc::detail::Fail;

namespace
{

// Set by the CWinApp constructor and cleared by its destructor; constructing a second application
// ends the process.
CWinApp* application = nullptr;
// Null until AfxSetResourceHandle is called; while null, resources come from the instance handle.
HINSTANCE resourceModule = nullptr;

} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::Run()
{
    // OnIdle is called with a rising count while no message waits, until it returns FALSE; the
    // base version returns FALSE at once, so each idle period makes one call with count 0.
    bool idle = true;
    LONG idleCount = 0;
    MSG peeked;
    for (;;)
    {
        // PM_NOREMOVE only looks; PumpMessage takes the message from the queue.
        while (idle && !::PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        do
        {
            // PumpMessage fails on WM_QUIT, and ExitInstance then returns that message's wParam as
            // Run's exit code.
            if (!PumpMessage())
                return ExitInstance();
            // Only a message that IsIdleMessage counts starts a new idle period, with the count
            // back at 0.
            if (IsIdleMessage(&m_msgCur))
            {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage()
{
    if (!::GetMessageW(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    // A TRUE from PreTranslateMessage consumes the message, so it is neither translated nor
    // dispatched.
    if (!PreTranslateMessage(&m_msgCur))
    {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg)
{
    CWnd* main = GetMainWnd();
    const HWND mainWindow = main->GetSafeHwnd();
    // Walks from the message's window through its parents and stops after the main window; any
    // permanent object on the way can consume the message.
    if (CWnd::WalkPreTranslateTree(mainWindow, msg))
        return TRUE;
    // A message of another top-level window gets a last turn at the main window.
    if (mainWindow != nullptr && msg->hwnd != nullptr && ::GetAncestor(msg->hwnd, GA_ROOT) != mainWindow)
        return main->PreTranslateMessage(msg);
    return FALSE;
}

BOOL CWinThread::OnIdle(LONG count)
{
    // Count 0 is the first idle call after real work, so temporary objects from FromHandle are
    // deleted once per idle period, and pointers to them are invalid afterwards.
    if (count == 0)
        vq::mfc::detail::TemporaryObjects::DeleteAll();
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg)
{
    // A mouse move that did not move and the paint and timer messages do not end the idle time.
    if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE)
    {
        // A move message is idle only when it repeats the previous move message at the same point;
        // e.g. a second WM_MOUSEMOVE at (10,20) after one at (10,20) does not end the idle time.
        const bool same = msg->message == lastMouseMessage && msg->pt.x == lastMousePoint.x &&
                          msg->pt.y == lastMousePoint.y;
        lastMouseMessage = msg->message;
        lastMousePoint = msg->pt;
        return same ? FALSE : TRUE;
    }
    return msg->message != WM_PAINT && msg->message != WM_TIMER && msg->message != 0x0118;
}

int CWinThread::ExitInstance()
{
    // After WM_QUIT this holds the code that was passed to PostQuitMessage.
    return static_cast<int>(m_msgCur.wParam);
}

CWinApp::CWinApp(LPCTSTR name)
{
    if (application != nullptr)
        Fail("a second application object");
    application = this;
    if (name != nullptr)
    {
        // The name is copied so that m_pszAppName points into storage this object owns; a null
        // name leaves the choice to SetCurrentHandles.
        appName = name;
        m_pszAppName = appName;
    }
}

CWinApp::~CWinApp()
{
    // Clears the pointer only if it still names this object.
    if (application == this)
        application = nullptr;
}

void CWinApp::SetCurrentHandles()
{
    // The buffer starts zeroed and one slot is held back, so even a truncated path ends in a NUL.
    wchar_t path[MAX_PATH * 2] = {};
    ::GetModuleFileNameW(m_hInstance, path, static_cast<DWORD>(std::size(path) - 1));
    const CString modulePath(path);
    // ReverseFind gives -1 when there is no backslash, so Mid(0) keeps the whole path; e.g.
    // "C:\Apps\Tool.exe" gives the file name "Tool.exe" and the exe name "Tool".
    const int slash = modulePath.ReverseFind(L'\\');
    CString fileName = modulePath.Mid(slash + 1);
    const int dot = fileName.ReverseFind(L'.');
    exeName = dot >= 0 ? fileName.Left(dot) : fileName;
    m_pszExeName = exeName;
    if (appName.IsEmpty())
    {
        appName = exeName;
        m_pszAppName = appName;
    }
    // The dot must follow the last backslash so that it belongs to the file name: "C:\v1.2\Tool"
    // has none, so the help path is "C:\v1.2\Tool.HLP".
    const int pathDot = modulePath.ReverseFind(L'.');
    helpFilePath = (pathDot > slash ? modulePath.Left(pathDot) : modulePath) + L".HLP";
    m_pszHelpFilePath = helpFilePath;
    // With no registry key the profile is an INI file name; SetRegistryKey later replaces it with
    // the application name.
    if (registryKey.IsEmpty())
    {
        profileName = exeName + L".INI";
        m_pszProfileName = profileName;
    }
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    // The restart command line is the flag that ParseParam turns into RestartByRestartManager.
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
        ::RegisterApplicationRestart(L"/RestartByRestartManager", 0);
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT id) const
{
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
}

HICON CWinApp::LoadIcon(LPCTSTR name) const
{
    return ::LoadIconW(AfxGetResourceHandle(), name);
}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT)
{
    // The box is owned by the main window's last active popup so that it appears above an open
    // dialog; without a main window it has no owner.
    HWND owner = m_pMainWnd->GetSafeHwnd();
    if (owner != nullptr)
        owner = ::GetLastActivePopup(owner);
    return ::MessageBoxW(owner, prompt, m_pszAppName, type);
}

void CWinApp::OnHelp()
{
    ::WinHelpW(m_pMainWnd->GetSafeHwnd(), m_pszHelpFilePath, HELP_FINDER, 0);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    int count = 0;
    // Element 0 is the program path, so parsing starts at 1; the array is freed with LocalFree.
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return;
    for (int i = 1; i < count; ++i)
    {
        const wchar_t* argument = arguments[i];
        // A leading '-' or '/' marks a flag and is stripped; the last argument is reported as
        // last.
        const bool flag = argument[0] == L'-' || argument[0] == L'/';
        info.ParseParam(flag ? argument + 1 : argument, flag, i == count - 1);
    }
    ::LocalFree(arguments);
    // A program started for automation is not under the user's control: it ends with its last object.
    if (info.m_bRunEmbedded || info.m_bRunAutomated)
        AfxOleSetUserCtrl(FALSE);
}

void CCommandLineInfo::ParseParam(const TCHAR* param, BOOL flag, BOOL)
{
    // Matching ignores case, so "/REGSERVER" and "-regserver" both select AppRegister.
    const auto is = [param](const wchar_t* name) { return _wcsicmp(param, name) == 0; };
    if (!flag)
    {
        // Only the first plain argument is kept; it turns FileNew into FileOpen and leaves any
        // other command as it is.
        if (m_strFileName.IsEmpty())
        {
            m_strFileName = param;
            if (m_nShellCommand == FileNew)
                m_nShellCommand = FileOpen;
        }
        return;
    }
    if (is(L"Embedding"))
    {
        m_bRunEmbedded = TRUE;
        m_bShowSplash = FALSE;
    }
    else if (is(L"Automation"))
    {
        m_bRunAutomated = TRUE;
        m_bShowSplash = FALSE;
    }
    else if (is(L"Register") || is(L"Regserver"))
    {
        m_nShellCommand = AppRegister;
    }
    else if (is(L"RegisterPerUser") || is(L"RegserverPerUser"))
    {
        m_nShellCommand = AppRegister;
        m_bRegisterPerUser = TRUE;
    }
    else if (is(L"Unregister") || is(L"Unregserver"))
    {
        m_nShellCommand = AppUnregister;
    }
    else if (is(L"UnregisterPerUser") || is(L"UnregserverPerUser"))
    {
        m_nShellCommand = AppUnregister;
        m_bRegisterPerUser = TRUE;
    }
    else if (is(L"RestartByRestartManager"))
    {
        m_nShellCommand = RestartByRestartManager;
    }
}

CWinApp* AFXAPI AfxGetApp()
{
    return application;
}

CWinThread* AFXAPI AfxGetThread()
{
    return application;
}

CWnd* AFXAPI AfxGetMainWnd()
{
    return application != nullptr ? application->GetMainWnd() : nullptr;
}

HINSTANCE AFXAPI AfxGetInstanceHandle()
{
    // Before AfxWinInit sets m_hInstance, the executable's module handle is used.
    if (application != nullptr && application->m_hInstance != nullptr)
        return application->m_hInstance;
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return resourceModule != nullptr ? resourceModule : AfxGetInstanceHandle();
}

void AFXAPI AfxSetResourceHandle(HINSTANCE module)
{
    resourceModule = module;
}

LPCTSTR AFXAPI AfxGetAppName()
{
    return application != nullptr && application->m_pszAppName != nullptr ? application->m_pszAppName : L"";
}

int AFXAPI AfxMessageBox(LPCTSTR text, UINT type, UINT helpId)
{
    if (application != nullptr)
        return application->DoMessageBox(text, type, helpId);
    return ::MessageBoxW(nullptr, text, nullptr, type);
}

int AFXAPI AfxMessageBox(UINT promptId, UINT type, UINT helpId)
{
    CString text;
    text.LoadString(promptId);
    // A help id of -1 is replaced by the prompt's own id.
    return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}

BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE, LPTSTR commandLine, int showCommand)
{
    // Fail ends the process, so AfxWinMain can use the pointer below without a check.
    if (application == nullptr)
        Fail("no application object");
    application->m_hInstance = instance;
    application->m_lpCmdLine = commandLine;
    application->m_nCmdShow = showCommand;
    application->SetCurrentHandles();
    return TRUE;
}

int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPTSTR commandLine, int showCommand)
{
    AfxWinInit(instance, previous, commandLine, showCommand);
    CWinApp* app = application;
    // InitInstance runs only if InitApplication succeeds; on either failure a main window is
    // destroyed if there is one, and ExitInstance supplies the exit code.
    if (!app->InitApplication() || !app->InitInstance())
    {
        if (app->m_pMainWnd != nullptr)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
