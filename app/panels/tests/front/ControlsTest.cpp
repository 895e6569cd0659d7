// Every control of the settings row and of the input page driven as a user would, for each model and
// ADAT mode, with the requests the interface received compared byte for byte; state changes of the
// interface shown at the next tick; pages switched and remembered; a configuration saved and loaded
// through the system's file dialogs.
#include <vq/sim/Hex.h>

#include "App.h"
#include "FrontPanelFixture.h"
#include "panels/InputView.h"
#include "panels/MainView.h"
#include "panels/Meter.h"
#include "panels/NumberDisplay.h"
#include "panels/Slider.h"

using Halvex::VendorRequestCode;
namespace AnalogValue = Halvex::AnalogValue;
namespace DigitalValue = Halvex::DigitalValue;
namespace GlobalValue = Halvex::GlobalValue;

namespace frontpanel_test
{

namespace
{

using testing::ElementsAre;
using Vorq::InputView;
using Vorq::MainView;

// Formats a rate as its four bytes lowest first, the order the sample-rate request carries it in
// its data stage. For example, 48000 is 0x0000BB80 and gives the bytes 0x80, 0xBB, 0x00, 0x00 in
// that order.
std::string RateData(uint32_t rate)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                              static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24)};
    return vq::sim::HexString(bytes, 4);
}

class ControlsTest : public ModelPanelTest
{
protected:
    // Each of these helpers casts a control found by id to the panel's own class, so the test can
    // use that class's methods.
    Vorq::Combo& ComboOf(CWnd& control) { return *dynamic_cast<Vorq::Combo*>(&control); }
    Vorq::Button& ButtonOf(CWnd& control) { return *dynamic_cast<Vorq::Button*>(&control); }
    // An item other than the current one.
    int OtherItem(const Vorq::Combo& combo)
    {
        // Picks the last item unless it is already selected, in which case it picks the first.
        // With three items, a selection of 0 or none gives 2, and a selection of 2 gives 0.
        return combo.GetCurSel() == combo.GetCount() - 1 ? 0 : combo.GetCount() - 1;
    }
    Vorq::NumberDisplay& DisplayOf(CWnd& control) { return *dynamic_cast<Vorq::NumberDisplay*>(&control); }
};

