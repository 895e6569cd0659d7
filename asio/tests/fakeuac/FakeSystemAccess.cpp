// The device-access seam of test builds that stream through the fake kernel.
#include "FakeUac.h"

namespace Vorq
{

DeviceAccess& DeviceAccess::System()
{
    return asio_test::fakeuac::Instance();
}

} // namespace Vorq
