#pragma once
// The application object: CWinThread's message pump (each message first passes PreTranslateMessage
// of its window and that window's parents, so dialogs get their navigation), CWinApp's names, per-user
// profile in the registry and command-line parsing, and the Afx functions that reach them.
#include <vector>

#include <vq/mfc/Dialog.h>

class CCommandLineInfo : public CObject
{
public:
    enum
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        RestartByRestartManager,
        FileNothing = -1
    } m_nShellCommand = FileNew;

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    BOOL m_bRegisterPerUser = FALSE;
    CString m_strFileName;

    CCommandLineInfo() = default;
    // One argument: flag is TRUE when it began with '-' or '/', which is then left off. Switches are
    // compared without regard to case; unknown switches are ignored; the first plain argument is the
    // file name.
    virtual void ParseParam(const TCHAR* param, BOOL flag, BOOL last);
};

class CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)
public:
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    CWinThread() = default;

    virtual BOOL InitInstance();
    // The message loop: idle processing while the queue is empty, one PumpMessage per message, and
    // ExitInstance's result when WM_QUIT arrives.
    virtual int Run();
    virtual BOOL PumpMessage();
    virtual BOOL PreTranslateMessage(MSG* msg);
    // lCount 0 releases the thread's temporary objects; no further idle work.
    virtual BOOL OnIdle(LONG count);
    virtual BOOL IsIdleMessage(MSG* msg);
    // The quit code of the loop (0 when it never ran).
    virtual int ExitInstance();
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }

private:
    POINT lastMousePoint{-1, -1};
    UINT lastMouseMessage = 0;
};

#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01

class CWinApp : public CWinThread
{
    DECLARE_DYNAMIC(CWinApp)
public:
    // Without a name the executable's base name is the application's and the profile's name.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszHelpFilePath = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;

    virtual BOOL InitApplication();
    // Registers the program with the restart manager when the restart flag is set.
    BOOL InitInstance() override;

    // Per-user settings live in HKEY_CURRENT_USER\Software\<key>\<profile name>\<section> from now on.
    void SetRegistryKey(LPCTSTR key);
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    // A null entry removes the section; a null value removes the entry.
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    // The value's bytes in a block the caller frees with delete[]; FALSE (and null, 0) when it is missing.
    BOOL GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
    BOOL WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
    // The key of a section (created when missing) for the caller to close; null without a registry key.
    HKEY GetSectionKey(LPCTSTR section);
    HKEY GetAppRegistryKey();

    // The program's arguments (CommandLineToArgvW of its command line) through ParseParam.
    void ParseCommandLine(CCommandLineInfo& info);

    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCTSTR name) const;
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

    // The names above from this module's path; AfxWinInit calls it.
    void SetCurrentHandles();

    // The standard help command: the help file of m_pszHelpFilePath.
    afx_msg void OnHelp();

protected:
    DECLARE_MESSAGE_MAP()

private:
    HKEY OpenSectionKey(LPCTSTR section, bool create);
    // The bytes of a value that exists with that type.
    bool ReadProfileValue(LPCTSTR section, LPCTSTR entry, DWORD type, std::vector<BYTE>& bytes);

    CString appName;
    CString exeName;
    CString helpFilePath;
    CString profileName;
    CString registryKey;
};

CWinApp* AFXAPI AfxGetApp();
CWinThread* AFXAPI AfxGetThread();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
void AFXAPI AfxSetResourceHandle(HINSTANCE module);
LPCTSTR AFXAPI AfxGetAppName();
// The application's message box: owned by the main window's last active popup, captioned with the
// application's name.
int AFXAPI AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AFXAPI AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
// What the program's entry point does before InitInstance: the instance, command line and names.
BOOL AFXAPI AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPTSTR commandLine, int showCommand);
// The whole run: AfxWinInit, InitApplication, InitInstance (FALSE: ExitInstance's result at once), Run.
int AFXAPI AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPTSTR commandLine, int showCommand);
