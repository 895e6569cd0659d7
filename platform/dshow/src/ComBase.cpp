#include <dshow/ComBase.h>

LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCWSTR pName) : m_pName(pName)
{
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive()
{
    return InterlockedCompareExchange(&m_cObjects, 0, 0);
}

namespace
{

// The non-delegating unknown has IUnknown's vtable layout; this is how it is handed out as one.
LPUNKNOWN AsUnknown(INonDelegatingUnknown* unknown)
{
    return reinterpret_cast<LPUNKNOWN>(unknown);
}

} // namespace

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_pUnknown(pUnk != nullptr ? pUnk : AsUnknown(this))
{
}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown))
        return GetInterface(AsUnknown(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count != 0)
        return static_cast<ULONG>(count);
    // A destructor that hands out and releases a reference to this object must not delete it twice.
    m_cRef = 1;
    delete this;
    return 0;
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
