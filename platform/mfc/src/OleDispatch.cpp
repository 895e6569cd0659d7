// A command target's IDispatch: reference counting on the object, QueryInterface through the
// interface map, and Invoke following the dispatch map.
#include <afxdisp.h>

#include <cstring>
#include <vector>

namespace vq::mfc::detail
{

namespace
{

// The error of a put on a property without setter, as scripts know it ("property is read-only").
constexpr HRESULT SetNotSupportedError = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 383);
constexpr wchar_t SetNotSupportedText[] = L"The property is read-only.";

// Owns converted arguments until the call returns.
class ArgumentList
{
public:
    // Every slot starts as VT_EMPTY, so the destructor's VariantClear is valid even for slots that
    // a failed conversion never filled.
    explicit ArgumentList(std::size_t count) : values(count)
    {
        for (VARIANT& value : values)
            VariantInit(&value);
    }
    ~ArgumentList()
    {
        for (VARIANT& value : values)
            VariantClear(&value);
    }
    // A copy would clear the same variants a second time.
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    // This is the contiguous array in declared parameter order, as the map's functions receive it.
    VARIANT* Data() { return values.data(); }
    VARIANT& operator[](std::size_t index) { return values[index]; }

private:
    std::vector<VARIANT> values;
};

// True for a string argument that holds a null string, directly or through references.
bool IsNullString(const VARIANT& argument)
{
    const VARIANT* value = &argument;
    // Only one level of VT_BYREF|VT_VARIANT is followed. A reference to a VT_BSTR holding null
    // gives true.
    if (V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value) != nullptr)
        value = V_VARIANTREF(value);
    if (V_VT(value) == VT_BSTR)
        return V_BSTR(value) == nullptr;
    if (V_VT(value) == (VT_BYREF | VT_BSTR))
        return V_BSTRREF(value) == nullptr || *V_BSTRREF(value) == nullptr;
    return false;
}

// The argument as the map's type. A null string stays null, where the system's copy would make an
// empty string of it.
HRESULT ConvertArgument(VARIANT& converted, VARIANT& argument, VARTYPE type)
{
    // converted must be empty on entry; argument is only read, and the caller's own variants stay
    // unchanged.
    if (type == VT_BSTR && IsNullString(argument))
    {
        V_VT(&converted) = VT_BSTR;
        V_BSTR(&converted) = nullptr;
        return S_OK;
    }
    return VariantChangeType(&converted, &argument, 0, type);
}

} // namespace

class DispatchPart final : public IDispatch
{
public:
    // owner must outlive this part; CCmdTarget deletes it in its destructor.
    explicit DispatchPart(CCmdTarget& owner) : owner(owner) {}

    // All three IUnknown methods forward to the owner, so the object and its IDispatch share one
    // reference count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return owner.ExternalQueryInterface(&iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner.ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner.ExternalRelease(); }

