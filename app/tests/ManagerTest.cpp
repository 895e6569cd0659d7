// The device manager in the test's process on the simulated stack: the list's texts, checks and
// order, the manager's visibility by the number of interface windows, arrival and removal, closing
// and hiding, and the registered messages.
#include "ManagerFixture.h"

#include <dbt.h>

#include <algorithm>

#include <vq/sim/SimStackApi.h>

#include "App.h"
#include "Messages.h"

namespace app_test
{
namespace
{

const std::string Desk = R"({"name": "desk", "preset": "nimbra2", "serial": "00042"})";
const std::string Rack = R"({"name": "rack", "preset": "ombrel", "serial": "00007"})";
const std::string Side = R"({"name": "side", "preset": "sefira", "serial": "00003"})";
const std::string Boot = R"({"name": "boot", "preset": "bootloader", "serial": "00011"})";
const std::wstring DeskName = L"Nimbra 2 [00042]";
const std::wstring RackName = L"Ombrel [00007]";

using ManagerTest = ManagerFixture;

// With no interface at all, the manager shows itself with a single unchecked placeholder item and
// its full caption.
TEST_F(ManagerTest, NoInterface)
{
    CreateManager();
    EXPECT_TRUE(manager->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{L"No devices connected", false}}));
    CString caption;
    manager->GetWindowText(caption);
    EXPECT_EQ(caption, L"Halvex USB Audio Class 2.0 Device Manager");
}

// A Sefira opens no device window, so the manager stays visible and lists the interface as a plain
// unchecked line.
TEST_F(ManagerTest, OnlyASefira)
{
    Load(Side);
    CreateManager();
    EXPECT_TRUE(manager->IsWindowVisible());
    EXPECT_TRUE(manager->DeviceWindows().empty());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{L"Halvex Sefira connected", false}}));
}

// Exactly one device window keeps the manager hidden. The panel is listed and checked, shown, and
// given the same big icon as the manager.
TEST_F(ManagerTest, OnePanelKeepsTheManagerHidden)
{
    Load(Desk);
    CreateManager();
    ASSERT_EQ(manager->DeviceWindows().size(), 1u);
    EXPECT_FALSE(manager->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}}));
    CWnd* panel = PanelNamed(DeskName);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsWindowVisible());
    EXPECT_EQ(panel->GetIcon(TRUE), manager->GetIcon(TRUE));
}

// Closing the only panel hides it and unchecks its item, then the program ends. The quit message
// is awaited while messages are pumped.
TEST_F(ManagerTest, ClosingTheOnlyPanelQuits)
{
    Load(Desk);
    CreateManager();
    CWnd* panel = PanelNamed(DeskName);
    ASSERT_NE(panel, nullptr);
    panel->SendMessage(WM_CLOSE);
    EXPECT_FALSE(panel->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, false}}));
    EXPECT_TRUE(PumpUntil([&] { return QuitPosted(); }));
}

TEST_F(ManagerTest, ClosingTheOnlyPanelOnlyHidesWhileAnAutomationClientHoldsTheProgram)
{
    Load(Desk);
    CreateManager();
    // A non-null automation member makes the close keep the program alive and only hide the
    // manager. It is set back to null before the fixture tears down.
    manager->automation = reinterpret_cast<Vorq::Proxy*>(this);
    PanelNamed(DeskName)->SendMessage(WM_CLOSE);
    PumpFor(100);
    EXPECT_FALSE(QuitPosted());
    EXPECT_FALSE(manager->IsWindowVisible());
    manager->automation = nullptr;
}

// Items follow the order the interfaces were loaded in, so index 1 is the rack's. Each item's
// check box hides or shows its panel without touching the other one.
TEST_F(ManagerTest, TwoPanelsAreListedInOrderAndFollowTheirChecks)
{
    Load(Desk + "," + Rack);
    CreateManager();
    EXPECT_TRUE(manager->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}, {RackName, true}}));
    CWnd* rack = PanelNamed(RackName);
    ASSERT_NE(rack, nullptr);
    EXPECT_TRUE(rack->IsWindowVisible());

    List().SetCheck(1, FALSE);
    EXPECT_FALSE(rack->IsWindowVisible());
    EXPECT_TRUE(PanelNamed(DeskName)->IsWindowVisible());
    List().SetCheck(1, TRUE);
    EXPECT_TRUE(rack->IsWindowVisible());

    // Closing one of two panels only hides it and unchecks its item.
    rack->SendMessage(WM_CLOSE);
    EXPECT_FALSE(rack->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}, {RackName, false}}));
    PumpFor(50);
    EXPECT_FALSE(QuitPosted());
}

