// The automation server's class factory, a global object of the program: "Brevant.Application",
// one object per process.
#include <afxdisp.h>

#include <halvex/Guids.h>

#include "Proxy.h"

namespace Vorq
{

COleObjectFactory automationFactory(Halvex::AutomationClass, RUNTIME_CLASS(Proxy), TRUE,
                                    L"Brevant.Application");

} // namespace Vorq
