/*
 * Implements the class factory that DllGetClassObject creates for one template entry. It answers
 * IUnknown and IClassFactory, counts its own references and deletes itself at zero. It creates
 * objects through the template's function and hands out the requested interface. LockServer keeps
 * a lock count shared by every factory of the module, which IsLocked reads.
 */
#include <dshow/ClassFactory.h>

#include <new>

// Shared by all factories, so a lock taken through one factory is released through any other.
LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory"), m_pTemplate(pTemplate)
{
}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CClassFactory::Release()
{
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv)
{
    if (pv == nullptr)
        return E_POINTER;
    *pv = nullptr;
    // An aggregating outer object must ask for the inner object's own unknown.
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* object = nullptr;
    try
    {
        object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
    // A template that returns null without setting *phr leaves hr at S_OK, which is then reported
    // as E_OUTOFMEMORY.
    if (object == nullptr)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr))
    {
        delete object;
        return hr;
    }
    // The object lives exactly as long as the references handed out; one that no interface was
    // handed out for is deleted by the last Release here.
    object->NonDelegatingAddRef();
    // On success the count goes 1 to 2 and back to 1, held by the caller; on failure it drops to 0
    // and the object is deleted.
    hr = object->NonDelegatingQueryInterface(riid, pv);
    object->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&m_cLocked);
    else
        InterlockedDecrement(&m_cLocked);
    return S_OK;
}

BOOL CClassFactory::IsLocked()
{
    // Compare-exchange with 0 and 0 reads the count atomically without ever changing it.
    return InterlockedCompareExchange(&m_cLocked, 0, 0) > 0;
}
