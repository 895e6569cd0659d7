// The window types of this build: the bootloader window; front panels are not here yet, so an
// interface of another model is listed as one without a window.
#include "DeviceWindowTypes.h"

#include <Bootloader.h>

#include "Manager.h"

namespace Vorq::DeviceWindowTypes
{

Device* Open(ModelCode model, const wchar_t* path, Manager& manager)
{
    if (model != 0)
        return nullptr;
    auto* window = new Bootloader(path, &manager);
    if (!window->Create(Bootloader::IDD, &manager))
    {
        delete window;
        return nullptr;
    }
    return window;
}

bool IsFrontPanel(Device*)
{
    return false;
}

bool IsBootloader(Device* entry)
{
    return dynamic_cast<Bootloader*>(entry) != nullptr;
}

void EndWork(Device* entry)
{
    if (auto* bootloader = dynamic_cast<Bootloader*>(entry))
        bootloader->EndWorker();
}

void SaveFrontPanelPosition(Device*)
{
}

} // namespace Vorq::DeviceWindowTypes
