// The mixer page on every model code and ADAT mode of the simulated family.
#include <gtest/gtest.h>

#include <set>

#include "Frames.h"
#include "Input.h"
#include "PageChecks.h"
#include "PageFixture.h"
#include "PanelBitmaps.h"

using Vorq::Button;
using Vorq::Combo;
using Vorq::MixView;

using Halvex::VendorRequestCode;
namespace MixerValue = Halvex::MixerValue;

namespace panels_test
{

namespace
{

namespace Layout = Halvex::StateBlockLayout;
constexpr size_t InputSection = Layout::AnalogInput;
constexpr size_t InputOverloads = InputSection + Layout::AnalogInputField::Overload;
constexpr size_t ClipshieldActive = InputSection + Layout::AnalogInputField::ClipshieldActive;
constexpr size_t InputLevels = InputSection + Layout::AnalogInputField::Levels;
constexpr size_t OutputPlaybackLevels = Layout::AnalogOutput + Layout::AnalogOutputField::KestrumStatus;
constexpr size_t OutputPlaybackOverloads = Layout::AnalogOutput + Layout::AnalogOutputField::PlaybackOverload;

size_t Record(uint32_t record)
{
    return Layout::RouteRecord(record);
}
using Layout::SlotFlags;
using Layout::SlotGain;

// The slot of a route's source position: its kind's first slot plus its number within the kind.
uint32_t SlotAt(const RouteEntry& route, uint32_t position)
{
    static constexpr uint32_t First[] = {0, 8, 10, 18, 18};
    return First[static_cast<uint32_t>(route.GetSourceKind(position))] + route.GetSourceNumber(position);
}

std::vector<uint8_t> Le(int16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8)};
}

class MixViewTest : public PageFixture
{
protected:
    MixView& Show(uint8_t position = 0) { return Mixer(position); }
    template <typename Control = Button> Control& Id(UINT id)
    {
        auto* control = ChildById<Control>(*host->mixer, id);
        EXPECT_NE(control, nullptr) << "no control " << id;
        static Control none;
        return control != nullptr ? *control : none;
    }
    bool Visible(UINT id) { return (Id<CWnd>(id).GetStyle() & WS_VISIBLE) != 0; }
    std::vector<Wire> Sent(const std::function<void()>& action)
    {
        sim->TakeWrites();
        action();
        return sim->TakeWrites();
    }
    RouteEntry& First() { return *device->GetRoute(0); }
    int Sources() { return static_cast<int>(First().GetSourceCount()); }
    // The id of member p of a 20-member family.
    static UINT Member(const MixView::Family& family, int p) { return family.Id(p); }
};