    // Clients find the types in the registered type library, not through the object.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info != nullptr)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (names == nullptr || ids == nullptr || count == 0)
            return E_INVALIDARG;
        HRESULT result = S_OK;
        // Only names[0] is looked up. For names {"Visible", "x"} the member's id is still stored
        // in ids[0], but the result is DISP_E_UNKNOWNNAME.
        const AFX_DISPMAP_ENTRY* entry = names[0] != nullptr ? FindByName(names[0]) : nullptr;
        ids[0] = entry != nullptr ? entry->lDispID : DISPID_UNKNOWN;
        if (entry == nullptr)
            result = DISP_E_UNKNOWNNAME;
        // Parameters are never passed by name.
        for (UINT i = 1; i < count; ++i)
        {
            ids[i] = DISPID_UNKNOWN;
            result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override
    {
        const AFX_DISPMAP_ENTRY* entry = FindById(id);
        if (entry == nullptr)
            return DISP_E_MEMBERNOTFOUND;
        if (parameters == nullptr)
            return E_INVALIDARG;
        // PROPERTYPUT and PROPERTYPUTREF are both treated as a put, which only Property entries
        // accept. Calls that are neither a put nor a method or get are refused.
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (put && entry->kind != DispatchKind::Property)
            return DISP_E_MEMBERNOTFOUND;
        if (!put && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
            return DISP_E_MEMBERNOTFOUND;

        // lpszParams holds one character per declared parameter, each character being that
        // parameter's VARTYPE; "" means no parameters.
        const std::size_t declared = std::strlen(entry->lpszParams);
        if (put)
        {
            // A put needs exactly one named argument, and it must be DISPID_PROPERTYPUT.
            if (parameters->cNamedArgs != 1 || parameters->rgdispidNamedArgs == nullptr ||
                parameters->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
        }
        else if (parameters->cNamedArgs != 0)
        {
            return DISP_E_NONAMEDARGS;
        }
        // A put adds its value to the declared parameters: a property with one index parameter
        // expects 2 arguments.
        const std::size_t expected = declared + (put ? 1 : 0);
        if (parameters->cArgs != expected || (expected != 0 && parameters->rgvarg == nullptr))
            return DISP_E_BADPARAMCOUNT;
        // This is checked after the counts, so a wrong-count put on a property without setter gets
        // DISP_E_BADPARAMCOUNT.
        if (put && entry->pfnSet == nullptr)
            return SetNotSupported(exception);

        // The arguments come last first; the value of a put is the named argument at index 0.
        ArgumentList arguments(expected);
        for (std::size_t i = 0; i < expected; ++i)
        {
            // With 3 declared parameters and no put, i = 0, 1, 2 read rgvarg 2, 1, 0. With 1
            // declared parameter and a put, i = 0 reads rgvarg 1 (the index) and i = 1 reads
            // rgvarg 0 (the value), converted to entry->vt.
            const std::size_t source = put && i == declared ? 0 : expected - 1 - i;
            const VARTYPE type = i < declared ? static_cast<VARTYPE>(entry->lpszParams[i]) : entry->vt;
            const HRESULT converted = ConvertArgument(arguments[i], parameters->rgvarg[source], type);
            if (FAILED(converted))
            {
                // The position reported is the index into rgvarg, not the declared position.
                if (argumentError != nullptr)
                    *argumentError = static_cast<UINT>(source);
                // Every other conversion failure is reported as a type mismatch.
                return converted == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
            }
        }

        VARIANT value;
        VariantInit(&value);
        const HRESULT called = put ? entry->pfnSet(&owner, arguments.Data(), &value)
                                   : entry->pfn(&owner, arguments.Data(), &value);
        if (FAILED(called))
            return called;
        // A put, a VT_EMPTY return type or no result pointer drops the value; a given result is
        // left empty.
        if (put || entry->vt == VT_EMPTY || result == nullptr)
        {
            VariantClear(&value);
            if (result != nullptr)
                VariantInit(result);
            return S_OK;
        }
        VariantInit(result);
        // The value is copied when it already has the declared type, else converted; a failed
        // conversion is returned as the call's result.
        const HRESULT stored = V_VT(&value) == entry->vt ? VariantCopy(result, &value)
                                                         : VariantChangeType(result, &value, 0, entry->vt);
        VariantClear(&value);
        return stored;
    }

private:
    const AFX_DISPMAP_ENTRY* FindById(DISPID id) const
    {
        // The walk goes from the owner's map through pfnGetBaseMap to the base maps, and each
        // entry list ends at an entry with a null name. The first match wins, so a derived entry
        // hides a base entry with the same id.
        for (const AFX_DISPMAP* map = owner.GetDispatchMap(); map != nullptr;
             map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
        {
            for (const AFX_DISPMAP_ENTRY* entry = map->lpEntries;
                 entry != nullptr && entry->lpszName != nullptr; ++entry)
            {
                if (entry->lDispID == id)
                    return entry;
            }
        }
        return nullptr;
    }

    // Names compare without regard to case, as script languages expect.
    const AFX_DISPMAP_ENTRY* FindByName(const wchar_t* name) const
    {
        for (const AFX_DISPMAP* map = owner.GetDispatchMap(); map != nullptr;
             map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
        {
            for (const AFX_DISPMAP_ENTRY* entry = map->lpEntries;
                 entry != nullptr && entry->lpszName != nullptr; ++entry)
            {
                // The wide name is converted to a narrow string and compared in the invariant
                // locale, so "visible" matches "Visible".
                if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry->lpszName, -1,
                                   CStringA(name).GetString(), -1) == CSTR_EQUAL)
                    return entry;
            }
        }
        return nullptr;
    }

    static HRESULT SetNotSupported(EXCEPINFO* exception)
    {
        if (exception != nullptr)
        {
            *exception = EXCEPINFO{};
            // A null application name becomes an empty source string.
            exception->bstrSource = SysAllocString(AfxGetAppName() != nullptr ? AfxGetAppName() : L"");
            exception->bstrDescription = SysAllocString(SetNotSupportedText);
            exception->scode = SetNotSupportedError;
        }
        // DISP_E_EXCEPTION tells the caller to read the EXCEPINFO filled above.
        return DISP_E_EXCEPTION;
    }

    CCmdTarget& owner;
};

bool ToNativeType(VARIANT& argument, VARTYPE type)
{
    if (V_VT(&argument) == type)
        return true;
    // Conversion is done in place, with the same variant as source and destination; true when the
    // type already matches.
    return SUCCEEDED(VariantChangeType(&argument, &argument, 0, type));
}

} // namespace vq::mfc::detail

CCmdTarget::~CCmdTarget()
{
    delete dispatchPart;
}

void CCmdTarget::EnableAutomation()
{
    // The part is created once; later calls keep the same one.
    if (dispatchPart == nullptr)
        dispatchPart = new vq::mfc::detail::DispatchPart(*this);
}

LPDISPATCH CCmdTarget::GetIDispatch(BOOL addRef)
{
    // This is null until EnableAutomation. With addRef, the owner's count is raised for the
    // caller.
    if (dispatchPart != nullptr && addRef)
        dispatchPart->AddRef();
    return dispatchPart;
}

ULONG CCmdTarget::InternalAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_dwRef));
}

