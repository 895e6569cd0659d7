// The program's global objects, made before start-up in this order and destroyed at exit in the
// reverse order.
#include <halvex/Guids.h>

#include "App.h"
#include "Messages.h"

namespace Vorq
{

App theApp;

const UINT ShowInstanceMessage = RegisterWindowMessageW(Halvex::ShowInstanceMessageName);
const UINT BufferSizeMessage = RegisterWindowMessageW(Halvex::BufferSizeMessageName);
const UINT BaseResolutionMessage = RegisterWindowMessageW(Halvex::BaseResolutionMessageName);

} // namespace Vorq
