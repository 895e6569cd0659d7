/*
 * Shared test fixture for the front-panel cases, which drive a simulated interface reached through
 * a pipe named by VQ_SIM_CONTROL. A global environment starts the common controls and MFC and
 * points the profile at a test key, which is deleted at the end. ModelPanelTest keeps one opened
 * panel across the cases of a suite. It records the driver settings and the interface's state
 * block once, then restores both before each case. When the frames-per-URB setting cannot be
 * restored, it opens again. Requests the interface received are drained into unread: reads of the
 * state block count ticks, and TakeWrites keeps only writes.
 */
#include "FrontPanelFixture.h"

#include <commctrl.h>

#include <vq/sim/Hex.h>
#include <vq/sim/SimStackApi.h>
#include <vq/wincapture/Input.h>

#include "App.h"
#include "panels/MainView.h"

namespace frontpanel_test
{

namespace
{

// Placed under HKEY_CURRENT_USER\Software; TearDown and ClearProfile delete that same tree.
constexpr wchar_t RegistryKey[] = L"HalvexFrontPanelTest";

class AppEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
        InitCommonControlsEx(&controls);
        // MFC must be set up before any dialog or window in the cases is created.
        AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
        Vorq::theApp.SetRegistryKey(RegistryKey);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexFrontPanelTest"); }
};

// Registered during static initialisation, so gtest runs SetUp before the first case and owns the
// object.
const auto* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

void ClearProfile()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexFrontPanelTest");
}

bool ConnectStack(std::unique_ptr<vq::sim::RemoteStack>& stack)
{
    char pipe[64] = {};
    // A missing variable returns 0, so the fixture cannot connect. The name is widened character
    // by character.
    if (GetEnvironmentVariableA("VQ_SIM_CONTROL", pipe, sizeof(pipe)) == 0)
        return false;
    stack = std::make_unique<vq::sim::RemoteStack>(std::wstring(pipe, pipe + strlen(pipe)));
    return stack->Connect(5000).ok;
}

// What a case left queued stays out of the next one.
void DropMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

// Each PollTimer tick starts with this read of the state block.
constexpr char StateRead[] = "c101000000002404";

} // namespace

// Both are static, so a suite's open panel and its captured state outlive each case.
Vorq::Manager* FrontPanelFixture::manager = nullptr;
std::optional<ModelPanelTest::Opened> ModelPanelTest::opened;

void FrontPanelFixture::SetUp()
{
    // A full start: no manager, a reset simulator, an empty profile and a new connection, in that
    // order.
    DestroyManager();
    ASSERT_TRUE(VqSimReset());
    ClearProfile();
    ASSERT_TRUE(ConnectStack(stack));
}

void FrontPanelFixture::TearDown()
{
    DestroyManager();
    stack.reset();
    VqSimReset();
    DropMessages();
}

void ModelPanelTest::SetUp()
{
    ASSERT_TRUE(ConnectStack(stack));
    // The panel can be reused only if its driver settings can be put back. If they cannot, opened
    // is reset and the interface is opened again below.
    if (manager != nullptr && opened)
    {
        ASSERT_NE(Panel(), nullptr);
        if (!RestoreDriverSettings())
            opened.reset();
    }
    if (manager == nullptr || !opened)
    {
        FrontPanelFixture::SetUp();
        Open(GetParam());
        // The driver settings are read before the state block is captured, so both describe the
        // same moment.
        Opened state{{}, ReadDriverSettings(Box())};
        ASSERT_TRUE(stack->StateBlock("desk", state.block).ok);
        opened = std::move(state);
    }
    else
    {
        ClearProfile();
        // On reuse only the profile and the interface state are reset; the manager stays open.
        const vq::sim::RemoteResult restored = stack->SetStateBlock("desk", opened->block);
        ASSERT_TRUE(restored.ok) << restored.error;
    }
    Vorq::Box& box = Box();
    box.ShowWindow(SW_SHOWNORMAL);
    // Every case starts on the input page after one tick, and TakeWrites discards what opening and
    // polling sent.
    box.Settings().SelectPage(Vorq::MainView::InputsPageId);
    Tick(box);
    TakeWrites();
}

bool ModelPanelTest::RestoreDriverSettings()
{
    Vorq::Box& box = Box();
    const DriverSettings& wanted = opened->settings;
    // The panel cannot set frames per URB here, so a mismatch forces a reopen.
    if (box.ReadFramesPerUrb() != wanted.framesPerUrb)
        return false;
    if (box.ReadSampleRate() != wanted.sampleRate)
    {
        // EXPECT rather than ASSERT: a failed set still returns true, and the comparison below
        // reports the mismatch.
        EXPECT_TRUE(box.SetSampleRate(wanted.sampleRate));
    }
    if (box.ReadBufferSize() != wanted.bufferSize)
    {
        EXPECT_TRUE(box.SetBufferSize(static_cast<uint16_t>(wanted.bufferSize)));
    }
    EXPECT_EQ(ReadDriverSettings(box), wanted);
    return true;
}

void ModelPanelTest::ReopenWithoutProfile()
{
    DestroyManager();
    // The profile is cleared between closing and creating, so the new manager starts with no saved
    // page.
    ClearProfile();
    CreateManager();
    TakeWrites();
}

void ModelPanelTest::TearDown()
{
    // The manager is left open for the next case; TearDownTestSuite closes it.
    stack.reset();
    DropMessages();
}

void ModelPanelTest::TearDownTestSuite()
{
    DestroyManager();
    opened.reset();
    VqSimReset();
    ClearProfile();
}

