// Rules of the front panels beyond single controls: the ADAT mode and the base resolution across the
// interface's re-enumeration, counts in the state block beyond the controls the page has, the
// instrument type on an input without an instrument fader, a failed save and load, and the "-show"
// hand-over.
#include <devicelib/DeviceAccess.h>
#include <halvex/ControlCodes.h>
#include <vq/sim/SimStackApi.h>

#include "App.h"
#include "FrontPanelFixture.h"
#include "Messages.h"
#include "panels/InputView.h"
#include "panels/MainView.h"
#include "panels/Meter.h"
#include "panels/MixView.h"
#include "panels/OutputView.h"

using Halvex::VendorRequestCode;
namespace GlobalValue = Halvex::GlobalValue;

namespace frontpanel_test
{

namespace
{

using testing::ElementsAre;
using Vorq::InputView;
using Vorq::MainView;

const PanelModel& Nimbra2 = panels_test::PanelModels[1];
const PanelModel& Morvane = panels_test::PanelModels[5];
const PanelModel& Ombrel4 = panels_test::PanelModels[9];

class PanelRulesTest : public FrontPanelFixture
{
protected:
    Vorq::Combo& ComboOf(CWnd& control) { return *dynamic_cast<Vorq::Combo*>(&control); }

    // Waits until the manager holds one front panel other than `old`.
    Vorq::Box* WaitForNewPanel(Vorq::Box* old)
    {
        PumpUntil([&] { return Panel() != nullptr && Panel() != old; }, 8000);
        Vorq::Box* box = Panel();
        if (box != old)
            Tick(*box);
        return box;
    }

    // Clicks `button` (save or open), gives the file dialog `path`, answers any question with Yes and
    // returns the text of the message that ends the dialogs ("" when none came).
    std::wstring FileButtonMessage(Vorq::Box& box, UINT button, const std::wstring& path)
    {
        std::wstring message;
        const bool answered =
            AnswerDialogs([](HWND dialog) { return CWnd::FromHandlePermanent(dialog) == nullptr; },
                          [&](HWND dialog) {
                              if (::GetDlgItem(dialog, 0x47C) != nullptr)
                              {
                                  SetDlgItemTextW(dialog, 0x47C, path.c_str());
                                  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                                  return false;
                              }
                              message = DialogText(dialog);
                              const bool failure = message.find(L"Failed") != std::wstring::npos;
                              PostMessageW(dialog, WM_COMMAND, failure ? IDOK : IDYES, 0);
                              return failure;
                          },
                          [&] { ClickOn(Control(box, button)); });
        EXPECT_TRUE(answered);
        return message;
    }
};

TEST_F(PanelRulesTest, AdatModeRebuildsThePanelAcrossTheReEnumeration)
{
    Vorq::Box* box = &Open(Morvane);
    CRect client;
    box->GetClientRect(&client);
    EXPECT_EQ(client.Width(), 704);
    // The headphone page of mode 0 (121) becomes the headphone page of mode 2 (125).
    ClickOn(Control(*box, 121));
    TakeWrites();
    ChooseItem(ComboOf(Control(*box, MainView::AdatModeId)), 2);
    EXPECT_THAT(TakeWrites(), ElementsAre(VendorByte(VendorRequestCode::Global, GlobalValue::Mode, 0, 2)));
    box = WaitForNewPanel(box);
    ASSERT_NE(box, nullptr);
    box->GetClientRect(&client);
    EXPECT_EQ(client.Width(), 1072);
    EXPECT_EQ(box->Settings().Inputs().GetAdatChannelCount(), 8);
    EXPECT_EQ(ComboOf(Control(*box, MainView::AdatModeId)).GetCurSel(), 2);
    EXPECT_EQ(box->Settings().GetCurrentPage(), 125 - 114);
    EXPECT_NE(box->Settings().GetDlgItem(125), nullptr);

    // From mode 2, an ADAT page that mode 0 does not have becomes the input page.
    ClickOn(Control(*box, 123));
    ChooseItem(ComboOf(Control(*box, MainView::AdatModeId)), 0);
    box = WaitForNewPanel(box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Settings().GetCurrentPage(), 0);
    EXPECT_EQ(box->Settings().Inputs().GetAdatChannelCount(), 0);
}

TEST_F(PanelRulesTest, BaseResolutionGoesToTheManagerAndShowsInTheNextWindow)
{
    Vorq::Box* box = &Open(Nimbra2);
    Vorq::Combo& base = ComboOf(Control(*box, MainView::BaseResolutionId));
    ASSERT_EQ(base.GetItemData(base.GetCurSel()), 2);
    const HWND baseWindow = base.m_hWnd;
    ChooseItem(base, 0);
    // The new value takes effect only across the re-enumeration: this window, while it lasts, keeps
    // showing 2 ms.
    if (auto* still = dynamic_cast<Vorq::Combo*>(CWnd::FromHandlePermanent(baseWindow)))
    {
        EXPECT_EQ(still->GetItemData(still->GetCurSel()), 2);
    }
    box = WaitForNewPanel(box);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return box->ReadFramesPerUrb() == 1; }));
    Vorq::Combo& shown = ComboOf(Control(*box, MainView::BaseResolutionId));
    EXPECT_EQ(shown.GetItemData(shown.GetCurSel()), 1);
}

