#pragma once
// Dispatch maps and interface maps of automation objects. Each dispatch-map entry names a member
// (its external name and dispid), the types the map gives it (the result's VARTYPE and a string of
// parameter VARTYPEs) and thunks that call the C++ member. IDispatch::Invoke follows the map: every
// argument is converted with VariantChangeType to the map's type before the thunk reads it, and the
// result is converted to the map's result type, whatever a type library says.
#include <oaidl.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include <vq/mfc/CmdTarget.h>

// Parameter strings: one VARTYPE per character.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"

namespace vq::mfc::detail
{

// Calls a member with the arguments (in declaration order, converted to the map's types); the result,
// when the member has one, is stored into `result` as a fresh VARIANT. DISP_E_TYPEMISMATCH, with the
// member not called, when an argument cannot be read as its C++ parameter's type.
using DispatchThunk = HRESULT (*)(CCmdTarget* target, VARIANT* arguments, VARIANT* result);

enum class DispatchKind
{
    Method,
    Property,
};

// The VARTYPE a C++ parameter or result is read or written as.
template <class T> constexpr VARTYPE NativeType()
{
    if constexpr (std::is_same_v<T, LPCWSTR> || std::is_same_v<T, BSTR>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, short>)
        return VT_I2;
    else
    {
        static_assert(std::is_same_v<T, long> || std::is_same_v<T, int>,
                      "a type that dispatch maps do not carry");
        return VT_I4;
    }
}

// Reads an argument already converted to NativeType<T>().
template <class T> T ArgumentValue(const VARIANT& argument)
{
    if constexpr (NativeType<T>() == VT_BSTR)
        return V_BSTR(&argument);
    else if constexpr (NativeType<T>() == VT_I2)
        return V_I2(&argument);
    else
        return static_cast<T>(V_I4(&argument));
}

// Stores a C++ result; a BSTR result is handed over to the VARIANT.
template <class T> void StoreResult(VARIANT* result, T value)
{
    VariantInit(result);
    V_VT(result) = NativeType<T>();
    if constexpr (NativeType<T>() == VT_BSTR)
        V_BSTR(result) = value;
    else if constexpr (NativeType<T>() == VT_I2)
        V_I2(result) = value;
    else
        V_I4(result) = static_cast<LONG>(value);
}

// Converts an argument to the type its C++ parameter reads (nothing to do when the map's type is that
// type already); false when it cannot be converted.
bool ToNativeType(VARIANT& argument, VARTYPE type);

template <class Member> struct MemberTraits;
template <class Class, class Result, class... Arguments> struct MemberTraits<Result (Class::*)(Arguments...)>
{
    using ClassType = Class;
    using ResultType = Result;
    static constexpr std::size_t Count = sizeof...(Arguments);
    static constexpr VARTYPE ArgumentTypes[sizeof...(Arguments) + 1] = {NativeType<Arguments>()..., VT_EMPTY};

    template <Result (Class::*Function)(Arguments...), std::size_t... I>
    static void Call(CCmdTarget* target, VARIANT* arguments, VARIANT* result, std::index_sequence<I...>)
    {
        auto* object = static_cast<Class*>(target);
        if constexpr (std::is_void_v<Result>)
            (object->*Function)(ArgumentValue<Arguments>(arguments[I])...);
        else
            StoreResult<Result>(result, (object->*Function)(ArgumentValue<Arguments>(arguments[I])...));
    }
};

template <auto Function> HRESULT Thunk(CCmdTarget* target, VARIANT* arguments, VARIANT* result)
{
    using Traits = MemberTraits<decltype(Function)>;
    for (std::size_t i = 0; i < Traits::Count; ++i)
    {
        if (!ToNativeType(arguments[i], Traits::ArgumentTypes[i]))
            return DISP_E_TYPEMISMATCH;
    }
    Traits::template Call<Function>(target, arguments, result, std::make_index_sequence<Traits::Count>());
    return S_OK;
}

// The setter thunk, or none for CCmdTarget::SetNotSupported (a put then fails).
template <auto Function> constexpr DispatchThunk SetterThunk()
{
    if constexpr (std::is_same_v<decltype(Function), void (CCmdTarget::*)()>)
        return nullptr;
    else
        return &Thunk<Function>;
}

// An interface-map entry answers its IID with one of the object's parts.
enum class InterfacePart
{
    Dispatch,
};

} // namespace vq::mfc::detail