TEST_F(ManagerTest, UnpluggingOneOfTwoDestroysItsPanelAndHidesTheManager)
{
    Load(Desk + "," + Rack);
    CreateManager();
    // Unplugging desk first saves its panel's position and then destroys the panel. One window
    // remains, so the manager hides again.
    WhilePumping([] { VqSimUnplug("desk"); });
    ASSERT_TRUE(PumpUntil([&] { return manager->DeviceWindows().size() == 1; }));
    EXPECT_EQ(Record().saved, std::vector<std::wstring>{DeskName});
    EXPECT_EQ(Record().destroyed, std::vector<std::wstring>{DeskName});
    EXPECT_FALSE(manager->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{RackName, true}}));

    // Back again: a new window, listed after the one that stayed.
    WhilePumping([] { VqSimReplug("desk"); });
    ASSERT_TRUE(PumpUntil([&] { return manager->DeviceWindows().size() == 2; }));
    EXPECT_TRUE(manager->IsWindowVisible());
    // Three opens in all: the two from the first walk plus the new window for desk after it is
    // plugged back in.
    EXPECT_EQ(Record().opened, 3);
}

// The bootloader window counts toward the number of windows, so with two the manager is visible.
// It never appears in the list.
TEST_F(ManagerTest, ABootloaderWindowCountsButIsNotListed)
{
    Load(Desk + "," + Boot);
    CreateManager();
    ASSERT_EQ(manager->DeviceWindows().size(), 2u);
    EXPECT_TRUE(manager->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}}));

    WhilePumping([] { VqSimUnplug("boot"); });
    ASSERT_TRUE(PumpUntil([&] { return manager->DeviceWindows().size() == 1; }));
    EXPECT_TRUE(Record().saved.empty());
    // Removing it saves no front panel position. Its work is ended while its window still exists,
    // and its placement is stored under "Bootloader"/"position" as 44 bytes, the size of a
    // WINDOWPLACEMENT.
    EXPECT_EQ(Record().workEndedBeforeDestruction, std::vector<bool>{true});
    BYTE* data = nullptr;
    UINT size = 0;
    ASSERT_TRUE(Vorq::theApp.GetProfileBinary(L"Bootloader", L"position", &data, &size));
    delete[] data;
    EXPECT_EQ(size, 44u);
    EXPECT_FALSE(manager->IsWindowVisible());
}

// A second walk finds both interfaces already open. It keeps the same CWnd objects, opens and
// destroys nothing, and shows and rechecks the panel that was closed.
TEST_F(ManagerTest, AnotherWalkKeepsTheWindowsAndShowsHiddenPanelsAgain)
{
    Load(Desk + "," + Rack);
    CreateManager();
    CWnd* rack = PanelNamed(RackName);
    rack->SendMessage(WM_CLOSE);
    ASSERT_FALSE(rack->IsWindowVisible());

    // An unrelated device's arrival runs the walk again.
    manager->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(PanelNamed(RackName), rack);
    EXPECT_EQ(Record().opened, 2);
    EXPECT_TRUE(Record().destroyed.empty());
    EXPECT_TRUE(rack->IsWindowVisible());
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}, {RackName, true}}));
    // Other events do nothing.
    EXPECT_EQ(manager->SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 0);
}

// A notice delivered while the walk runs (here from the opening of a window) must not start a second
// walk inside the first: it is noted, and the walk runs again when it ends.
TEST_F(ManagerTest, ANoticeDuringAWalkRunsTheWalkAgainAfterIt)
{
    Load(Desk + "," + Rack);
    // Rack is unplugged before the manager starts, so the first walk finds only desk. Rack then
    // arrives from inside desk's opening.
    ASSERT_TRUE(VqSimUnplug("rack"));
    std::vector<std::wstring> opening;
    bool nested = false;
    int depth = 0;
    // depth counts opens in progress. An open that starts while another has not returned sets
    // nested, which the test expects to stay false.
    Record().onOpen = [&](const std::wstring& path) {
        opening.push_back(path);
        nested = nested || depth > 0;
        ++depth;
        // The interface arrives while the first window opens, and its notice is served at once.
        if (opening.size() == 1)
            WhilePumping([] { VqSimReplug("rack"); });
        --depth;
    };
    CreateManager();
    EXPECT_FALSE(nested);
    // Two opens in all, the second from the walk run again after the first finished.
    ASSERT_EQ(opening.size(), 2u);
    EXPECT_EQ(manager->DeviceWindows().size(), 2u);
    EXPECT_EQ(Items(), (std::vector<ListItem>{{DeskName, true}, {RackName, true}}));
}