TEST_P(MixViewTest, PlacesTheStripsOfTheFirstRouteWithIdsOfTheirOwn)
{
    MixView& page = Show();
    const int n = Sources();
    const int expected = (model().code >= Halvex::Model::Quorvel ? 8 : 2) + 2 + model().adatChannels + 2;
    ASSERT_EQ(n, expected);
    EXPECT_EQ(page.GetStripCount(), n);

    std::set<UINT> ids;
    for (const ChildInfo& child : Children(page))
    {
        if (child.id != 0)
        {
            EXPECT_TRUE(ids.insert(child.id).second) << "two controls share id " << child.id;
        }
    }

    const auto place = [&](UINT id) { return RectText(ChildRect(Id<CWnd>(id))); };
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE("strip " + std::to_string(i + 1));
        const int x = 8 + 46 * i;
        EXPECT_EQ(place(Member(MixView::PanKnobs, i)), RectText({x, 16, x + 40, 56}));
        EXPECT_EQ(place(Member(MixView::PanNumbers, i)), RectText({x, 56, x + 40, 72}));
        EXPECT_EQ(place(Member(MixView::Solos, i)), RectText({x, 72, x + 40, 88}));
        EXPECT_EQ(place(Member(MixView::Mutes, i)), RectText({x, 90, x + 40, 106}));
        EXPECT_EQ(place(Member(MixView::Faders, i)), RectText({x, 110, x + 20, 309}));
        // The playback pair is linked: its second strip shows its meter beside the first's.
        const bool secondOfPlayback = i == n - 1;
        const int lamp = secondOfPlayback ? x : x + 23;
        EXPECT_NE(ChildAt<Vorq::Meter>(page, {lamp, 131, lamp + 17, 290}), nullptr);
        EXPECT_NE(ChildAt<Button>(page, {lamp, 110, lamp + 17, 129}), nullptr);
        EXPECT_EQ(ChildAt<Button>(page, {lamp, 292, lamp + 17, 311}) != nullptr,
                  i < (model().code >= Halvex::Model::Quorvel ? 8 : 2));
        const bool unlinked = i < n - 2;
        EXPECT_EQ(Visible(Member(MixView::PanKnobs, i)), unlinked);
        EXPECT_EQ(Visible(Member(MixView::Faders, i)), !secondOfPlayback);
    }
    for (int k = 0; k < n / 2; ++k)
    {
        const int p = 31 + 92 * k;
        EXPECT_EQ(place(MixView::BalanceKnobId + k), RectText({p, 16, p + 40, 56}));
        EXPECT_EQ(place(MixView::PairSoloId + k), RectText({p, 72, p + 40, 88}));
        EXPECT_EQ(Visible(MixView::BalanceKnobId + k), k == n / 2 - 1);
        if (k < n / 2 - 1)
        {
            EXPECT_EQ(place(MixView::LinkId + k), RectText({8 + 92 * k, 349, 94 + 92 * k, 365}));
        }
    }
    // The last pair, the playback, has no link button.
    EXPECT_EQ(ChildAt<Button>(page, {8 + 92 * (n / 2 - 1), 349, 94 + 92 * (n / 2 - 1), 365}), nullptr);
    EXPECT_EQ(place(Member(MixView::GainNumbers, n - 2)),
              RectText({46 * (n - 2) + 28, 331, 46 * (n - 2) + 68, 347}));
    const int o = 46 * n;
    EXPECT_EQ(place(MixView::SourceComboId), RectText({o + 31, 56, o + 71, 72}));
    EXPECT_EQ(place(MixView::OutputMuteId), RectText({o + 31, 90, o + 71, 106}));
    EXPECT_EQ(place(MixView::OutputFaderId), RectText({o + 11, 110, o + 31, 309}));
    EXPECT_EQ(place(MixView::OutputNumberId), RectText({o + 31, 331, o + 71, 347}));
    EXPECT_EQ(BackgroundMismatches(page, CapturePage(page), model().mixerSkin), 0);

    // Every route of the table on the same strips, named by its output.
    for (uint32_t position = 0; position < device->GetRouteCount(); ++position)
    {
        const RouteEntry& route = *device->GetRoute(position);
        page.SelectOutput(static_cast<uint8_t>(position));
        host->Tick();
        CString header;
        ChildAt<Button>(page, {o + 20, 0, o + 80, 16})->GetWindowText(header);
        const bool headphones = route.GetKind() == OutputKind::Headphones;
        const wchar_t* pairs[] = {L"1/2", L"3/4", L"5/6", L"7/8"};
        const std::wstring prefix = route.GetKind() == OutputKind::Analog    ? L"AO "
                                    : route.GetKind() == OutputKind::Digital ? L"DO "
                                                                             : L"ADAT ";
        EXPECT_EQ(std::wstring(header.GetString()), headphones ? L"" : prefix + pairs[route.GetIndex()]);
        EXPECT_EQ(ChildAt<Button>(page, {o + 20, 0, o + 80, 16})->GetCheck(), headphones);
        EXPECT_EQ(
            Id<Combo>(MixView::SourceComboId).GetItemData(2),
            headphones ? 2 : static_cast<int>(device->GetRoute(position == 0 ? 1 : 0)->GetRecordIndex() + 3));
    }
    CString name;
    ChildAt<Vorq::Label>(page, {8, 0, 48, 16})->GetWindowText(name);
    EXPECT_EQ(std::wstring(name.GetString()), L"AI 1");
    ChildAt<Vorq::Label>(page, {8 + 46 * (n - 1), 0, 48 + 46 * (n - 1), 16})->GetWindowText(name);
    EXPECT_EQ(std::wstring(name.GetString()), L"DAW 2");
}

