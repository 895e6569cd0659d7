// The COM entry points of HalvexUAC_64.dll: its one creatable class and its registration. The module
// exports these and the kit's DllGetClassObject and DllCanUnloadNow through HalvexUAC_64.def.
#include "AsioDriver.h"
#include "DriverIdentity.h"
#include "Registration.h"

#include <dshow/ClassFactory.h>

CFactoryTemplate g_Templates[] = {
    {Vorq::AsioDriverName, &Halvex::AsioDriverClass, &Vorq::Asio::CreateInstance}};
int g_cTemplates = 1;

STDAPI DllRegisterServer()
{
    return Vorq::RegisterAsioDriver(Vorq::HalvexAsioDriver, Vorq::CurrentModule());
}

STDAPI DllUnregisterServer()
{
    return Vorq::UnregisterAsioDriver(Vorq::HalvexAsioDriver);
}
