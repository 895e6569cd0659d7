// The two COM entry points of a module built on the kit; the module exports them by name.
#include <dshow/ClassFactory.h>

#include <new>

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv)
{
    if (pv == nullptr)
        return E_POINTER;
    *pv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i)
    {
        const CFactoryTemplate* entry = &g_Templates[i];
        if (!entry->IsClassID(rClsID))
            continue;
        CClassFactory* factory = new (std::nothrow) CClassFactory(entry);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        factory->AddRef();
        *pv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0 ? S_FALSE : S_OK;
}
