#pragma once
// The class library's base layer: objects with run-time class information (CObject, CRuntimeClass,
// the DECLARE_/IMPLEMENT_ macros) and the string class. A stand-in written over Win32; see
// platform/mfc/README.md for what it covers.
#include <windows.h>

#include <afxstr.h>

#define AFXAPI __stdcall
#ifndef PASCAL
#define PASCAL __stdcall
#endif
#define afx_msg

class CObject;

namespace vq::mfc::detail
{
// The library lets GetSafeHwnd, GetSafeHandle and GetSafeHdc be called through a null pointer; the
// barrier keeps the compiler from assuming `this` is never null and folding the test away.
inline bool IsNullObject(const void* object)
{
    __asm__("" : "+r"(object));
    return object == nullptr;
}
} // namespace vq::mfc::detail

struct CRuntimeClass
{
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject*(PASCAL* m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class; null for a class without dynamic creation.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* baseClass) const;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass class##class_name;                                                            \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* PASCAL CreateObject();

#define VQ_MFC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, create)                                   \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name), 0xFFFF,      \
                                                         create, RUNTIME_CLASS(base_class_name)};            \
    CRuntimeClass* class_name::GetRuntimeClass() const                                                       \
    {                                                                                                        \
        return RUNTIME_CLASS(class_name);                                                                    \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    VQ_MFC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* PASCAL class_name::CreateObject()                                                               \
    {                                                                                                        \
        return new class_name;                                                                               \
    }                                                                                                        \
    VQ_MFC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)

class CObject
{
public:
    static const CRuntimeClass classCObject;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// The object when it is of the class (or derives from it), else null.
CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* runtimeClass, CObject* object);
#define DYNAMIC_DOWNCAST(class_name, object)                                                                 \
    (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), object)))
