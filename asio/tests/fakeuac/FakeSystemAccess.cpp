// The device-access seam of test builds that stream through the fake kernel.
#include "FakeUac.h"

namespace Vorq
{

DeviceAccess& DeviceAccess::System()
{
    return FakeUac::Instance();
}

} // namespace Vorq
