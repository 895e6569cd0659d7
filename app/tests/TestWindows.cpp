/*
 * Supplies the manager's device-window factory and type queries for tests, backed by two dialog
 * classes that all report into one shared WindowRecord. Open runs the onOpen hook and counts the
 * call, then creates a TestBootloader for the bootloader model or a TestPanel for any other. Each
 * window shows itself through its parent Manager when its dialog initializes. Destructors,
 * SaveFrontPanelPosition and EndWork append to the record, so a test reads back what the manager
 * did and in which order.
 */
#include "TestWindows.h"

#include "DeviceWindowTypes.h"
#include "Manager.h"
#include "TestWindowIds.h"

namespace app_test
{

using Vorq::Manager;

WindowRecord& Record()
{
    // A function-local static, so every test and every window share one record.
    static WindowRecord record;
    return record;
}

IMPLEMENT_DYNAMIC(TestPanel, CDialogEx)
IMPLEMENT_DYNAMIC(TestBootloader, CDialogEx)

BEGIN_MESSAGE_MAP(TestPanel, CDialogEx)
ON_WM_CLOSE()
ON_MESSAGE(WM_APP + 50, &TestPanel::OnRunInside)
END_MESSAGE_MAP()

TestPanel::TestPanel(const wchar_t* path, CWnd* parent) : CDialogEx(IDD_TEST_PANEL, parent), Device(path) {}

TestPanel::~TestPanel()
{
    Record().destroyed.push_back(DisplayName());
}

BOOL TestPanel::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetWindowText(DisplayName().c_str());
    // DYNAMIC_DOWNCAST gives null when the parent is no Manager; the window is then left as
    // created.
    if (auto* manager = DYNAMIC_DOWNCAST(Manager, GetParent()))
        manager->ShowDeviceWindow(this, true);
    return TRUE;
}

// Replaces the default close handling, so WM_CLOSE only asks the manager to hide the panel and
// never destroys it.
void TestPanel::OnClose()
{
    if (auto* manager = DYNAMIC_DOWNCAST(Manager, GetParent()))
        manager->ShowDeviceWindow(this, false);
}

LRESULT TestPanel::OnRunInside(WPARAM, LPARAM)
{
    if (Record().insidePanelHandler)
        Record().insidePanelHandler();
    return 0;
}

TestBootloader::TestBootloader(const wchar_t* path, CWnd* parent)
    : CDialogEx(IDD_TEST_BOOTLOADER, parent), Device(path)
{
}

TestBootloader::~TestBootloader()
{
    Record().destroyed.push_back(L"bootloader " + GetPath());
}

BOOL TestBootloader::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    if (auto* manager = DYNAMIC_DOWNCAST(Manager, GetParent()))
        manager->ShowDeviceWindow(this, true);
    return TRUE;
}

} // namespace app_test

namespace Vorq::DeviceWindowTypes
{

using app_test::Record;
using app_test::TestBootloader;
using app_test::TestPanel;

Device* Open(ModelCode model, const wchar_t* path, Manager& manager)
{
    // The hook runs before the count and the creation, so a notice served from it happens while
    // this open is still in progress.
    if (Record().onOpen)
        Record().onOpen(path);
    ++Record().opened;
    if (model == Halvex::Model::Bootloader)
    {
        auto* window = new TestBootloader(path, &manager);
        if (window->Create(IDD_TEST_BOOTLOADER, &manager))
            return window;
        // A failed Create deletes the object and returns null, so nothing is left for the manager
        // to track.
        delete window;
        return nullptr;
    }
    auto* window = new TestPanel(path, &manager);
    if (window->Create(IDD_TEST_PANEL, &manager))
        return window;
    delete window;
    return nullptr;
}

bool IsFrontPanel(Device* entry)
{
    return dynamic_cast<TestPanel*>(entry) != nullptr;
}

bool IsBootloader(Device* entry)
{
    return dynamic_cast<TestBootloader*>(entry) != nullptr;
}

void SaveFrontPanelPosition(Device* entry)
{
    Record().saved.push_back(entry->DisplayName());
}

void EndWork(Device* entry)
{
    if (auto* bootloader = dynamic_cast<TestBootloader*>(entry))
        Record().workEndedBeforeDestruction.push_back(IsWindow(bootloader->GetSafeHwnd()) != FALSE);
}

} // namespace Vorq::DeviceWindowTypes