TEST_P(ControlsTest, SettingsRowSendsEveryChoice)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();

    struct Global
    {
        UINT id;
        uint16_t value;
    };
    // Each global setting is a combo whose item data is the byte sent. Controls that a model lacks
    // return null from GetDlgItem and are skipped.
    for (const Global global :
         {Global{MainView::SrcId, GlobalValue::Src}, Global{MainView::FpMetersId, GlobalValue::FpMeters},
          Global{MainView::LedLevelId, GlobalValue::LedBrightness},
          Global{MainView::SyncSourceId, GlobalValue::SyncSource},
          Global{MainView::ClockOutId, GlobalValue::ClockOut}})
    {
        CWnd* control = box.Settings().GetDlgItem(static_cast<int>(global.id));
        if (control == nullptr)
            continue;
        Vorq::Combo& combo = ComboOf(*control);
        const int item = OtherItem(combo);
        ChooseItem(combo, item);
        // Exactly one Global request is expected, with the chosen item's data cut to one byte as
        // its value.
        EXPECT_THAT(TakeWrites(), ElementsAre(VendorByte(VendorRequestCode::Global, global.value, 0,
                                                         static_cast<uint8_t>(combo.GetItemData(item)))))
            << global.id;
        // The selection must survive the next poll, so the state read back from the interface has
        // to agree with what was sent.
        Tick(box);
        EXPECT_EQ(combo.GetCurSel(), item) << global.id;
    }

    Vorq::Combo& rates = ComboOf(Control(box, MainView::SampleRateId));
    const int rate = OtherItem(rates);
    ChooseItem(rates, rate);
    const std::vector<Request> rateWrites = TakeWrites();
    // The rate goes out as a single request with a fixed setup packet and the item's rate, four
    // bytes long, in the data stage.
    ASSERT_EQ(rateWrites.size(), 1u);
    EXPECT_EQ(rateWrites[0].setup, "2101000100c10400");
    EXPECT_EQ(rateWrites[0].data, RateData(static_cast<uint32_t>(rates.GetItemData(rate))));
    Tick(box);
    EXPECT_EQ(rates.GetCurSel(), rate);

    Vorq::Button& identify = ButtonOf(Control(box, MainView::IdentifyId));
    ClickOn(identify);
    // Each click toggles the light: the first sends 1 and shows as checked after the tick, and the
    // second sends 0.
    EXPECT_THAT(TakeWrites(),
                ElementsAre(VendorByte(VendorRequestCode::Global, GlobalValue::Identify, 0, 1)));
    Tick(box);
    EXPECT_TRUE(identify.GetCheck());
    ClickOn(identify);
    EXPECT_THAT(TakeWrites(),
                ElementsAre(VendorByte(VendorRequestCode::Global, GlobalValue::Identify, 0, 0)));

    // Kestrum: turning it off asks first; No keeps it on.
    Vorq::Button& kestrum = ButtonOf(Control(box, MainView::KestrumId));
    // The question appears only when switching off, so the switch is first put on if the simulated
    // interface had it off.
    if (!kestrum.GetCheck())
    {
        ClickOn(kestrum);
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Kestrum, 0, 1)));
        Tick(box);
    }
    ASSERT_TRUE(kestrum.GetCheck());
    // No is answered first: it leaves the switch on, so Yes can still be tested on the next pass.
    for (const int answer : {IDNO, IDYES})
    {
        std::wstring question;
        // AnswerDialog finds the window whose title matches, records its text and posts the
        // answer, while the click in the last lambda opens it.
        EXPECT_TRUE(
            AnswerDialog([](HWND dialog) { return TitleOf(dialog) == L"Turning off Kestrum Encoding!"; },
                         [&](HWND dialog) {
                             question = DialogText(dialog);
                             PostMessageW(dialog, WM_COMMAND, answer, 0);
                         },
                         [&] { ClickOn(kestrum); }));
        EXPECT_NE(question.find(L"Do you really want to disable Kestrum encoding of the analogue inputs?"),
                  std::wstring::npos);
        // A request goes out on either answer; with No it sends 1 again, so the interface stays
        // on.
        EXPECT_THAT(TakeWrites(), ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Kestrum, 0,
                                                         answer == IDYES ? 0 : 1)));
        Tick(box);
        EXPECT_EQ(kestrum.GetCheck(), answer == IDNO);
    }

    // The ASIO buffer size reaches the driver; a value beyond 16 bits is set as 65535.
    Vorq::NumberDisplay& buffer = DisplayOf(Control(box, MainView::BufferSizeId));
    TypeInto(buffer, L"512");
    // The size goes to the driver rather than through a control request, so it is polled for with
    // PumpUntil, and the check at the end expects no writes.
    EXPECT_TRUE(PumpUntil([&] { return box.ReadBufferSize() == 512; }));
    TypeInto(buffer, L"70000");
    // 70000 does not fit in 16 bits; the driver then reports 65535, and after a tick the display
    // shows that value and not what was typed.
    EXPECT_TRUE(PumpUntil([&] { return box.ReadBufferSize() == 65535; }));
    Tick(box);
    CString shown;
    buffer.GetWindowText(shown);
    EXPECT_EQ(shown, L"65535");
    EXPECT_TRUE(TakeWrites().empty());

    // The mode of models without ADAT cannot be chosen.
    EXPECT_EQ(Control(box, MainView::AdatModeId).IsWindowEnabled(),
              model.code == Halvex::Model::Nimbra2 || model.code == Halvex::Model::Morvane ||
                  model.code == Halvex::Model::Ombrel);
}

