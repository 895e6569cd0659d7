// The window types of this program: a front panel for model codes 1, 2, 5, 6 and 7. Interfaces in
// their bootloader are listed without a window.
#include "DeviceWindowTypes.h"

#include "Manager.h"
#include "panels/Box.h"

namespace Vorq::DeviceWindowTypes
{

Device* Open(ModelCode model, const wchar_t* path, Manager& manager)
{
    if (model == 0)
        return nullptr;
    auto* window = new Box(path, &manager);
    if (window->Create(Box::IDD, &manager))
        return window;
    delete window;
    return nullptr;
}

bool IsFrontPanel(Device* entry)
{
    return dynamic_cast<Box*>(entry) != nullptr;
}

bool IsBootloader(Device*)
{
    return false;
}

void SaveFrontPanelPosition(Device* entry)
{
    if (auto* box = dynamic_cast<Box*>(entry))
        box->SavePosition();
}

} // namespace Vorq::DeviceWindowTypes
