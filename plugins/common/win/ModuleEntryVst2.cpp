// The VST 2 module's entry points: "VSTPluginMain" and its legacy name "main" (an alias in the
// module definition file), each creating one checker for the calling host. Built into every
// checker's module; KESTRUM_CHECKER names the module's checker class and KESTRUM_CHECKER_HEADER its
// header (both set by kestrum_checker_modules).
#include KESTRUM_CHECKER_HEADER

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    gHInstance = instance;
    return TRUE;
}

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback)
{
    return MakeVSTPlugin<KESTRUM_CHECKER>(hostCallback);
}