struct AFX_DISPMAP_ENTRY
{
    const char* lpszName;
    DISPID lDispID;
    const char* lpszParams; // the parameters' VARTYPEs, one per character (VTS_ strings)
    VARTYPE vt;             // the result of a method or get (VT_EMPTY: none), the value of a put
    vq::mfc::detail::DispatchKind kind;
    vq::mfc::detail::DispatchThunk pfn;    // the method, or the property's getter
    vq::mfc::detail::DispatchThunk pfnSet; // the property's setter; null when it cannot be set
};

struct AFX_DISPMAP
{
    const AFX_DISPMAP*(PASCAL* pfnGetBaseMap)();
    const AFX_DISPMAP_ENTRY* lpEntries;
};

struct AFX_INTERFACEMAP_ENTRY
{
    const IID* piid;
    vq::mfc::detail::InterfacePart part;
};

struct AFX_INTERFACEMAP
{
    const AFX_INTERFACEMAP*(PASCAL* pfnGetBaseMap)();
    const AFX_INTERFACEMAP_ENTRY* pEntry;
    std::size_t count;
};

#define DECLARE_DISPATCH_MAP()                                                                               \
protected:                                                                                                   \
    static const AFX_DISPMAP* PASCAL GetThisDispatchMap();                                                   \
    const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                                              \
    const AFX_DISPMAP* theClass::GetDispatchMap() const                                                      \
    {                                                                                                        \
        return GetThisDispatchMap();                                                                         \
    }                                                                                                        \
    const AFX_DISPMAP* PASCAL theClass::GetThisDispatchMap()                                                 \
    {                                                                                                        \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_DISPMAP_ENTRY dispatchEntries[] = {

#define END_DISPATCH_MAP()                                                                                   \
    {                                                                                                        \
        nullptr, DISPID_UNKNOWN, nullptr, VT_EMPTY, vq::mfc::detail::DispatchKind::Method, nullptr, nullptr  \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_DISPMAP dispatchMap = {&TheBaseClass::GetThisDispatchMap, &dispatchEntries[0]};         \
    return &dispatchMap;                                                                                     \
    }

// A method: its result type (VT_EMPTY for none) and its parameter types.
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)                   \
    {szExternalName,                                                                                         \
     dispid,                                                                                                 \
     vtsParams,                                                                                              \
     vtRetVal,                                                                                               \
     vq::mfc::detail::DispatchKind::Method,                                                                  \
     &vq::mfc::detail::Thunk<&theClass::pfnMember>,                                                          \
     nullptr},

// A property with a getter and a setter (SetNotSupported for a read-only one).
#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType)                    \
    DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, VTS_NONE)

// An indexed property: the getter takes the parameters, the setter the parameters and then the value.
#define DISP_PROPERTY_PARAM_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType, vtsParams)      \
    {szExternalName,                                                                                         \
     dispid,                                                                                                 \
     vtsParams,                                                                                              \
     vtPropType,                                                                                             \
     vq::mfc::detail::DispatchKind::Property,                                                                \
     &vq::mfc::detail::Thunk<&theClass::pfnGet>,                                                             \
     vq::mfc::detail::SetterThunk<&theClass::pfnSet>()},

#define DECLARE_INTERFACE_MAP()                                                                              \
protected:                                                                                                   \
    static const AFX_INTERFACEMAP* PASCAL GetThisInterfaceMap();                                             \
    const AFX_INTERFACEMAP* GetInterfaceMap() const override;

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                                             \
    const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const                                                \
    {                                                                                                        \
        return GetThisInterfaceMap();                                                                        \
    }                                                                                                        \
    const AFX_INTERFACEMAP* PASCAL theClass::GetThisInterfaceMap()                                           \
    {                                                                                                        \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_INTERFACEMAP_ENTRY interfaceEntries[] = {

// Only the object's IDispatch part is offered under another IID.
#define INTERFACE_PART(theClass, iid, localClass) {&iid, vq::mfc::detail::InterfacePart::localClass},

#define END_INTERFACE_MAP()                                                                                  \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_INTERFACEMAP interfaceMap = {&TheBaseClass::GetThisInterfaceMap, &interfaceEntries[0],  \
                                                  sizeof(interfaceEntries) / sizeof(interfaceEntries[0])};   \
    return &interfaceMap;                                                                                    \
    }