ULONG CCmdTarget::InternalRelease()
{
    const long count = InterlockedDecrement(&m_dwRef);
    // At zero, OnFinalRelease deletes the object by default, so nothing may touch this after it.
    if (count == 0)
        OnFinalRelease();
    return static_cast<ULONG>(count);
}

ULONG CCmdTarget::ExternalAddRef()
{
    // External and internal references use the same counter, m_dwRef.
    return InternalAddRef();
}

ULONG CCmdTarget::ExternalRelease()
{
    return InternalRelease();
}

void CCmdTarget::OnFinalRelease()
{
    // An object released to zero must have been created with new.
    delete this;
}

HRESULT CCmdTarget::ExternalQueryInterface(const void* iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    const IID& wanted = *static_cast<const IID*>(iid);
    // Without EnableAutomation no interface is given, not even IUnknown.
    if (dispatchPart == nullptr)
        return E_NOINTERFACE;
    // IUnknown and IDispatch are always accepted. Any IID listed in the interface map chain is
    // too, and each accepted IID gets the same IDispatch pointer.
    bool found = IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_IDispatch);
    for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map != nullptr && !found;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
    {
        for (std::size_t i = 0; i < map->count && !found; ++i)
            found = IsEqualIID(wanted, *map->pEntry[i].piid);
    }
    if (!found)
        return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(dispatchPart);
    // One reference is added for the caller.
    InternalAddRef();
    return S_OK;
}

const AFX_DISPMAP* PASCAL CCmdTarget::GetThisDispatchMap()
{
    // CCmdTarget itself has no map, and a null map ends the walks in FindById, FindByName and
    // ExternalQueryInterface.
    return nullptr;
}

const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const
{
    return GetThisDispatchMap();
}

const AFX_INTERFACEMAP* PASCAL CCmdTarget::GetThisInterfaceMap()
{
    return nullptr;
}

const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const
{
    return GetThisInterfaceMap();
}
