// OLE start and end, application locks and module states.
#include <afxdisp.h>

namespace
{

// Becomes true only after OleInitialize succeeds, so AfxOleInit calls OleInitialize at most once
// until AfxOleTerm clears this flag again.
bool oleInitialised = false;
LONG appLocks = 0;
// TRUE by default; once it is FALSE, AfxOleUnlockApp destroys the main window when the lock count
// falls to zero.
BOOL userControl = TRUE;
AFX_MODULE_STATE appModuleState{};

} // namespace

BOOL AFXAPI AfxOleInit()
{
    if (oleInitialised)
        return TRUE;
    if (FAILED(OleInitialize(nullptr)))
        return FALSE;
    oleInitialised = true;
    return TRUE;
}

void AFXAPI AfxOleTerm(BOOL justRevoke)
{
    // Factories are revoked on every call, even when justRevoke is set or OLE was never started.
    COleObjectFactory::RevokeAll();
    if (justRevoke || !oleInitialised)
        return;
    oleInitialised = false;
    OleUninitialize();
}

void AFXAPI AfxEnableControlContainer() {}

void AFXAPI AfxOleSetUserCtrl(BOOL userCtrl)
{
    userControl = userCtrl;
}

BOOL AFXAPI AfxOleGetUserCtrl()
{
    return userControl;
}

void AFXAPI AfxOleLockApp()
{
    InterlockedIncrement(&appLocks);
}

BOOL AFXAPI AfxOleCanExitApp()
{
    return appLocks == 0;
}

void AFXAPI AfxOleUnlockApp()
{
    // InterlockedDecrement returns the new count: after two locks, the first unlock sees 1 and
    // returns, and the second sees 0 and goes on only when userControl is FALSE.
    if (InterlockedDecrement(&appLocks) != 0 || userControl)
        return;
    // Started for an automation client and none is left: the program ends with its main window.
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr)
        main->DestroyWindow();
}

AFX_MODULE_STATE* AFXAPI AfxGetAppModuleState()
{
    // The resource handle is copied from the instance handle on each call.
    appModuleState.m_hCurrentResourceHandle = AfxGetInstanceHandle();
    return &appModuleState;
}

// The current resource handle is saved before the body switches it, and the destructor puts it
// back, so nested scopes restore handles in reverse order.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : previous(AfxGetResourceHandle())
{
    AfxSetResourceHandle(state->m_hCurrentResourceHandle);
}

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE()
{
    AfxSetResourceHandle(previous);
}
