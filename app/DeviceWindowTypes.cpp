// The window types of this build: none yet, so every interface is listed as one without a window.
#include "DeviceWindowTypes.h"

namespace Vorq::DeviceWindowTypes
{

Device* Open(ModelCode, const wchar_t*, Manager&)
{
    return nullptr;
}

bool IsFrontPanel(Device*)
{
    return false;
}

bool IsBootloader(Device*)
{
    return false;
}

void SaveFrontPanelPosition(Device*)
{
}

} // namespace Vorq::DeviceWindowTypes
