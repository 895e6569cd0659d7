#include "FrontPanelFixture.h"

#include <commctrl.h>
#include <ostream>

#include <vq/sim/Hex.h>
#include <vq/sim/SimStackApi.h>
#include <vq/wincapture/Input.h>

#include "App.h"

namespace frontpanel_test
{

namespace
{

constexpr wchar_t RegistryKey[] = L"HalvexFrontPanelTest";

class AppEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
        InitCommonControlsEx(&controls);
        AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
        Vorq::theApp.SetRegistryKey(RegistryKey);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexFrontPanelTest"); }
};

const auto* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

// Each PollTimer tick starts with this read of the state block.
constexpr char StateRead[] = "c101000000002404";

} // namespace

const Model AllModels[11] = {
    {"nimbra1", 0, Halvex::Model::Nimbra1, 2, 4}, {"nimbra2", 0, Halvex::Model::Nimbra2, 2, 4},
    {"nimbra2", 4, Halvex::Model::Nimbra2, 2, 4}, {"nimbra2", 8, Halvex::Model::Nimbra2, 2, 4},
    {"quorvel", 0, Halvex::Model::Quorvel, 8, 8}, {"morvane", 0, Halvex::Model::Morvane, 8, 8},
    {"morvane", 4, Halvex::Model::Morvane, 8, 8}, {"morvane", 8, Halvex::Model::Morvane, 8, 8},
    {"ombrel", 0, Halvex::Model::Ombrel, 8, 8},   {"ombrel", 4, Halvex::Model::Ombrel, 8, 8},
    {"ombrel", 8, Halvex::Model::Ombrel, 8, 8},
};

void PrintTo(const Model& model, std::ostream* out)
{
    *out << model.preset << " ADAT " << model.adat;
}

void FrontPanelFixture::SetUp()
{
    ASSERT_TRUE(VqSimReset());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexFrontPanelTest");
    char pipe[64] = {};
    ASSERT_GT(GetEnvironmentVariableA("VQ_SIM_CONTROL", pipe, sizeof(pipe)), 0u);
    stack = std::make_unique<vq::sim::RemoteStack>(std::wstring(pipe, pipe + strlen(pipe)));
    ASSERT_TRUE(stack->Connect(5000).ok);
}

void FrontPanelFixture::TearDown()
{
    DestroyManager();
    stack.reset();
    VqSimReset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

Vorq::Box& FrontPanelFixture::Open(const Model& model, nlohmann::json extra)
{
    nlohmann::json desk = {
        {"name", "desk"}, {"preset", model.preset}, {"serial", "00042"}, {"adatChannels", model.adat}};
    desk.update(extra);
    const nlohmann::json scenario = {{"interfaces", {desk}}};
    EXPECT_TRUE(VqSimLoadScenario(scenario.dump().c_str()));
    CreateManager();
    return *Panel();
}

void FrontPanelFixture::CreateManager(size_t panels)
{
    manager = new Vorq::Manager;
    Vorq::theApp.m_pMainWnd = manager;
    ASSERT_TRUE(manager->Create(Vorq::Manager::IDD, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return manager->DeviceWindows().size() == panels; }));
    Pump(50);
    TakeWrites();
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

void FrontPanelFixture::Pump(DWORD ms)
{
    vq::wincapture::Pump(ms);
}

void FrontPanelFixture::WaitForTicks(Vorq::Box&, int ticks)
{
    const size_t target = StateReads() + static_cast<size_t>(ticks);
    EXPECT_TRUE(PumpUntil([&] { return StateReads() >= target; }, 5000));
}

void FrontPanelFixture::Tick(Vorq::Box& box)
{
    box.Settings().PollDevice();
    Pump(0);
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
        const int type = std::stoi(request.setup.substr(0, 2), nullptr, 16);
        if ((type & 0x80) == 0 && (type & 0x60) != 0)
            writes.push_back(std::move(request));
    }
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

void FrontPanelFixture::ClickAt(CWnd& window, int x, int y)
{
    vq::wincapture::Click(window.m_hWnd, x, y);
    Pump(0);
}

void FrontPanelFixture::ClickOn(CWnd& window)
{
    CRect client;
    window.GetClientRect(&client);
    ClickAt(window, client.Width() / 2, client.Height() / 2);
}

bool FrontPanelFixture::AnswerDialog(const std::function<bool(HWND)>& matches,
                                     const std::function<void(HWND)>& answer,
                                     const std::function<void()>& action)
{
    return AnswerDialogs(
        matches,
        [&](HWND dialog) {
            answer(dialog);
            return true;
        },
        action);
}

bool FrontPanelFixture::AnswerDialogs(const std::function<bool(HWND)>& matches,
                                      const std::function<bool(HWND)>& answer,
                                      const std::function<void()>& action)
{
    struct Driver
    {
        const std::function<bool(HWND)>& matches;
        const std::function<bool(HWND)>& answer;
        HWND last = nullptr;
        bool done = false;
    };
    static Driver* driver = nullptr;
    Driver current{matches, answer};
    driver = &current;
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
        if (driver == nullptr || driver->done)
            return;
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM result) -> BOOL {
                wchar_t className[16] = {};
                GetClassNameW(window, className, 16);
                if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window) ||
                    window == driver->last || !driver->matches(window))
                    return TRUE;
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found == nullptr)
            return;
        driver->last = found;
        driver->done = driver->answer(found);
    });
    action();
    PumpUntil([&] { return current.done; }, 3000);
    Pump(50);
    KillTimer(nullptr, timer);
    driver = nullptr;
    return current.done;
}

void FrontPanelFixture::ChooseItem(Vorq::Combo& combo, int index)
{
    const bool chosen = AnswerDialog(
        [](HWND window) {
            return dynamic_cast<Vorq::ComboList*>(CWnd::FromHandlePermanent(window)) != nullptr;
        },
        [index, count = combo.GetCount()](HWND list) {
            CRect client;
            GetClientRect(list, &client);
            const int height = client.Height() / (count > 0 ? count : 1);
            vq::wincapture::Click(list, client.Width() / 2, height * index + height / 2);
        },
        [&] { ClickOn(combo); });
    EXPECT_TRUE(chosen) << "no list opened";
    Pump(30);
}

void FrontPanelFixture::SetStateBytes(size_t offset, const std::vector<uint8_t>& data,
                                      const std::vector<uint8_t>& mask)
{
    const vq::sim::RemoteResult result = stack->SetStateBytes("desk", offset, data, mask);
    ASSERT_TRUE(result.ok) << result.error;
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
    child.GetWindowRect(&rect);
    child.GetParent()->ScreenToClient(&rect);
    return rect;
}

} // namespace frontpanel_test