// The route's state written into the block shows at the next PollTimer tick, pixel for pixel.
TEST_P(MixViewTest, ShowsTheStateBlockAtTheNextTick)
{
    MixView& page = Show();
    const uint32_t r = First().GetRecordIndex();
    const int n = Sources();
    sim->WriteWord(InputLevels, 0xFFFF);
    sim->Write(InputOverloads, {0x02});
    sim->Write(ClipshieldActive, {0x01});
    sim->WriteWord(OutputPlaybackLevels + 2, 4280);
    sim->Write(OutputPlaybackOverloads, {0x01});
    sim->WriteWord(SlotFlags(r, 0), 0x8000);                  // AI 1 panned left
    sim->WriteWord(SlotFlags(r, 1), 0x8000 | 20 << 8 | 0xC0); // AI 2 centred, solo and mute
    sim->WriteWord(SlotGain(r, 0), 0);
    sim->WriteWord(Record(r), static_cast<uint16_t>(-5120));
    sim->Write(Record(r) + 3, {0x08}, {0x08}); // the route muted
    host->Tick();
    const Picture capture = CapturePage(page);

    EXPECT_EQ(BackgroundMismatches(page, capture, model().mixerSkin), 0);
    EXPECT_EQ(MeterMismatches(capture, *ChildAt<Vorq::Meter>(page, {31, 131, 48, 290}), 158), 0);
    EXPECT_EQ(MeterMismatches(capture, *ChildAt<Vorq::Meter>(page, {77, 131, 94, 290}), 0), 0);
    EXPECT_EQ(FrameMismatches(capture, *ChildAt<Button>(page, {31, 110, 48, 129}), IDB_OVERLOAD, 0), 0);
    EXPECT_EQ(FrameMismatches(capture, *ChildAt<Button>(page, {77, 110, 94, 129}), IDB_OVERLOAD, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, *ChildAt<Button>(page, {31, 292, 48, 311}), IDB_CLIPSHIELD_LAMP, 1),
              0);
    // The playback strips show the playback into the route's own outputs: DAW 2 of AO 1/2 is AO 2's.
    const int daw = 46 * (n - 2) + 8;
    EXPECT_EQ(MeterMismatches(capture, *ChildAt<Vorq::Meter>(page, {daw + 23, 131, daw + 40, 290}), 0), 0);
    EXPECT_EQ(MeterMismatches(capture, *ChildAt<Vorq::Meter>(page, {daw + 46, 131, daw + 63, 290}), 80), 0);
    EXPECT_EQ(
        FrameMismatches(capture, *ChildAt<Button>(page, {daw + 23, 110, daw + 40, 129}), IDB_OVERLOAD, 1), 0);

    EXPECT_EQ(FrameMismatches(capture, Id<CWnd>(Member(MixView::PanKnobs, 0)), IDB_POT, 0), 0);
    EXPECT_EQ(FrameMismatches(capture, Id<CWnd>(Member(MixView::PanKnobs, 1)), IDB_POT, 20), 0);
    EXPECT_EQ(FrameMismatches(capture, Id(Member(MixView::Solos, 0)), IDB_SOLO, 0), 0);
    EXPECT_EQ(FrameMismatches(capture, Id(Member(MixView::Solos, 1)), IDB_SOLO, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, Id(Member(MixView::Mutes, 1)), IDB_MUTE, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, Id(MixView::OutputMuteId), IDB_MUTE, 1), 0);
    // The faders' thumbs at their gains: 0 dB at the top, -20 dB at position 80, -INF at the bottom.
    EXPECT_EQ(Id<Vorq::MixSlider>(Member(MixView::Faders, 0)).GetThumbRect().top, 0);
    EXPECT_EQ(Id<Vorq::MixSlider>(Member(MixView::Faders, 1)).GetThumbRect().top, 165);
    EXPECT_EQ(Id<Vorq::MixSlider>(MixView::OutputFaderId).GetThumbRect().top, 80);
    const auto text = [&](UINT id) {
        CString shown;
        Id<CWnd>(id).GetWindowText(shown);
        return std::wstring(shown.GetString());
    };
    EXPECT_EQ(text(Member(MixView::PanNumbers, 0)), L"<20");
    EXPECT_EQ(text(Member(MixView::GainNumbers, 1)), L"-INF");
    EXPECT_EQ(text(MixView::OutputNumberId), L"-20.00");
}

