/*
 * Implements the fixture that runs a device manager against the simulated stack. A global
 * environment initialises the common controls and MFC, and points the application's settings at a
 * test registry key that is deleted when the program ends. SetUp clears the recording, resets the
 * simulation and deletes the key; a case then loads a scenario and creates the manager. TearDown
 * destroys the manager and resets everything again. The pump stops short of WM_QUIT, so a quit the
 * manager posts stays for QuitPosted to see.
 */
#include "ManagerFixture.h"

#include <atomic>
#include <ostream>
#include <thread>

#include <vq/sim/SimStackApi.h>

#include "App.h"
#include "Resource.h"

namespace app_test
{

namespace
{

class AppEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
        InitCommonControlsEx(&controls);
        AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
        // Settings then go under HKCU\Software\HalvexAppTest, the tree SetUp and TearDown delete.
        Vorq::theApp.SetRegistryKey(L"HalvexAppTest");
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexAppTest"); }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

void PrintTo(const ListItem& item, std::ostream* out)
{
    *out << "{" << std::string(item.text.begin(), item.text.end()) << (item.checked ? ", checked}" : "}");
}

void ManagerFixture::SetUp()
{
    Record().Clear();
    // A failed reset stops the case here, before any window is made.
    ASSERT_TRUE(VqSimReset());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexAppTest");
}

void ManagerFixture::TearDown()
{
    DestroyManager();
    Record().Clear();
    VqSimReset();
    // Takes out a leftover WM_QUIT, which would otherwise stop every later pump from dispatching.
    QuitPosted();
}

void ManagerFixture::Load(const std::string& interfacesJson)
{
    // For example, passing {"name": "A"} loads {"interfaces": [{"name": "A"}]}; callers separate
    // several entries with commas.
    const std::string scenario = "{\"interfaces\": [" + interfacesJson + "]}";
    ASSERT_TRUE(VqSimLoadScenario(scenario.c_str()));
}

void ManagerFixture::CreateManager()
{
    manager = new Vorq::Manager;
    // Made the main window before Create; DestroyManager undoes this.
    Vorq::theApp.m_pMainWnd = manager;
    ASSERT_TRUE(manager->Create(Vorq::Manager::IDD, nullptr));
}

void ManagerFixture::DestroyManager()
{
    // Not the main window any more, so that its end posts no quit message into the test's queue.
    Vorq::theApp.m_pMainWnd = nullptr;
    // Deleting a null pointer does nothing, so a second call is harmless.
    delete manager;
    manager = nullptr;
}

bool ManagerFixture::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            // WM_QUIT is left in the queue and nothing after it is dispatched.
            if (msg.message == WM_QUIT)
                break;
            Vorq::theApp.PumpMessage();
        }
        // Checked only after the queue is drained, so messages already queued still run before a
        // true condition returns.
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        // Sleeps up to 10 ms or until new input arrives, rather than spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void ManagerFixture::WhilePumping(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // The 10 s cap only ends the pumping; join still waits for the work.
    PumpUntil([&] { return done.load(); }, 10000);
    worker.join();
}

void ManagerFixture::PumpFor(DWORD ms)
{
    // The condition never holds, so this always pumps for the full time and returns false.
    PumpUntil([] { return false; }, ms);
}

CListCtrl& ManagerFixture::List()
{
    return *static_cast<CListCtrl*>(
        CWnd::FromHandlePermanent(::GetDlgItem(manager->m_hWnd, IDC_DEVICE_LIST)));
}

std::vector<ListItem> ManagerFixture::Items()
{
    std::vector<ListItem> items;
    CListCtrl& list = List();
    for (int i = 0; i < list.GetItemCount(); ++i)
        items.push_back({list.GetItemText(i, 0).GetString(), list.GetCheck(i) != FALSE});
    return items;
}

CWnd* ManagerFixture::PanelNamed(const std::wstring& displayName)
{
    // Only TestPanel windows are considered, and the first one with that display name is returned.
    for (Vorq::Device* entry : manager->DeviceWindows())
        if (auto* panel = dynamic_cast<TestPanel*>(entry);
            panel != nullptr && entry->DisplayName() == displayName)
            return panel;
    return nullptr;
}

bool ManagerFixture::QuitPosted()
{
    MSG msg;
    // PM_REMOVE takes the quit message out, so each posted quit is reported only once.
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

} // namespace app_test
