// A DLL of the project with one export, loaded by the harness test as a host loads a module.
#include <windows.h>

extern "C" __declspec(dllexport) int HarnessProbeAdd(int a, int b)
{
    return a + b;
}
