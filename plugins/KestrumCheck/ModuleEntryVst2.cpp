// The VST 2 module's entry points: "VSTPluginMain" and its legacy name "main" (an alias in the
// module definition file), each creating one mono checker for the calling host.
#include "KestrumCheck.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    gHInstance = instance;
    return TRUE;
}

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback)
{
    return MakeVSTPlugin<KestrumCheck>(hostCallback);
}
