#pragma once
// What the tests of automation objects (the library's dispatch maps, the control application's server)
// pass through IDispatch: argument VARIANTs that the call owns, and the call itself with the arguments
// in the caller's order (header only).
#include <windows.h>

#include <oaidl.h>
#include <oleauto.h>

#include <vector>

namespace mfc_test
{

inline VARIANT Number(double value)
{
    VARIANT variant;
    VariantInit(&variant);
    V_VT(&variant) = VT_R8;
    V_R8(&variant) = value;
    return variant;
}

inline VARIANT Int(long value)
{
    VARIANT variant;
    VariantInit(&variant);
    V_VT(&variant) = VT_I4;
    V_I4(&variant) = value;
    return variant;
}

// A null text is a null BSTR, which servers take as an empty string.
inline VARIANT Text(const wchar_t* text)
{
    VARIANT variant;
    VariantInit(&variant);
    V_VT(&variant) = VT_BSTR;
    V_BSTR(&variant) = text != nullptr ? SysAllocString(text) : nullptr;
    return variant;
}

// Invokes a member with the arguments in the caller's order: IDispatch takes them last first, and a
// put's value as the named argument in front of them. The call owns every argument and the value, and
// clears them afterwards.
inline HRESULT InvokeInOrder(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> arguments,
                             const VARIANT* putValue, VARIANT* result, EXCEPINFO* exception,
                             UINT* argumentError)
{
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    if (putValue != nullptr)
    {
        reversed.insert(reversed.begin(), *putValue);
        parameters.rgdispidNamedArgs = &named;
        parameters.cNamedArgs = 1;
    }
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result,
                                      exception, argumentError);
    for (VARIANT& argument : reversed)
        VariantClear(&argument);
    return hr;
}

} // namespace mfc_test
