#pragma once
// The application's registered window messages (names in <halvex/Guids.h>), registered when the
// program's global objects are made.
#include <windows.h>

namespace Vorq
{

// A second instance asks the running one to show its windows; answered with the message's own number.
extern const UINT ShowInstanceMessage;
// A front panel passes the ASIO buffer size (wParam) to the device manager.
extern const UINT BufferSizeMessage;
// A front panel passes the base resolution of USB transactions (wParam) to the device manager.
extern const UINT BaseResolutionMessage;

} // namespace Vorq