TEST_F(PanelRulesTest, CountsBeyondTheControlsTouchNothing)
{
    const nlohmann::json scenario = {
        {"interfaces", {{{"name", "desk"}, {"preset", "morvane"}, {"adatChannels", 0}}}}};
    ASSERT_TRUE(VqSimLoadScenario(scenario.dump().c_str()));
    // 15 inputs and 15 ADAT channels: the page has eight strips and no ADAT block.
    SetStateBytes(16, {0x0F}, {0x0F});
    SetStateBytes(120, {0x0F}, {0x0F});
    CreateManager();
    Vorq::Box& box = *Panel();
    EXPECT_EQ(box.Settings().Inputs().GetStripCount(), 8);
    EXPECT_EQ(box.Settings().Inputs().GetAdatChannelCount(), 0);
    for (int tick = 0; tick < 3; ++tick)
        Tick(box);
    EXPECT_TRUE(box.Settings().Inputs().IsWindowVisible());
    DestroyManager();

    // Built for four ADAT channels, refreshed with fifteen.
    VqSimReset();
    Vorq::Box& ombrel = Open(Ombrel4);
    EXPECT_EQ(ombrel.Settings().Inputs().GetAdatChannelCount(), 4);
    SetStateBytes(120, {0x0F}, {0x0F});
    SetStateBytes(118 + 4, std::vector<uint8_t>(16, 0xFF));
    for (int tick = 0; tick < 3; ++tick)
        Tick(ombrel);
    int meters = 0;
    for (HWND child = ::GetWindow(ombrel.Settings().Inputs().m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (dynamic_cast<Vorq::Meter*>(CWnd::FromHandlePermanent(child)) != nullptr)
            ++meters;
    EXPECT_EQ(meters, 8 + 2 + 4);
}

// An interface that reports the instrument type for AI 3: only AI 1 and AI 2 have an instrument fader,
// so AI 3 shows its gain display alone.
TEST_F(PanelRulesTest, InstrumentTypeWithoutFaderShowsTheGainDisplay)
{
    const nlohmann::json desk = {{"name", "desk"}, {"preset", "nimbra2"}};
    ASSERT_TRUE(VqSimLoadScenario(nlohmann::json({{"interfaces", {desk}}}).dump().c_str()));
    SetStateBytes(16, {0x04}, {0x0F});
    CreateManager();
    Vorq::Box& box = *Panel();
    ASSERT_EQ(box.Settings().Inputs().GetStripCount(), 4);
    // AI 1 instrument (gain 20), AI 3 instrument (its record holds no instrument gain).
    SetStateBytes(24, {0x02, 0x0A, 0x14});
    SetStateBytes(24 + 8, {0x02, 0x0B, 0x33});
    Tick(box);
    EXPECT_TRUE(InputControl(box, InputView::InstFaderId).IsWindowVisible());
    EXPECT_FALSE(InputControl(box, InputView::MicFaderId).IsWindowVisible());
    EXPECT_FALSE(InputControl(box, InputView::MidSideId).IsWindowVisible());
    CWnd& gain3 = InputControl(box, InputView::GainId + 2);
    EXPECT_TRUE(gain3.IsWindowVisible());
    EXPECT_FALSE(InputControl(box, InputView::MicFaderId + 2).IsWindowVisible());
    EXPECT_FALSE(InputControl(box, InputView::PhantomId + 2).IsWindowVisible());
    CString text;
    gain3.GetWindowText(text);
    EXPECT_EQ(text, L"51.00");
}

TEST_F(PanelRulesTest, FailedSaveTellsTheUser)
{
    Vorq::Box& box = Open(Nimbra2);
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"\\front-locked.XML";
    // Another program holds the file open without sharing.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The save dialog, its question whether to replace the file, then the message of the failure.
    const std::wstring message = FileButtonMessage(box, MainView::SaveId, path);
    CloseHandle(held);
    DeleteFileW(path.c_str());
    EXPECT_EQ(message, L"Failed to save settings") << std::string(message.begin(), message.end());
}

// A file that cannot be read as a configuration: the message, no request, and the page stays.
TEST_F(PanelRulesTest, FailedLoadTellsTheUserAndKeepsThePage)
{
    Vorq::Box& box = Open(Nimbra2);
    Tick(box);
    ClickOn(Control(box, MainView::OutputsPageId));
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"\\front-broken.XML";
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const char text[] = "<?xml version=\"1.0\"?><Brevant><page>";
        DWORD written = 0;
        WriteFile(file, text, sizeof(text) - 1, &written, nullptr);
        CloseHandle(file);
    }
    TakeWrites();
    const std::wstring message = FileButtonMessage(box, MainView::OpenId, path);
    DeleteFileW(path.c_str());
    EXPECT_EQ(message, L"Failed to load settings") << std::string(message.begin(), message.end());
    EXPECT_EQ(TakeWrites(), std::vector<Request>{});
    EXPECT_EQ(box.Settings().GetCurrentPage(), 1);
    EXPECT_TRUE(Control(box, MainView::OutputViewId).IsWindowVisible());
}

// The output and mixer pages inside a real front panel are refreshed by its PollTimer: the source
// combo of AO 1/2 shows the route's source, and the mixer shows the pan knob that only a refresh shows.
TEST_F(PanelRulesTest, OutputAndMixerPagesAreRefreshedByTheTimer)
{
    for (const PanelModel& model : {Nimbra2, panels_test::LargestPanelModel()})
    {
        // Two ticks after the click: the second one began after it.
        Vorq::Box& box = Open(model);
        ClickOn(Control(box, MainView::OutputsPageId));
        WaitForTicks(box, 2);
        CWnd* outputs =
            Control(box, MainView::OutputViewId).GetDlgItem(static_cast<int>(Vorq::OutputView::SourceId));
        ASSERT_NE(outputs, nullptr) << model.preset;
        EXPECT_GE(ComboOf(*outputs).GetCurSel(), 0) << model.preset;

        ClickOn(Control(box, MainView::FirstMixPageId));
        WaitForTicks(box, 2);
        CWnd* pan =
            Control(box, MainView::MixViewId).GetDlgItem(static_cast<int>(Vorq::MixView::PanKnobs.Id(0)));
        ASSERT_NE(pan, nullptr) << model.preset;
        EXPECT_TRUE(pan->IsWindowVisible()) << model.preset;
        DestroyManager();
        VqSimReset();
    }
}

// The ASIO driver's control panel starts the application with "-show": the running instance's
// manager receives ShowInstanceMessage, and a closed or minimised front panel comes to the front.
TEST_F(PanelRulesTest, ShowInstanceBringsThePanelToTheFront)
{
    Vorq::Box& box = Open(Nimbra2);
    const auto inFront = [&] { return box.IsWindowVisible() && ::GetForegroundWindow() == box.m_hWnd; };
    ClickOn(*box.GetDlgItem(Vorq::Box::CloseId));
    EXPECT_FALSE(box.IsWindowVisible());
    EXPECT_EQ(manager->SendMessage(Vorq::ShowInstanceMessage),
              static_cast<LRESULT>(Vorq::ShowInstanceMessage));
    PumpUntil(inFront);
    EXPECT_TRUE(box.IsWindowVisible());
    EXPECT_EQ(::GetForegroundWindow(), box.m_hWnd);

    ClickOn(*box.GetDlgItem(Vorq::Box::MinimiseId));
    PumpUntil([&] { return box.IsIconic() != FALSE; });
    EXPECT_TRUE(box.IsIconic());
    manager->SendMessage(Vorq::ShowInstanceMessage);
    PumpUntil([&] { return !box.IsIconic() && inFront(); });
    EXPECT_FALSE(box.IsIconic());
    EXPECT_TRUE(box.IsWindowVisible());
    EXPECT_EQ(::GetForegroundWindow(), box.m_hWnd);
}

// The tick reads the buffer size again whenever this program wrote it, and otherwise once a second: a
// change through another device object of this program shows at the next tick, one made by another
// program (no write that this one counts) once a second has passed since the last read, on the panel's
// clock, which the test steps.
TEST_F(PanelRulesTest, TheBufferDisplayFollowsThisProgramAtOnceAndOthersWithinASecond)
{
    Vorq::Box& box = Open(Nimbra2);
    CWnd& buffer = Control(box, MainView::BufferSizeId);
    auto shown = [&] {
        CString text;
        buffer.GetWindowText(text);
        return std::wstring(text.GetString());
    };
    // Shared with the panel, which may tick once more before the case closes it.
    const auto now = std::make_shared<ULONGLONG>(0);
    box.Settings().SetClock([now] { return *now; });
    Vorq::Device sameProgram(box.GetPath().c_str());
    ASSERT_TRUE(sameProgram.SetBufferSize(300));
    box.Settings().PollDevice();
    EXPECT_EQ(shown(), L"300");

    // Another program's write stands here as the bare control code, past the setter that counts this
    // program's writes.
    const uint8_t size[2] = {0x90, 0x01}; // 400
    ASSERT_TRUE(sameProgram.IoControl(IOCTL_SET_SAMPLES_PER_BUFFER, size, sizeof size, nullptr, 0));
    EXPECT_EQ(box.ReadBufferSize(), 400u);
    box.Settings().PollDevice();
    EXPECT_EQ(shown(), L"300");
    *now += MainView::DriverSettingsReadPeriodMs - 1;
    box.Settings().PollDevice();
    EXPECT_EQ(shown(), L"300");
    *now += 1;
    box.Settings().PollDevice();
    EXPECT_EQ(shown(), L"400");
}

// Every page of the largest model refreshed by PollTimer ticks while every meter moves: each tick reads
// the state block once, and the refresh leaves the page it shows in place.
TEST_F(PanelRulesTest, EveryPageOfTheLargestModelRefreshesAtEachTick)
{
    Vorq::Box& box = Open(panels_test::LargestPanelModel());
    std::vector<int> pages = {114, 115};
    for (uint32_t i = 0; i < box.GetRouteCount(); ++i)
        pages.push_back(116 + static_cast<int>(i));
    constexpr int Ticks = 3;
    for (const int pageId : pages)
    {
        box.Settings().SelectPage(pageId);
        const size_t reads = StateReads();
        for (int n = 0; n < Ticks; ++n)
        {
            SetStateBytes(16 + 24, std::vector<uint8_t>(16, static_cast<uint8_t>(n * 37)));
            SetStateBytes(118 + 4, std::vector<uint8_t>(16, static_cast<uint8_t>(n * 53)));
            box.Settings().PollDevice();
            box.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        EXPECT_EQ(StateReads(), reads + Ticks) << pageId;
        EXPECT_EQ(box.Settings().GetCurrentPage(), pageId - 114) << pageId;
    }
}

} // namespace

} // namespace frontpanel_test
