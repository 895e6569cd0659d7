// The device manager's window list: enumeration in the device set's order, new windows for new paths,
// and the end of the windows whose interface has gone.
#include "Manager.h"

#include <algorithm>

#include <devicelib/CriticalSectionGuard.h>
#include <devicelib/DeviceAccess.h>
#include <devicelib/ModelFamily.h>
#include <halvex/Guids.h>
#include <vq/mfc/MessageState.h>

#include "DeviceWindowTypes.h"

namespace Vorq
{

namespace
{

// How often deferred windows are checked for whether their own loops have returned.
constexpr UINT GoneWindowCheckMs = 100;

bool HasWindowType(ModelCode model)
{
    // Filters before DeviceWindowTypes::Open, which would otherwise make a front panel for any
    // model that is not the bootloader.
    return model == Halvex::Model::Bootloader || HasFrontPanel(model);
}

} // namespace

void DestroyDeviceWindow::operator()(Device* entry) const
{
    // The window is destroyed before its object is deleted. An entry that is not a CWnd is only
    // deleted.
    if (CWnd* window = WindowOf(entry))
        window->DestroyWindow();
    delete entry;
}

DeviceWindowList::iterator FindDeviceWindowByPath(DeviceWindowList::iterator first,
                                                  DeviceWindowList::iterator last, const std::wstring& path)
{
    // The comparison is exact and case-sensitive.
    return std::find_if(first, last, [&path](const DeviceWindow& entry) { return entry->GetPath() == path; });
}

// A notice that arrives while a walk runs (its handler reached through a message that the walk's own
// work let in) must not start a second walk over the half-built list: it is noted, and the walk runs
// once more when it ends.
bool Manager::EnumerateDevices()
{
    if (enumerating)
    {
        // Returning true tells the notice handler the change is taken care of; the running walk
        // will repeat.
        enumerateAgain = true;
        return true;
    }
    enumerating = true;
    bool result;
    do
    {
        enumerateAgain = false;
        result = EnumerateOnce();
    } while (enumerateAgain);
    enumerating = false;
    return result;
}

bool Manager::EnumerateOnce()
{
    // Cleared on every walk and set again only if a path in this walk has that model.
    sefira = false;
    CriticalSectionGuard guard(&lock);
    std::vector<std::wstring> paths;
    // On failure the list is left untouched, because it has not been swapped out yet.
    if (!DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths))
        return false;

    DeviceWindowList stale;
    // Every window moves to stale. Windows whose path is still listed are spliced back in path
    // order, and stale is left with only the removed ones. Example: with windows A and B and paths
    // B and C, the list becomes B, then a new C, and A is destroyed.
    stale.swap(deviceWindows);
    for (const std::wstring& path : paths)
    {
        const auto found = FindDeviceWindowByPath(stale.begin(), stale.end(), path);
        if (found != stale.end())
        {
            // splice moves the node without touching the window, and it keeps the entry's
            // iterators valid.
            deviceWindows.splice(deviceWindows.end(), stale, found);
            continue;
        }
        OpenDeviceWindow(path);
    }
    DestroyDeviceWindows(stale);
    RefreshDeviceList();
    return true;
}

void Manager::OpenDeviceWindow(const std::wstring& path)
{
    // A temporary Device opened only to read the model; it closes when this call returns.
    const Device probe(path.c_str());
    const ModelCode model = probe.GetModel();
    if (model == Halvex::Model::Sefira)
    {
        sefira = true;
        return;
    }
    if (!HasWindowType(model))
        return;
    DeviceWindow entry(DeviceWindowTypes::Open(model, path.c_str(), *this));
    // Null also covers a window whose creation failed; such a path is not listed.
    if (entry == nullptr)
        return;
    CWnd* window = WindowOf(entry.get());
    // The window is listed before the icon messages, so it is already owned by the list while they
    // are sent.
    deviceWindows.push_back(std::move(entry));
    window->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    window->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Manager::DestroyDeviceWindows(DeviceWindowList& windows)
{
    CriticalSectionGuard guard(&lock);
    for (DeviceWindow& entry : windows)
    {
        // The position is saved while the window still exists.
        SaveWindowPosition(entry.get());
        DiscardDeviceWindow(std::move(entry));
    }
    // The moved-from entries are null, so clearing them destroys nothing more.
    windows.clear();
}

void Manager::SaveWindowPosition(Device* entry)
{
    if (DeviceWindowTypes::IsFrontPanel(entry))
    {
        DeviceWindowTypes::SaveFrontPanelPosition(entry);
    }
    else if (DeviceWindowTypes::IsBootloader(entry))
    {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        WindowOf(entry)->GetWindowPlacement(&placement);
        AfxGetApp()->WriteProfileBinary(L"Bootloader", L"position", reinterpret_cast<LPBYTE>(&placement),
                                        sizeof(placement));
    }
}

void Manager::DiscardDeviceWindow(DeviceWindow entry)
{
    // Work the window runs on its own threads is stopped and waited for before the window can be
    // destroyed.
    DeviceWindowTypes::EndWork(entry.get());
    CWnd* window = WindowOf(entry.get());
    // Destroying a window while one of its own handlers is running would delete the object under
    // that handler, so it is hidden and kept instead.
    if (window != nullptr && vq::mfc::IsHandlingMessage(window->m_hWnd))
    {
        window->ShowWindow(SW_HIDE);
        goneWindows.push_back(std::move(entry));
        // There is one timer for all deferred windows; setting it again only restarts it.
        SetTimer(GoneWindowTimer, GoneWindowCheckMs);
    }
    // Otherwise the window ends here, with its entry.
}

void Manager::OnTimer(UINT_PTR id)
{
    if (id == GoneWindowTimer)
    {
        DestroyGoneWindows(false);
        return;
    }
    CDialogEx::OnTimer(id);
}

void Manager::DestroyGoneWindows(bool force)
{
    for (auto entry = goneWindows.begin(); entry != goneWindows.end();)
    {
        CWnd* window = WindowOf(entry->get());
        if (!force && window != nullptr && vq::mfc::IsHandlingMessage(window->m_hWnd))
        {
            ++entry;
            continue;
        }
        // Erasing runs the deleter, which destroys the window and deletes its object.
        entry = goneWindows.erase(entry);
    }
    // KillTimer needs this window's handle, so the timer is killed only while the handle exists.
    if (goneWindows.empty() && m_hWnd != nullptr)
        KillTimer(GoneWindowTimer);
}

} // namespace Vorq