TEST_P(ControlsTest, InputPageSendsEveryControl)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();
    InputView& page = box.Settings().Inputs();
    // Depends on the order of the model codes: Quorvel and every code above it count as large.
    const bool large = model.code >= Halvex::Model::Quorvel;

    for (int a = 0; a < model.inputs; ++a)
    {
        const auto index = static_cast<uint16_t>(a);
        // Clipshield and phase each send 1 for the clicked input, with the input number as the
        // request's index.
        ClickOn(InputControl(box, InputView::ClipshieldId + a));
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Clipshield, index, 1)))
            << a;
        ClickOn(InputControl(box, InputView::PhaseId + a));
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::PhaseReverse, index, 1)))
            << a;
        Vorq::Combo& filter = ComboOf(InputControl(box, InputView::FilterId + a));
        // The first two inputs have three filter choices on every model except Nimbra1; all other
        // inputs have two. The last item's position is the value sent.
        EXPECT_EQ(filter.GetCount(), a < 2 && model.code != Halvex::Model::Nimbra1 ? 3 : 2);
        ChooseItem(filter, filter.GetCount() - 1);
        EXPECT_THAT(TakeWrites(), ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Filter,
                                                         index, static_cast<uint8_t>(filter.GetCount() - 1))))
            << a;
        // Mid/side belongs to a pair of inputs, so it is clicked only on even inputs, and its
        // index is the pair number: inputs 2 and 3 use index 1.
        if (a % 2 == 0)
        {
            ClickOn(InputControl(box, InputView::MidSideId + a / 2));
            EXPECT_THAT(TakeWrites(), ElementsAre(VendorByte(VendorRequestCode::Analog,
                                                             AnalogValue::MidPlusSide, index / 2, 1)))
                << a;
        }

        // A microphone input: on models 1 and 2 it is chosen first, through the type list.
        Vorq::Combo& type = ComboOf(InputControl(box, InputView::TypeId + a));
        // On small models the type combo's item with data 1 is the microphone. If there is none,
        // the rest of this input is skipped.
        if (!large)
        {
            int mic = -1;
            for (int i = 0; i < type.GetCount(); ++i)
                if (type.GetItemData(i) == 1)
                    mic = i;
            if (mic < 0)
                continue;
            ChooseItem(type, mic);
            // Choosing the microphone sends two requests in this order: pad off, then input type
            // 1.
            EXPECT_THAT(TakeWrites(),
                        ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Pad, index, 0),
                                    VendorByte(VendorRequestCode::Analog, AnalogValue::InputType, index, 1)))
                << a;
            Tick(box);
        }
        // Phantom power is only tested once the tick has made it visible, which on small models
        // happens only after the type change.
        ASSERT_TRUE(InputControl(box, InputView::PhantomId + a).IsWindowVisible()) << a;
        ClickOn(InputControl(box, InputView::PhantomId + a));
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::PhantomPower, index, 1)))
            << a;
        TypeInto(DisplayOf(InputControl(box, InputView::GainId + a)), L"30");
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::MicGain, index, 30)))
            << a;
        Tick(box);

        // The fader sends one request per notification, the last one at the released position.
        auto* fader = dynamic_cast<Vorq::Slider*>(&InputControl(box, InputView::MicFaderId + a));
        ASSERT_NE(fader, nullptr);
        const CRect thumb = fader->GetThumbRect();
        // Drags from 5 pixels below the thumb's top edge to 25 pixels above it, in 4 steps, so
        // more than one notification arrives.
        DragOn(*fader, {thumb.CenterPoint().x, thumb.top + 5}, {thumb.CenterPoint().x, thumb.top - 25}, 4);
        const std::vector<Request> drag = TakeWrites();
        ASSERT_GE(drag.size(), 2u) << a;
        // Only the setup packets are compared, because the value travels in the data stage. Every
        // step must target the gain of this input.
        for (const Request& request : drag)
            EXPECT_EQ(request.setup,
                      VendorByte(VendorRequestCode::Analog, AnalogValue::MicGain, index, 0).setup)
                << a;
        // The last request must carry the position the fader rests at after release.
        EXPECT_EQ(drag.back(), VendorByte(VendorRequestCode::Analog, AnalogValue::MicGain, index,
                                          static_cast<uint8_t>(fader->GetValue())))
            << a;

        // The pad: on models 5, 6 and 7 only the pad is sent.
        int pad = -1;
        // The pad is the type item with data 4; every model must offer it.
        for (int i = 0; i < type.GetCount(); ++i)
            if (type.GetItemData(i) == 4)
                pad = i;
        ASSERT_GE(pad, 0);
        ChooseItem(type, pad);
        if (large)
        {
            EXPECT_THAT(TakeWrites(),
                        ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Pad, index, 1)))
                << a;
        }
        else
        {
            // On small models the pad also resends input type 1, with the pad request first.
            EXPECT_THAT(TakeWrites(),
                        ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::Pad, index, 1),
                                    VendorByte(VendorRequestCode::Analog, AnalogValue::InputType, index, 1)))
                << a;
        }
        Tick(box);
        EXPECT_EQ(dynamic_cast<Vorq::AiTypeCombo*>(&type)->GetShownFace(), 227u) << a;
        EXPECT_EQ(type.GetCurSel(), pad) << a;
    }

    // Line inputs (models 1 and 2): AI 2, left with the pad above on both models, back to line and
    // its line level.
    if (!large)
    {
        Vorq::Combo& type = ComboOf(InputControl(box, InputView::TypeId + 1));
        // Item 0 sends input type 0 alone, with no pad request. Its level buttons show only after
        // the tick.
        ChooseItem(type, 0);
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::InputType, 1, 0)));
        Tick(box);
        ASSERT_TRUE(InputControl(box, InputView::ProLevelId + 1).IsWindowVisible());
        ClickOn(InputControl(box, InputView::ProLevelId + 1));
        // Pro level sends 1 and consumer level sends 0, both to the same request for input index
        // 1.
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::LineInPro, 1, 1)));
        Tick(box);
        ClickOn(InputControl(box, InputView::ConsumerLevelId + 1));
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Analog, AnalogValue::LineInPro, 1, 0)));
    }

    // The digital input's type can be chosen only without ADAT and not on model code 1.
    Vorq::Combo& digital = ComboOf(InputControl(box, InputView::DigitalTypeId));
    // The combo is disabled on Nimbra1 and on every model that has ADAT channels.
    const bool choosable = model.code != Halvex::Model::Nimbra1 && model.adatChannels == 0;
    EXPECT_EQ(digital.IsWindowEnabled() != FALSE, choosable);
    if (choosable)
    {
        ChooseItem(digital, 1);
        EXPECT_THAT(TakeWrites(),
                    ElementsAre(VendorByte(VendorRequestCode::Digital, DigitalValue::InType, 0, 1)));
    }
    (void)page;
}