// The window of an interface that goes away while one of its own handlers runs a nested loop (as a
// message box or a modal dialog does) is hidden at once and destroyed after the loop returns.
TEST_F(ManagerTest, AWindowGoneDuringItsOwnLoopIsDestroyedAfterTheLoop)
{
    Load(Desk + "," + Rack);
    CreateManager();
    CWnd* desk = PanelNamed(DeskName);
    bool aliveInside = false;
    bool hiddenInside = false;
    // Runs inside TestPanel::OnRunInside. Desk is unplugged and drops out of DeviceWindows, yet
    // its HWND still exists, nothing is destroyed and the panel is hidden.
    Record().insidePanelHandler = [&] {
        WhilePumping([] { VqSimUnplug("desk"); });
        PumpUntil([&] { return manager->DeviceWindows().size() == 1; });
        aliveInside = IsWindow(desk->m_hWnd) && Record().destroyed.empty();
        hiddenInside = !desk->IsWindowVisible();
    };
    desk->SendMessage(WM_APP + 50);
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(hiddenInside);
    // Its position is already saved by the time SendMessage returns. The destruction only arrives
    // on later pumping.
    EXPECT_EQ(Record().saved, std::vector<std::wstring>{DeskName});
    ASSERT_TRUE(PumpUntil([&] { return !Record().destroyed.empty(); }));
    EXPECT_EQ(Record().destroyed, std::vector<std::wstring>{DeskName});
    EXPECT_EQ(Items(), (std::vector<ListItem>{{RackName, true}}));
}

TEST_F(ManagerTest, ShowInstanceMessageRestoresTheManagerOrThePanels)
{
    CreateManager();
    manager->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(manager->IsIconic());
    // The registered message returns its own value. It restores the minimized manager.
    EXPECT_EQ(static_cast<UINT>(manager->SendMessage(Vorq::ShowInstanceMessage)), Vorq::ShowInstanceMessage);
    EXPECT_FALSE(manager->IsIconic());
    EXPECT_TRUE(manager->IsWindowVisible());
    DestroyManager();

    // The same test recreates the manager with two panels. Now the message restores the minimized
    // rack and shows the hidden desk.
    Load(Desk + "," + Rack);
    CreateManager();
    CWnd* rack = PanelNamed(RackName);
    rack->ShowWindow(SW_MINIMIZE);
    PanelNamed(DeskName)->ShowWindow(SW_HIDE);
    manager->SendMessage(Vorq::ShowInstanceMessage);
    EXPECT_FALSE(rack->IsIconic());
    EXPECT_TRUE(PanelNamed(DeskName)->IsWindowVisible());
}

TEST_F(ManagerTest, BufferSizeReachesEveryFrontPanelsInterface)
{
    Load(Desk + "," + Rack + "," + Boot);
    CreateManager();
    // Sent with 0x10200, each front panel's interface is expected to read back 0x200. The
    // bootloader is skipped, and exactly two panels are checked.
    manager->SendMessage(Vorq::BufferSizeMessage, 0x10200);
    int panels = 0;
    for (Vorq::Device* entry : manager->DeviceWindows())
    {
        if (dynamic_cast<TestPanel*>(entry) == nullptr)
            continue;
        ++panels;
        EXPECT_EQ(entry->ReadBufferSize(), 0x200u);
    }
    EXPECT_EQ(panels, 2);
}