Vorq::Box& FrontPanelFixture::Open(const PanelModel& model, nlohmann::json extra)
{
    nlohmann::json desk = {{"name", "desk"},
                           {"preset", model.preset},
                           {"serial", "00042"},
                           {"adatChannels", model.adatChannels}};
    // Keys in extra override the defaults of the desk interface.
    desk.update(extra);
    const nlohmann::json scenario = {{"interfaces", {desk}}};
    EXPECT_TRUE(VqSimLoadScenario(scenario.dump().c_str()));
    CreateManager();
    TakeWrites();
    return *Panel();
}

void FrontPanelFixture::CreateManager(size_t panels)
{
    manager = new Vorq::Manager;
    Vorq::theApp.m_pMainWnd = manager;
    ASSERT_TRUE(manager->Create(Vorq::Manager::IDD, nullptr));
    // Waits until the manager lists the expected number of device windows, then settles.
    ASSERT_TRUE(PumpUntil([&] { return manager->DeviceWindows().size() == panels; }));
    Settle();
}

void FrontPanelFixture::DestroyManager()
{
    // Not the main window any more, so that its end posts no quit message into the test's queue.
    Vorq::theApp.m_pMainWnd = nullptr;
    delete manager;
    manager = nullptr;
}

Vorq::Box* FrontPanelFixture::Panel(size_t position)
{
    // position counts along DeviceWindows in its order; a missing panel gives null.
    if (manager == nullptr || manager->DeviceWindows().size() <= position)
        return nullptr;
    auto entry = manager->DeviceWindows().begin();
    std::advance(entry, position);
    return dynamic_cast<Vorq::Box*>(*entry);
}

bool FrontPanelFixture::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return vq::wincapture::WaitUntil(done, timeoutMs);
}

void FrontPanelFixture::WaitForTicks(Vorq::Box&, int ticks)
{
    // Each tick starts with one state read, so waiting for the count to grow by ticks waits for
    // that many timer polls.
    const size_t target = StateReads() + static_cast<size_t>(ticks);
    EXPECT_TRUE(PumpUntil([&] { return StateReads() >= target; }, 5000));
}

void FrontPanelFixture::Tick(Vorq::Box& box)
{
    // Polls directly instead of waiting for the timer, then settles so the results reach the
    // controls.
    box.Settings().PollDevice();
    Settle();
}

void FrontPanelFixture::Drain()
{
    std::vector<vq::sim::ControlRecord> records;
    const vq::sim::RemoteResult result = stack->Requests("desk", records, true);
    EXPECT_TRUE(result.ok) << result.error;
    for (const vq::sim::ControlRecord& record : records)
    {
        Request request{vq::sim::HexString(record.setup.data(), record.setup.size()),
                        vq::sim::HexString(record.data)};
        // Reads are counted here because TakeWrites later drops every record that is not a write.
        if (request.setup == StateRead)
            ++stateReads;
        unread.push_back(std::move(request));
    }
}

size_t FrontPanelFixture::StateReads()
{
    Drain();
    return stateReads;
}

std::vector<Request> FrontPanelFixture::TakeWrites()
{
    Drain();
    std::vector<Request> writes;
    for (Request& request : unread)
    {
        // The first two hex digits are the first setup byte. Only records with bit 7 clear and bit
        // 5 or 6 set are kept: host-to-device requests that are not standard ones.
        const int type = std::stoi(request.setup.substr(0, 2), nullptr, 16);
        if ((type & 0x80) == 0 && (type & 0x60) != 0)
            writes.push_back(std::move(request));
    }
    // Reads and skipped records are cleared too, so each call returns only what arrived since the
    // last one.
    unread.clear();
    return writes;
}

CWnd& FrontPanelFixture::Control(Vorq::Box& box, UINT id)
{
    CWnd* control = box.Settings().GetDlgItem(static_cast<int>(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return *control;
}

CWnd& FrontPanelFixture::InputControl(Vorq::Box& box, UINT id)
{
    CWnd* control = box.Settings().Inputs().GetDlgItem(static_cast<int>(id));
    EXPECT_NE(control, nullptr) << "no input control " << id;
    return *control;
}

void FrontPanelFixture::SetStateBytes(size_t offset, const std::vector<uint8_t>& data,
                                      const std::vector<uint8_t>& mask)
{
    const vq::sim::RemoteResult result = stack->SetStateBytes("desk", offset, data, mask);
    ASSERT_TRUE(result.ok) << result.error;
}

DriverSettings ReadDriverSettings(Vorq::Device& device)
{
    // The fields are read in the order sample rate, buffer size, frames per URB, matching the
    // order PrintTo shows them in.
    return {device.ReadSampleRate(), device.ReadBufferSize(), device.ReadFramesPerUrb()};
}

void PrintTo(const DriverSettings& settings, std::ostream* os)
{
    *os << settings.sampleRate << " Hz, " << settings.bufferSize << " samples, " << int{settings.framesPerUrb}
        << " frames per URB";
}

std::wstring TitleOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring DialogText(HWND dialog)
{
    std::wstring text;
    // Joins, without separators, the text of every Static child in window order. This is how a
    // message box's question is read.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    {
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (lstrcmpiW(className, L"Static") == 0)
            text += TitleOf(child);
    }
    return text;
}

CRect ChildRect(const CWnd& child)
{
    CRect rect;
    // Turns screen coordinates into the parent's client coordinates.
    child.GetWindowRect(&rect);
    child.GetParent()->ScreenToClient(&rect);
    return rect;
}

} // namespace frontpanel_test
