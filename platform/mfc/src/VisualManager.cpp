/*
 * Holds one process-wide visual manager, created from a runtime class and replaced on each
 * SetDefaultManager call; GetInstance returns it, or null before the first call.
 */
#include <afxcontrolbars.h>

#include <memory>

#include <vq/mfc/detail/Rules.h>

IMPLEMENT_DYNCREATE(CMFCVisualManager, CObject)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows, CMFCVisualManager)

namespace
{

std::unique_ptr<CMFCVisualManager>& Instance()
{
    static std::unique_ptr<CMFCVisualManager> instance;
    return instance;
}

} // namespace

void PASCAL CMFCVisualManager::SetDefaultManager(CRuntimeClass* managerClass)
{
    if (managerClass == nullptr || !managerClass->IsDerivedFrom(RUNTIME_CLASS(CMFCVisualManager)))
        vq::mfc::detail::Fail("SetDefaultManager with a class that is no visual manager");
    // reset deletes the previous manager, so any pointer from an earlier GetInstance no longer
    // points to a live object.
    Instance().reset(static_cast<CMFCVisualManager*>(managerClass->CreateObject()));
}

CMFCVisualManager* PASCAL CMFCVisualManager::GetInstance()
{
    return Instance().get();
}
