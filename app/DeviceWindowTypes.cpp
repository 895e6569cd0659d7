// The window types of this program: a bootloader window for model code 0, a front panel for model
// codes 1, 2, 5, 6 and 7.
#include "DeviceWindowTypes.h"

#include <memory>

#include <Bootloader.h>

#include "Manager.h"
#include "panels/Box.h"

namespace Vorq::DeviceWindowTypes
{

namespace
{

// The unique_ptr deletes the object when Create fails, so a null result leaves nothing to own; on
// success ownership passes to the caller through release.
template <class Window> Device* CreateFor(const wchar_t* path, Manager& manager)
{
    auto window = std::make_unique<Window>(path, &manager);
    if (!window->Create(Window::IDD, &manager))
        return nullptr;
    return window.release();
}

} // namespace

Device* Open(ModelCode model, const wchar_t* path, Manager& manager)
{
    // Every model except the bootloader gets a front panel, so callers check first that the model
    // has a window type at all.
    return model == Halvex::Model::Bootloader ? CreateFor<Bootloader>(path, manager)
                                              : CreateFor<Box>(path, manager);
}

bool IsFrontPanel(Device* entry)
{
    return dynamic_cast<Box*>(entry) != nullptr;
}

bool IsBootloader(Device* entry)
{
    return dynamic_cast<Bootloader*>(entry) != nullptr;
}

void EndWork(Device* entry)
{
    // Only a bootloader window runs work of its own here; for any other entry this does nothing.
    if (auto* bootloader = dynamic_cast<Bootloader*>(entry))
        bootloader->EndWorker();
}

void SaveFrontPanelPosition(Device* entry)
{
    if (auto* box = dynamic_cast<Box*>(entry))
        box->SavePosition();
}

} // namespace Vorq::DeviceWindowTypes