// A pair linked elsewhere (the automation, a configuration file, the interface's own panel) turns its
// two strips into one at the next tick, and back.
TEST_P(MixViewTest, FollowsALinkMadeElsewhere)
{
    MixView& page = Show();
    const uint32_t r = First().GetRecordIndex();
    sim->Write(SlotFlags(r, 0) + 1, {0x40 | 10}, {0x7F});
    host->Tick();
    for (int p : {0, 1})
    {
        EXPECT_FALSE(Visible(Member(MixView::PanKnobs, p)));
        EXPECT_FALSE(Visible(Member(MixView::Solos, p)));
        EXPECT_FALSE(Visible(Member(MixView::Mutes, p)));
    }
    EXPECT_FALSE(Visible(Member(MixView::Faders, 1)));
    EXPECT_TRUE(Visible(MixView::BalanceKnobId));
    EXPECT_TRUE(Visible(MixView::PairMuteId));
    EXPECT_EQ(Id<Vorq::PanNumber>(MixView::BalanceNumberId).GetValue(), 10);
    EXPECT_TRUE(Id(MixView::LinkId).GetCheck());
    EXPECT_NE(ChildAt<Vorq::Meter>(page, {54, 131, 71, 290}), nullptr);
    EXPECT_EQ(RectText(ChildRect(Id<CWnd>(Member(MixView::GainNumbers, 0)))), RectText({28, 331, 68, 347}));
    EXPECT_EQ(host->tooltip.GetToolText(&Id<CWnd>(MixView::BalanceKnobId)),
              L"Click and drag to set balance for AI 1/2");

    sim->Write(SlotFlags(r, 0) + 1, {0x00}, {0x40});
    host->Tick();
    EXPECT_TRUE(Visible(Member(MixView::PanKnobs, 1)));
    EXPECT_TRUE(Visible(Member(MixView::Faders, 1)));
    EXPECT_FALSE(Visible(MixView::BalanceKnobId));
    EXPECT_NE(ChildAt<Vorq::Meter>(page, {77, 131, 94, 290}), nullptr);
    EXPECT_EQ(RectText(ChildRect(Id<CWnd>(Member(MixView::GainNumbers, 0)))), RectText({8, 331, 48, 347}));
    EXPECT_EQ(host->tooltip.GetToolText(&Id<CWnd>(Member(MixView::PanKnobs, 1))),
              L"Click and drag to set AI 2 pan");
}

// The lamps of the first pair's strips right after the tick that links the pair, unlinks it and shows
// another route: the second strip's lamps move into the area of its hidden fader and back, and each
// shows its frame over the page's background.
TEST_P(MixViewTest, ShowsTheLampsRightAfterLinkUnlinkAndARouteChange)
{
    MixView& page = Show();
    ASSERT_GE(device->GetRouteCount(), 2u);
    for (uint32_t position : {0u, 1u})
    {
        ASSERT_EQ(SlotAt(*device->GetRoute(position), 0), 0u);
        ASSERT_EQ(SlotAt(*device->GetRoute(position), 1), 1u);
    }
    sim->Write(ClipshieldActive, {0x03});
    sim->Write(InputOverloads, {0x02});
    host->Tick();
    const auto lampsAt = [&](const char* step, int second) {
        SCOPED_TRACE(step);
        const Picture capture = CapturePage(page);
        for (const auto& [x, overload] : {std::pair{31, 0}, std::pair{second, 1}})
        {
            const Button* clipshield = ChildAt<Button>(page, {x, 292, x + 17, 311});
            const Button* lamp = ChildAt<Button>(page, {x, 110, x + 17, 129});
            ASSERT_NE(clipshield, nullptr) << x;
            ASSERT_NE(lamp, nullptr) << x;
            EXPECT_EQ(FrameMismatches(capture, *clipshield, IDB_CLIPSHIELD_LAMP, 1), 0) << x;
            EXPECT_EQ(FrameMismatches(capture, *lamp, IDB_OVERLOAD, overload), 0) << x;
        }
        EXPECT_EQ(BackgroundMismatches(page, capture, model().mixerSkin), 0);
    };
    lampsAt("unlinked", 77);

    ClickOn(Id(MixView::LinkId));
    host->Tick();
    lampsAt("linked", 54);

    ClickOn(Id(MixView::LinkId));
    host->Tick();
    lampsAt("unlinked again", 77);

    ClickOn(Id(MixView::LinkId));
    host->Tick();
    page.SelectOutput(1);
    host->Tick();
    ASSERT_FALSE(device->GetRoute(1)->IsPairLinked(0));
    lampsAt("another route, its pair unlinked", 77);

    page.SelectOutput(0);
    host->Tick();
    lampsAt("the linked route again", 54);
}