// A new base resolution reaches every front panel's interface, each of which comes back through a
// re-enumeration with its new window; the bootloader's interface is left alone.
TEST_F(ManagerTest, BaseResolutionReachesEveryFrontPanelsInterface)
{
    Load(Desk + "," + Rack + "," + Boot);
    CreateManager();
    // The bootloader's window pointer is kept so the test can later show that it was not replaced.
    Vorq::Device* boot = nullptr;
    for (Vorq::Device* entry : manager->DeviceWindows())
        if (dynamic_cast<TestBootloader*>(entry) != nullptr)
            boot = entry;
    ASSERT_NE(boot, nullptr);
    manager->SendMessage(Vorq::BaseResolutionMessage, 0x103);
    // Five opens: the three from the first walk plus one new window for each of the two panels
    // after they come back.
    ASSERT_TRUE(
        PumpUntil([&] { return Record().opened == 5 && manager->DeviceWindows().size() == 3; }, 8000));
    int panels = 0;
    for (Vorq::Device* entry : manager->DeviceWindows())
    {
        if (dynamic_cast<TestPanel*>(entry) == nullptr)
            continue;
        ++panels;
        EXPECT_EQ(entry->ReadFramesPerUrb(), 3);
    }
    EXPECT_EQ(panels, 2);
    // The original bootloader object is still listed exactly once, so it was not recreated.
    EXPECT_EQ(std::count(manager->DeviceWindows().begin(), manager->DeviceWindows().end(), boot), 1);
}

TEST_F(ManagerTest, PlacementIsStoredAndRestored)
{
    CreateManager();
    manager->MoveWindow(100, 120, 500, 260);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    manager->GetWindowPlacement(&placement);
    BYTE* data = nullptr;
    UINT size = 0;
    // The placement is already in the profile right after the move, before the manager is
    // destroyed. The stored 44 bytes match GetWindowPlacement byte for byte.
    ASSERT_TRUE(Vorq::theApp.GetProfileBinary(L"Manager", L"position", &data, &size));
    ASSERT_EQ(size, 44u);
    EXPECT_EQ(memcmp(data, &placement, 44), 0);
    delete[] data;
    CRect list;
    List().GetWindowRect(&list);
    manager->ScreenToClient(&list);
    CRect client;
    manager->GetClientRect(&client);
    // The list control fills the client area with a margin of 10 on every side.
    EXPECT_EQ(list, CRect(10, 10, client.right - 10, client.bottom - 10));
    DestroyManager();

    CreateManager();
    CRect window;
    manager->GetWindowRect(&window);
    // Reopened from the stored placement: a left and top of 100 and 120 with a 500 by 260 size
    // give the rect (100, 120, 600, 380).
    EXPECT_EQ(window, CRect(100, 120, 600, 380));
    DestroyManager();

    // A value of another length is no placement.
    BYTE wrong[40] = {};
    Vorq::theApp.WriteProfileBinary(L"Manager", L"position", wrong, sizeof(wrong));
    CreateManager();
    manager->GetWindowRect(&window);
    // A 40-byte value is ignored, so the manager opens elsewhere but still visible.
    EXPECT_NE(window, CRect(100, 120, 600, 380));
    EXPECT_TRUE(manager->IsWindowVisible());
}

TEST_F(ManagerTest, SystemMenuOpensTheAboutBox)
{
    CreateManager();
    CMenu* menu = manager->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    CString item;
    menu->GetMenuString(IDM_ABOUTBOX, item, MF_BYCOMMAND);
    EXPECT_EQ(item, L"&About Brevant...");
    // The item before the last one has ID 0, as a separator put before the About item has.
    EXPECT_EQ(menu->GetMenuItemID(menu->GetMenuItemCount() - 2), 0u);

    // A static vector, because the timer callback must be a captureless lambda to convert to
    // TIMERPROC and so cannot capture locals.
    static std::vector<std::wstring> texts;
    texts.clear();
    // The thread timer fires from the About box's modal loop every 30 ms. It copies the child
    // texts once and then posts IDOK, which ends the loop so SendMessage returns.
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        const HWND about = FindWindowW(L"#32770", L"About Brevant");
        if (about == nullptr || !texts.empty())
            return;
        for (HWND child = GetWindow(about, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        {
            wchar_t text[128] = {};
            GetWindowTextW(child, text, 128);
            texts.push_back(text);
        }
        PostMessageW(about, WM_COMMAND, IDOK, 0);
    });
    manager->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    KillTimer(nullptr, timer);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], L"Halvex USB Audio control app");
    EXPECT_EQ(texts[2], L"Version 1.0.0");
    EXPECT_EQ(texts[3], L"OK");
}

TEST_F(ManagerTest, EnterAndEscapeCloseTheManager)
{
    CreateManager();
    // Without an automation client, Escape posts a quit. With one, Enter only hides the manager.
    manager->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(QuitPosted());
    manager->automation = reinterpret_cast<Vorq::Proxy*>(this);
    manager->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(QuitPosted());
    EXPECT_FALSE(manager->IsWindowVisible());
    manager->automation = nullptr;
}

} // namespace
} // namespace app_test
