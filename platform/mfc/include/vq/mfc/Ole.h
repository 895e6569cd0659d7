#pragma once
// OLE support of the application: initialisation and its end, the application locks that keep a
// program started for automation alive exactly as long as its objects, class factories with their
// server registration, type-library registration, and module states for automation entry points.
#include <objbase.h>
#include <oleauto.h>

#include <vq/mfc/WinApp.h>

// OleInitialize on this thread; FALSE when it fails.
BOOL AFXAPI AfxOleInit();
// Revokes every class factory and, unless only that was asked, ends OLE on this thread.
void AFXAPI AfxOleTerm(BOOL justRevoke = FALSE);
// The stand-in hosts no controls: containers need nothing beyond OLE.
void AFXAPI AfxEnableControlContainer();

// Application locks. The last unlock of a program that the user does not control (started for
// automation) destroys its main window, which ends the program.
void AFXAPI AfxOleLockApp();
void AFXAPI AfxOleUnlockApp();
BOOL AFXAPI AfxOleCanExitApp();
// Whether the user controls the program: TRUE unless the command line asked for automation.
void AFXAPI AfxOleSetUserCtrl(BOOL userCtrl);
BOOL AFXAPI AfxOleGetUserCtrl();

// Registers the type library held in the module's resources (TYPELIB 1) when its GUID is `tlid`.
BOOL AFXAPI AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid, LPCTSTR fileName = nullptr,
                                  LPCTSTR helpDir = nullptr);
// Removes the registration of that version of the library under that locale.
BOOL AFXAPI AfxOleUnregisterTypeLib(REFGUID tlid, WORD majorVersion = 0, WORD minorVersion = 0,
                                    LCID lcid = 0);

// The module whose resources an automation entry point uses.
struct AFX_MODULE_STATE
{
    HINSTANCE m_hCurrentResourceHandle;
};
AFX_MODULE_STATE* AFXAPI AfxGetAppModuleState();

// Makes a module's resources current for a scope and restores the previous ones at its end.
class AFX_MAINTAIN_STATE
{
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE();
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    HINSTANCE previous;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE vqManageState_(state)

namespace vq::mfc::detail
{
class ClassFactoryPart;
}

// A class factory: creates objects of a run-time class for COM clients. With multiple instances each
// process serves one object: the factory registers for a single use and is revoked once it made its
// object, so COM starts a new process for the next client.
class COleObjectFactory : public CCmdTarget
{
    DECLARE_DYNAMIC(COleObjectFactory)
public:
    COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance, LPCTSTR progID);
    ~COleObjectFactory() override;

    CLSID m_clsid;
    CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    LPCTSTR m_lpszProgID;

    // Registers the factory with COM as running (local server).
    BOOL Register();
    void Revoke();
    BOOL IsRegistered() const { return m_dwRegister != 0; }

    // Writes (TRUE) or removes (FALSE) the server registration under HKEY_CLASSES_ROOT: the class id
    // with its ProgID and this program's path as local server, and the ProgID with its class id.
    virtual BOOL UpdateRegistry(BOOL registerServer = TRUE);
    // A new object for a client, with its creator's reference.
    virtual CCmdTarget* OnCreateObject();

    static BOOL PASCAL RegisterAll();
    static void PASCAL RevokeAll();
    static BOOL PASCAL UpdateRegistryAll(BOOL registerServer = TRUE);

private:
    friend class vq::mfc::detail::ClassFactoryPart;
    DWORD m_dwRegister = 0;
    vq::mfc::detail::ClassFactoryPart* factoryPart;
    COleObjectFactory* next;
};
