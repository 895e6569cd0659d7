// Class factories: their IClassFactory, registration with COM as running, server registration in the
// registry, and type-library registration.
#include <afxdisp.h>

#include <string>

IMPLEMENT_DYNAMIC(COleObjectFactory, CCmdTarget)

namespace
{

// This is the head of the list of all factories, linked through next. Each constructor puts itself
// first, so the walks below go from newest to oldest.
COleObjectFactory* firstFactory = nullptr;

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40] = {};
    // The braced GUID text is 38 characters plus a null, which fits in 40.
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ModulePath(HINSTANCE module)
{
    std::wstring path(MAX_PATH, L'\0');
    // A full buffer means the path may have been cut, so the size doubles and the call repeats:
    // 260, then 520. A zero length means failure and gives an empty path.
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
        {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Creates the key and sets its default value.
bool SetKeyValue(const std::wstring& key, const std::wstring& value)
{
    HKEY handle = nullptr;
    // Missing parent keys under HKEY_CLASSES_ROOT are created too. The stored size counts the
    // terminating null: (size + 1) * 2 bytes.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG written =
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return written == ERROR_SUCCESS;
}

// The key with its values and subkeys; true also when there was none.
bool DeleteKeyTree(const std::wstring& key)
{
    const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    // A missing key counts as removed, so unregistering twice still succeeds.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

} // namespace

namespace vq::mfc::detail
{

class ClassFactoryPart final : public IClassFactory
{
public:
    explicit ClassFactoryPart(COleObjectFactory& owner) : owner(owner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The factory is a global object of the program: COM's references do not own it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    // These fixed values are not counts; neither call frees the factory.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is refused.
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // With m_bMultiInstance set, the factory serves one object; after that it answers
        // CO_E_OBJISREG.
        if (owner.m_bMultiInstance && used)
            return CO_E_OBJISREG;
        CCmdTarget* created = owner.OnCreateObject();
        if (created == nullptr)
            return E_OUTOFMEMORY;
        // On success ExternalQueryInterface adds the reference that the client receives.
        const HRESULT result = created->ExternalQueryInterface(&iid, object);
        // The creator's reference goes; a refused interface so ends the object.
        created->InternalRelease();
        if (SUCCEEDED(result) && owner.m_bMultiInstance)
        {
            used = true;
            // Revoking stops COM from handing this factory out again.
            owner.Revoke();
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        // A server lock maps to the application's OLE lock count.
        if (lock)
            AfxOleLockApp();
        else
            AfxOleUnlockApp();
        return S_OK;
    }

private:
    COleObjectFactory& owner;
    bool used = false;
};

} // namespace vq::mfc::detail

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass, BOOL multiInstance,
                                     LPCTSTR progID)
    : m_clsid(clsid), m_pRuntimeClass(runtimeClass), m_bMultiInstance(multiInstance), m_lpszProgID(progID),
      factoryPart(new vq::mfc::detail::ClassFactoryPart(*this)), next(firstFactory)
{
    firstFactory = this;
}

COleObjectFactory::~COleObjectFactory()
{
    Revoke();
    // Walking through the link pointers unlinks this factory without a special case for the list
    // head.
    for (COleObjectFactory** link = &firstFactory; *link != nullptr; link = &(*link)->next)
    {
        if (*link == this)
        {
            *link = next;
            break;
        }
    }
    // The part is deleted only after Revoke, so no COM registration still points to it.
    delete factoryPart;
}

CCmdTarget* COleObjectFactory::OnCreateObject()
{
    CObject* object = m_pRuntimeClass != nullptr ? m_pRuntimeClass->CreateObject() : nullptr;
    return static_cast<CCmdTarget*>(object);
}

BOOL COleObjectFactory::Register()
{
    if (IsRegistered())
        return TRUE;
    // m_bMultiInstance registers single use and otherwise multiple use, in both cases only as a
    // local server.
    const DWORD use = m_bMultiInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE;
    return SUCCEEDED(CoRegisterClassObject(m_clsid, static_cast<IClassFactory*>(factoryPart),
                                           CLSCTX_LOCAL_SERVER, use, &m_dwRegister));
}

void COleObjectFactory::Revoke()
{
    if (!IsRegistered())
        return;
    CoRevokeClassObject(m_dwRegister);
    m_dwRegister = 0;
}

BOOL COleObjectFactory::UpdateRegistry(BOOL registerServer)
{
    const std::wstring clsidKey = L"CLSID\\" + GuidText(m_clsid);
    const std::wstring progId = m_lpszProgID != nullptr ? m_lpszProgID : L"";
    if (!registerServer)
    {
        // The ProgID tree is deleted even if the CLSID tree failed, because the call comes before
        // "&& removed".
        bool removed = DeleteKeyTree(clsidKey);
        if (!progId.empty())
            removed = DeleteKeyTree(progId) && removed;
        return removed;
    }
    const std::wstring path = ModulePath(AfxGetInstanceHandle());
    if (path.empty())
        return FALSE;
    // Quoted, so that a path with blanks starts this program and nothing else.
    bool written =
        SetKeyValue(clsidKey, progId) && SetKeyValue(clsidKey + L"\\LocalServer32", L"\"" + path + L"\"");
    // Without a ProgID only the CLSID keys are written, with an empty default value.
    if (!progId.empty())
    {
        // The && chain stops at the first failed write, leaving later keys unwritten.
        written = written && SetKeyValue(clsidKey + L"\\ProgID", progId) && SetKeyValue(progId, progId) &&
                  SetKeyValue(progId + L"\\CLSID", GuidText(m_clsid));
    }
    return written;
}

BOOL PASCAL COleObjectFactory::RegisterAll()
{
    BOOL all = TRUE;
    for (COleObjectFactory* factory = firstFactory; factory != nullptr; factory = factory->next)
        all = factory->Register() && all;
    return all;
}

void PASCAL COleObjectFactory::RevokeAll()
{
    for (COleObjectFactory* factory = firstFactory; factory != nullptr; factory = factory->next)
        factory->Revoke();
}

BOOL PASCAL COleObjectFactory::UpdateRegistryAll(BOOL registerServer)
{
    BOOL all = TRUE;
    // As in RegisterAll, every factory is updated even after a failure.
    for (COleObjectFactory* factory = firstFactory; factory != nullptr; factory = factory->next)
        all = factory->UpdateRegistry(registerServer) && all;
    return all;
}

BOOL AFXAPI AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid, LPCTSTR fileName, LPCTSTR helpDir)
{
    // With no file name the module's own file is loaded; REGKIND_NONE loads it without registering
    // it.
    const std::wstring path = fileName != nullptr ? std::wstring(fileName) : ModulePath(instance);
    ITypeLib* library = nullptr;
    if (path.empty() || FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library)))
        return FALSE;
    TLIBATTR* attributes = nullptr;
    bool ours = false;
    if (SUCCEEDED(library->GetLibAttr(&attributes)))
    {
        // A library whose GUID differs from tlid is not registered, and the result is FALSE.
        ours = IsEqualGUID(attributes->guid, tlid);
        library->ReleaseTLibAttr(attributes);
    }
    // RegisterTypeLib takes non-const string pointers, so writable copies are passed.
    std::wstring registeredPath = path;
    std::wstring help = helpDir != nullptr ? helpDir : L"";
    const bool registered = ours && SUCCEEDED(RegisterTypeLib(library, registeredPath.data(),
                                                              helpDir != nullptr ? help.data() : nullptr));
    library->Release();
    return registered;
}

BOOL AFXAPI AfxOleUnregisterTypeLib(REFGUID tlid, WORD majorVersion, WORD minorVersion, LCID lcid)
{
    // SYS_WIN64 is fixed, so only the 64-bit registration is removed.
    return SUCCEEDED(UnRegisterTypeLib(tlid, majorVersion, minorVersion, lcid, SYS_WIN64));
}
