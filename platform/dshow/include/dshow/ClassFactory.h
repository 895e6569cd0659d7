#pragma once
// The module's class factory and the table of creatable classes behind DllGetClassObject. The module
// that links this kit defines g_Templates and g_cTemplates, and exports DllGetClassObject and
// DllCanUnloadNow (defined here) through its .def file.
#include <dshow/ComBase.h>

// Creates one object of a class: the outer unknown (or null) in, the object's CUnknown out, or null
// with *phr set when it could not be made.
typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);

class CFactoryTemplate
{
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory final : public IClassFactory, public CBaseObject
{
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

    // True while any client holds a LockServer(TRUE) of this module.
    static BOOL IsLocked();

private:
    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef = 0;
    static LONG m_cLocked;
};