// What the user does to one control of a source's strip, and the request it sends: a click, a drag
// from one client point to another in steps, or a text typed into a number display.
struct SourceControlCase
{
    const MixView::Family* family;
    int strip;
    enum Input
    {
        Click,
        Drag,
        Type,
    } input;
    POINT from;
    POINT to;
    int steps;
    const wchar_t* text;
    uint16_t value;
    std::vector<std::vector<uint8_t>> data; // one request per entry, addressed to the strip's source
};

// A knob steps every 4 pixels and sends each step and the release; a fader dragged from -INF to
// position 80 sends -20 dB at the move and at the release. The twentieth member of each family has an
// id of its own and acts on its own source.
const SourceControlCase SourceControlCases[] = {
    {&MixView::PanKnobs,
     0,
     SourceControlCase::Drag,
     {20, 20},
     {28, 20},
     2,
     nullptr,
     MixerValue::Pan,
     {{21}, {22}, {22}}},
    {&MixView::PanNumbers, 1, SourceControlCase::Type, {}, {}, 0, L"<5", MixerValue::Pan, {{15}}},
    {&MixView::Solos, 0, SourceControlCase::Click, {}, {}, 0, nullptr, MixerValue::Solo, {{1}}},
    {&MixView::Mutes, 1, SourceControlCase::Click, {}, {}, 0, nullptr, MixerValue::Mute, {{1}}},
    {&MixView::Faders,
     0,
     SourceControlCase::Drag,
     {10, 175},
     {10, 90},
     1,
     nullptr,
     MixerValue::Gain,
     {Le(-5120), Le(-5120)}},
    {&MixView::GainNumbers, 1, SourceControlCase::Type, {}, {}, 0, L"-3.25", MixerValue::Gain, {Le(-833)}},
    {&MixView::Solos, 19, SourceControlCase::Click, {}, {}, 0, nullptr, MixerValue::Solo, {{1}}},
    {&MixView::Mutes, 19, SourceControlCase::Click, {}, {}, 0, nullptr, MixerValue::Mute, {{1}}},
    {&MixView::PanKnobs,
     19,
     SourceControlCase::Drag,
     {20, 20},
     {16, 20},
     1,
     nullptr,
     MixerValue::Pan,
     {{19}, {19}}},
    {&MixView::PanNumbers, 19, SourceControlCase::Type, {}, {}, 0, L"3", MixerValue::Pan, {{23}}},
    {&MixView::Faders,
     19,
     SourceControlCase::Drag,
     {10, 10},
     {10, 11},
     1,
     nullptr,
     MixerValue::Gain,
     {Le(-65), Le(-65)}},
    {&MixView::GainNumbers, 19, SourceControlCase::Type, {}, {}, 0, L"-1", MixerValue::Gain, {Le(-256)}},
};

// Every control of a source's strip driven as a user drives it, and the requests the interface
// received, byte for byte; the twentieth strip where a route has 20 sources.
TEST_P(MixViewTest, EverySourceControlSendsItsRequest)
{
    Show();
    const uint16_t r = static_cast<uint16_t>(First().GetRecordIndex());
    if (Sources() == 20)
    {
        // Unlinked, the playback pair shows both of its strips.
        sim->Write(SlotFlags(r, 18) + 1, {0x00}, {0x40});
        host->Tick();
        ASSERT_TRUE(Visible(Member(MixView::Faders, 19)));
    }
    for (const SourceControlCase& row : SourceControlCases)
    {
        if (row.strip >= Sources())
            continue;
        const UINT id = Member(*row.family, row.strip);
        SCOPED_TRACE("strip " + std::to_string(row.strip + 1) + ", control " + std::to_string(id));
        std::vector<Wire> expected;
        for (const std::vector<uint8_t>& data : row.data)
            expected.push_back(VendorOut(VendorRequestCode::Mixer, row.value,
                                         static_cast<uint16_t>(row.strip << 8 | r), data));
        EXPECT_EQ(Sent([&] {
                      if (row.input == SourceControlCase::Click)
                          ClickOn(Id(id));
                      else if (row.input == SourceControlCase::Drag)
                          DragOn(Id<CWnd>(id), row.from, row.to, row.steps);
                      else
                          TypeInto(Id<Vorq::NumberDisplay>(id), row.text);
                  }),
                  expected);
    }
}