TEST_P(ControlsTest, StateChangesShowAtTheNextTick)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();
    InputView& page = box.Settings().Inputs();
    // Finds the child under a point in the page's client coordinates. FromHandlePermanent gives
    // null when no MFC object is attached, which the asserts below catch.
    auto controlAt = [&](int x, int y) {
        return CWnd::FromHandlePermanent(::ChildWindowFromPoint(page.m_hWnd, {x, y}));
    };
    auto* meter = dynamic_cast<Vorq::Meter*>(controlAt(8 + 23 + 8, 200));
    auto* overload = dynamic_cast<Vorq::Button*>(controlAt(8 + 23 + 8, 115));
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(overload, nullptr);
    EXPECT_EQ(meter->GetValue(), 0);
    EXPECT_FALSE(overload->GetCheck());

    // Input 1 at full level and overloaded, the identify light on, the last ADAT channel at full level.
    SetStateBytes(16 + 24, {0xFF, 0xFF});
    SetStateBytes(17, {0x01}, {0x01});
    SetStateBytes(8, {0x80}, {0x80});
    const int adat = page.GetAdatChannelCount();
    if (adat != 0)
        SetStateBytes(118 + 4 + 2 * static_cast<size_t>(adat - 1), {0xFF, 0xFF});
    Tick(box);
    EXPECT_EQ(meter->GetValue(), 158);
    EXPECT_TRUE(overload->GetCheck());
    EXPECT_TRUE(dynamic_cast<Vorq::Button*>(&Control(box, MainView::IdentifyId))->GetCheck());
    if (adat != 0)
    {
        const int x0 = model.code == Halvex::Model::Nimbra2 ? 0 : 276;
        // ADAT meters are 23 pixels apart. With 8 channels on a model other than Nimbra2 the last
        // is found at x = 276 + 192 + 161 + 8 = 637.
        auto* adatMeter = dynamic_cast<Vorq::Meter*>(controlAt(x0 + 192 + 23 * (adat - 1) + 8, 200));
        ASSERT_NE(adatMeter, nullptr);
        EXPECT_EQ(adatMeter->GetValue(), 158);
    }
}

