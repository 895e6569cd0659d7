// The VST 3 module's entry points: the plug-in factory with its one class, and InitDll and ExitDll.
// Built into every checker's module; KESTRUM_CHECKER names the module's checker class and
// KESTRUM_CHECKER_HEADER its header (both set by kestrum_checker_modules).
#include KESTRUM_CHECKER_HEADER

#include "iplug/IPlugVST3Factory.h"

#include <halvex/Version.h>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <windows.h>

using namespace Steinberg;

namespace
{
HINSTANCE gModule = nullptr;

FUnknown* CreateChecker(void*)
{
    static WDL_Mutex creationLock;
    WDL_MutexLock lock(creationLock);
    try
    {
        auto* checker = new KESTRUM_CHECKER(IPlugInstanceInfo{});
        return static_cast<Vst::IAudioProcessor*>(checker);
    }
    catch (...)
    {
        // Nothing may be thrown across the module boundary; the host sees a failed creation.
        return nullptr;
    }
}
} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    gModule = instance;
    return TRUE;
}

extern "C" bool InitDll()
{
    gHInstance = gModule;
    return true;
}

extern "C" bool ExitDll()
{
    return true;
}

extern "C" IPluginFactory* PLUGIN_API GetPluginFactory()
{
    const CheckerIdentity& identity = KESTRUM_CHECKER::kIdentity;
    static const PFactoryInfo factoryInfo(kCheckerMaker, "https://www.halvex.example",
                                          "support@halvex.example", PFactoryInfo::kUnicode);
    static const TUID classId =
        INLINE_UID(kIPlugVST3ClassIdPrefix1, kIPlugVST3ClassIdPrefix2,
                   static_cast<uint32>(identity.manufacturerId), static_cast<uint32>(identity.uniqueId));
    static const PClassInfo2 classInfo(classId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                       identity.name, Vst::kSimpleModeSupported, "Tools", "",
                                       HALVEX_PLUGIN_VERSION_TEXT, "VST 3.6.9");
    return IPlugVST3Factory::Acquire(factoryInfo, classInfo, CreateChecker);
}
