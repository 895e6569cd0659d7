// The device manager's list of front panels, its check boxes, and the showing and hiding of the
// windows (the manager's own by the number of interface windows).
#include "Manager.h"

#include <algorithm>

#include <devicelib/CriticalSectionGuard.h>

#include "DeviceWindowTypes.h"

namespace Vorq
{

void Manager::RefreshDeviceList()
{
    // Holds the lock for the whole rebuild, so the rows and the windows' visibility are set
    // together.
    CriticalSectionGuard guard(&lock);
    // The manager's own window is hidden when deviceWindows holds exactly one entry, and shown for
    // zero or two or more.
    ShowWindow(deviceWindows.size() == 1 ? SW_HIDE : SW_SHOW);
    deviceList.DeleteAllItems();
    if (deviceWindows.empty())
    {
        // With no windows the list gets one row whose text depends on sefira; that row is never
        // checked.
        deviceList.InsertItem(0, sefira ? L"Halvex Sefira connected" : L"No devices connected");
        return;
    }
    // Only front panels take a row, so positions stay contiguous when other entries are skipped.
    int position = 0;
    for (Device* entry : DeviceWindows())
    {
        if (!DeviceWindowTypes::IsFrontPanel(entry))
            continue;
        // Refreshes the entry's state before its display name is read for the row text.
        entry->ReadState();
        const int item = deviceList.InsertItem(position++, entry->DisplayName().c_str());
        deviceList.SetCheck(item);
    }
}

// Goes over every row on each change rather than only the changed one, so each front panel's
// visibility follows its row's check box.
void Manager::OnDeviceListItemChanged(NMHDR*, LRESULT* result)
{
    CriticalSectionGuard guard(&lock);
    const int count = deviceList.GetItemCount();
    for (int item = 0; item < count; ++item)
    {
        const bool checked = deviceList.GetCheck(item) != FALSE;
        const std::wstring text = deviceList.GetItemText(item, 0).GetString();
        const DeviceWindowView windows = DeviceWindows();
        // Rows are matched to windows by display name; when two windows share a name, both rows
        // act on the first.
        const auto entry = std::find_if(windows.begin(), windows.end(),
                                        [&text](Device* device) { return device->DisplayName() == text; });
        if (entry != windows.end() && DeviceWindowTypes::IsFrontPanel(*entry))
            WindowOf(*entry)->ShowWindow(checked ? SW_SHOW : SW_HIDE);
    }
    *result = 0;
}

// Returns false only for a null window; hiding also clears the matching check boxes.
bool Manager::ShowDeviceWindow(CWnd* window, bool show)
{
    CriticalSectionGuard guard(&lock);
    if (window == nullptr)
        return false;
    if (show)
    {
        window->ShowWindow(SW_SHOW);
        return true;
    }
    window->ShowWindow(SW_HIDE);
    CString title;
    window->GetWindowText(title);
    const int count = deviceList.GetItemCount();
    // Every row whose text equals the window title is unchecked, not only the first.
    for (int item = 0; item < count; ++item)
        if (deviceList.GetItemText(item, 0) == title)
            deviceList.SetCheck(item, FALSE);
    if (deviceWindows.size() == 1)
        PostMessage(WM_CLOSE);
    return true;
}

void Manager::ShowAllDeviceWindows()
{
    CriticalSectionGuard guard(&lock);
    // With no interface windows the manager itself is restored and brought forward.
    if (deviceWindows.empty())
    {
        ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        return;
    }
    for (Device* entry : DeviceWindows())
    {
        if (!DeviceWindowTypes::IsFrontPanel(entry))
            continue;
        CWnd* window = WindowOf(entry);
        window->ShowWindow(SW_RESTORE);
        window->SetForegroundWindow();
    }
}

} // namespace Vorq