TEST_P(ControlsTest, PagesAreSwitchedAndRemembered)
{
    // What an opening records is the point here: a panel opened on no profile.
    ReopenWithoutProfile();
    Vorq::Box& box = Box();
    const std::wstring section = box.DisplayName();
    // Opening with no saved profile shows the first page and writes the page entry at once, along
    // with a headphones entry of 0.
    EXPECT_EQ(box.Settings().GetCurrentPage(), 0);
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"page", 0), 114u);
    // Reading with a default of 9 proves the entry was written: a missing entry would return 9,
    // not 0.
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"headphones", 9), 0u);

    ClickOn(Control(box, MainView::OutputsPageId));
    EXPECT_TRUE(Control(box, MainView::OutputViewId).IsWindowVisible());
    EXPECT_FALSE(box.Settings().Inputs().IsWindowVisible());
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"page", 0), 115u);

    // The headphones are the last route.
    const int headphones = static_cast<int>(MainView::FirstMixPageId + box.GetRouteCount() - 1);
    EXPECT_EQ(headphones, box.Settings().HeadphonePageId(box.GetMode()));
    ClickOn(Control(box, static_cast<UINT>(headphones)));
    EXPECT_TRUE(Control(box, MainView::MixViewId).IsWindowVisible());
    EXPECT_FALSE(Control(box, MainView::OutputViewId).IsWindowVisible());
    EXPECT_TRUE(dynamic_cast<Vorq::Button*>(&Control(box, static_cast<UINT>(headphones)))->GetCheck());
    EXPECT_FALSE(dynamic_cast<Vorq::Button*>(&Control(box, MainView::OutputsPageId))->GetCheck());
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"headphones", 0), 1u);

    ClickOn(Control(box, MainView::FirstMixPageId));
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"page", 0), MainView::FirstMixPageId);
    EXPECT_EQ(Vorq::theApp.GetProfileInt(section.c_str(), L"headphones", 9), 0u);

    // A fresh manager reads the stored entry and reopens on the first mix page, which is at index
    // 2.
    DestroyManager();
    CreateManager();
    Vorq::Box& again = *Panel();
    EXPECT_EQ(again.Settings().GetCurrentPage(), 2);
    EXPECT_TRUE(Control(again, MainView::MixViewId).IsWindowVisible());
    EXPECT_TRUE(dynamic_cast<Vorq::Button*>(&Control(again, MainView::FirstMixPageId))->GetCheck());
}

TEST_P(ControlsTest, ConfigurationSavedAndLoadedThroughTheFileDialogs)
{
    const PanelModel& model = GetParam();
    Vorq::Box& box = Box();
    ClickOn(Control(box, MainView::OutputsPageId));
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    // The file name is made from the preset and the ADAT count, so each parameterised case writes
    // its own file.
    const std::wstring path = std::wstring(folder) + L"\\front-" +
                              std::wstring(model.preset, model.preset + strlen(model.preset)) +
                              std::to_wstring(model.adatChannels) + L".XML";
    // Removing any old file first means the existence check proves that this save wrote it.
    DeleteFileW(path.c_str());
    auto fillIn = [&](HWND dialog) {
        // Types the full path into the file dialog's name field and confirms with OK.
        SetDlgItemTextW(dialog, 0x47C, path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    std::wstring saveTitle;
    // The system file dialog has no permanent MFC object, which tells it apart from the panel's
    // own windows.
    EXPECT_TRUE(AnswerDialog([](HWND dialog) { return CWnd::FromHandlePermanent(dialog) == nullptr; },
                             [&](HWND dialog) {
                                 saveTitle = TitleOf(dialog);
                                 fillIn(dialog);
                             },
                             [&] { ClickOn(Control(box, MainView::SaveId)); }));
    EXPECT_EQ(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, true) << "no file saved";
    const std::string saved = files_config_test::Contents(path);
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Brevant>", 0), 0u);
    // The outputs page was selected before saving, so its index 1 is stored.
    EXPECT_NE(saved.find("<page>1</page>"), std::string::npos);

    // Back on the input page, the clipshield of input 1 on; the file loads the saved settings again.
    ClickOn(Control(box, MainView::InputsPageId));
    // Turning the clipshield on after the save gives the load something to change back. Tick and
    // TakeWrites clear this step's requests.
    ClickOn(InputControl(box, InputView::ClipshieldId));
    Tick(box);
    TakeWrites();
    auto& clipshield = *dynamic_cast<Vorq::Button*>(&InputControl(box, InputView::ClipshieldId));
    EXPECT_TRUE(clipshield.GetCheck());
    EXPECT_TRUE(AnswerDialog([](HWND dialog) { return CWnd::FromHandlePermanent(dialog) == nullptr; }, fillIn,
                             [&] { ClickOn(Control(box, MainView::OpenId)); }));
    const std::vector<Request> loaded = TakeWrites();
    // Loading sends clipshield 0 for input 1 among its other requests, and it also restores the
    // saved page.
    EXPECT_NE(std::find(loaded.begin(), loaded.end(),
                        VendorByte(VendorRequestCode::Analog, AnalogValue::Clipshield, 0, 0)),
              loaded.end());
    EXPECT_EQ(box.Settings().GetCurrentPage(), 1);
    EXPECT_TRUE(Control(box, MainView::OutputViewId).IsWindowVisible());
    ClickOn(Control(box, MainView::InputsPageId));
    Tick(box);
    EXPECT_FALSE(clipshield.GetCheck());
}

PANEL_MODEL_SUITES(ControlsTest);

} // namespace

} // namespace frontpanel_test
