/*
 * Provides the root of the runtime class system: CObject's CRuntimeClass, derivation checks along
 * m_pBaseClass chains, creation through a class's creation function, and a checked downcast. It
 * also holds the per-thread table of temporary wrappers and the call that destroys them.
 */
#include <afx.h>

#include "TemporaryObjects.h"

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* baseClass) const
{
    // A class counts as derived from itself, and a null baseClass gives FALSE because the loop
    // stops before comparing.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == baseClass)
            return TRUE;
    return FALSE;
}

CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* runtimeClass, CObject* object)
{
    return object != nullptr && object->IsKindOf(runtimeClass) ? object : nullptr;
}

namespace vq::mfc::detail
{

std::map<TemporaryObjects::Key, TemporaryObjects::Entry>& TemporaryObjects::Objects()
{
    // thread_local gives each thread its own table, so DeleteAll clears only the calling thread's
    // temporaries.
    thread_local std::map<Key, Entry> objects;
    return objects;
}

void TemporaryObjects::DeleteAll()
{
    // The table is moved out and the original cleared before any destroy runs, so a destroy that
    // calls Get again fills a fresh table, not the one being walked.
    auto objects = std::move(Objects());
    Objects().clear();
    for (auto& [key, entry] : objects)
        entry.destroy();
}

} // namespace vq::mfc::detail