// The pair and output controls driven as a user drives them, and the requests the interface received,
// byte for byte.
TEST_P(MixViewTest, SendsTheRequestOfEveryPairAndOutputControl)
{
    Show();
    const uint16_t r = static_cast<uint16_t>(First().GetRecordIndex());
    const auto click = [&](UINT id) { return Sent([&] { ClickOn(Id(id)); }); };
    const auto tick = [&] { host->Tick(); };
    using Wires = std::vector<Wire>;
    // The first source panned to 22 and soloed, as a user may have left it.
    sim->Write(SlotFlags(r, 0), {0x80, 22}, {0x80, 0x3F});
    tick();

    // Link the first pair; its balance, solo and mute address the pair and its first source.
    EXPECT_EQ(click(MixView::LinkId),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::PairLinked, r, {1})}));
    tick();
    ASSERT_TRUE(Visible(MixView::BalanceKnobId));
    EXPECT_EQ(Sent([&] {
                  DragOn(Id<CWnd>(MixView::BalanceKnobId), {20, 20}, {16, 20}, 1);
              }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Balance, r, {21}),
                     VendorOut(VendorRequestCode::Mixer, MixerValue::Balance, r, {21})}))
        << "the balance is the first source's pan, 22";
    EXPECT_EQ(Sent([&] { TypeInto(Id<Vorq::PanNumber>(MixView::BalanceNumberId), L"5"); }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Balance, r, {25})}));
    EXPECT_EQ(click(MixView::PairSoloId),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Solo, r, {0})}));
    EXPECT_EQ(click(MixView::PairMuteId),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Mute, r, {1})}));
    EXPECT_EQ(click(MixView::LinkId),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::PairLinked, r, {0})}));
    if (Sources() > 6)
    {
        // A pair is addressed by its first slot's number halved: AI 5/6 is pair 2, ADAT 1/2 pair 5.
        const uint16_t pair = static_cast<uint16_t>(SlotAt(First(), 4) >> 1);
        EXPECT_EQ(click(MixView::LinkId + 2),
                  (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::PairLinked,
                                   static_cast<uint16_t>(pair << 8 | r), {1})}));
    }

    // The output section.
    EXPECT_EQ(click(MixView::OutputMuteId),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Mute, 0xFF00 | r, {1})}));
    EXPECT_EQ(Sent([&] {
                  DragOn(Id<CWnd>(MixView::OutputFaderId), {10, 10}, {10, 11}, 1);
              }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Gain, 0xFF00 | r, Le(-65)),
                     VendorOut(VendorRequestCode::Mixer, MixerValue::Gain, 0xFF00 | r, Le(-65))}));
    EXPECT_EQ(Sent([&] { TypeInto(Id<Vorq::MixNumber>(MixView::OutputNumberId), L"-6"); }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Gain, 0xFF00 | r, Le(-1536))}));
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(MixView::SourceComboId), 1); }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Defeated, 0xFF00 | r, {0}),
                     VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, r, {static_cast<uint8_t>(r)})}));
    const uint8_t other = static_cast<uint8_t>(device->GetRoute(1)->GetRecordIndex());
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(MixView::SourceComboId), 2); }),
              (Wires{VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, r, {other})}));

    // The headphones offer the bus, which sends nothing.
    const uint32_t last = device->GetRouteCount() - 1;
    host->mixer->SelectOutput(static_cast<uint8_t>(last));
    tick();
    EXPECT_EQ(Id<Combo>(MixView::SourceComboId).GetItemData(2), 2);
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(MixView::SourceComboId), 2); }), Wires{});
    EXPECT_EQ(host->tooltip.GetToolText(&Id<CWnd>(MixView::OutputMuteId)), L"Click to mute headphones");
}

// A monitored output takes the headphones over: their page shows the bus.
TEST_P(MixViewTest, TheHeadphonePageShowsTheBusWhileAnOutputIsMonitored)
{
    const uint8_t last = static_cast<uint8_t>(device->GetRouteCount() - 1);
    Show(last);
    Combo& source = Id<Combo>(MixView::SourceComboId);
    EXPECT_EQ(source.GetItemData(source.GetCurSel()), 1) << "a fresh interface's headphones play DAW";
    const uint32_t first = First().GetRecordIndex();
    sim->Write(Record(first) + 3, {0x20}, {0x20});
    host->Tick();
    EXPECT_EQ(source.GetItemData(source.GetCurSel()), 2);
    sim->Write(Record(first) + 3, {0x00}, {0x20});
    host->Tick();
    EXPECT_EQ(source.GetItemData(source.GetCurSel()), 1);
}

PANEL_MODEL_SUITES(MixViewTest);

} // namespace

} // namespace panels_test
