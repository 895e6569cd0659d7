#pragma once
// Where the windows of the interfaces plug into the device manager: a front panel (Vorq::Box) for
// model codes 1, 2, 5, 6 and 7, a bootloader window (Vorq::Bootloader) for model code 0. Each is a
// dialog and a Vorq::Device at once; the manager keeps its Device part and finds the window by a
// run-time cast. DeviceWindowTypes.cpp holds the types this program has; an interface whose model has
// no window type is listed as one without a window.
#include <afxwin.h>

#include <devicelib/Device.h>

namespace Vorq
{

class Manager;

namespace DeviceWindowTypes
{

// Makes the window of an interface of that model code on the path and creates it modelessly with the
// manager as parent: its Device part, which the caller owns from then on (DeviceWindow), or null when
// the model has no window here or the window could not be created (the object is then gone).
Device* Open(ModelCode model, const wchar_t* path, Manager& manager);
bool IsFrontPanel(Device* entry);
bool IsBootloader(Device* entry);
// A front panel's own SavePosition, run before the manager destroys it.
void SaveFrontPanelPosition(Device* entry);
// Ends what the window runs on threads of its own (a bootloader window's download) and waits for it;
// the manager calls it before it destroys the window.
void EndWork(Device* entry);

} // namespace DeviceWindowTypes

// The dialog of an entry.
inline CWnd* WindowOf(Device* entry)
{
    return dynamic_cast<CWnd*>(entry);
}

} // namespace Vorq
