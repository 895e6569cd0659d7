#pragma once
// The visual manager, as far as start-up names it: the application chooses the manager class that
// the library's own controls draw with. The controls used here are the system's, which draw with the
// native theme whatever the choice.
#include <afxwin.h>

class CMFCVisualManager : public CObject
{
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    CMFCVisualManager() = default;

    // Replaces the manager in use by a new object of that class (a CMFCVisualManager class).
    static void PASCAL SetDefaultManager(CRuntimeClass* managerClass);
    // The manager in use; null before SetDefaultManager.
    static CMFCVisualManager* PASCAL GetInstance();
};

class CMFCVisualManagerWindows : public CMFCVisualManager
{
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    CMFCVisualManagerWindows() = default;
};
