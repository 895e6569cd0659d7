// The output page on every model code and ADAT mode of the simulated family.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Frames.h"
#include "Input.h"
#include "PageChecks.h"
#include "PageFixture.h"
#include "PanelBitmaps.h"

using Vorq::Button;
using Vorq::Combo;
using Vorq::OutputView;

using Halvex::VendorRequestCode;
namespace AdatValue = Halvex::AdatValue;
namespace AnalogValue = Halvex::AnalogValue;
namespace DigitalValue = Halvex::DigitalValue;
namespace GlobalValue = Halvex::GlobalValue;
namespace MixerValue = Halvex::MixerValue;

namespace panels_test
{

namespace
{

// Block offsets the tests write.
namespace Block = Halvex::StateBlockLayout;
// Each offset is a section base plus a field offset, so the tests write the same bytes of the
// simulated state block that the page reads on its next tick.
constexpr size_t MasterByte = Block::MasterVolume;
constexpr size_t SrcByte = Block::Src;
constexpr size_t OutputSection = Block::AnalogOutput;
constexpr size_t OutputOverloads = OutputSection + Block::AnalogOutputField::Overload;
constexpr size_t OutputPro = OutputSection + Block::AnalogOutputField::LineOutPro;
constexpr size_t OutputLevels = OutputSection + Block::AnalogOutputField::Levels;
constexpr size_t HeadphoneLevels = OutputSection + Block::AnalogOutputField::HeadphoneLevels;
constexpr size_t OutputMarking = OutputSection + Block::AnalogOutputField::KestrumStatus;
constexpr size_t HeadphoneMarking = OutputSection + Block::AnalogOutputField::HeadphoneKestrumStatus;
constexpr size_t OutputAssigned = OutputSection + Block::AnalogOutputField::VolumeAssigned;
constexpr size_t DigitalWord = Block::Digital + Block::DigitalField::Word;
constexpr size_t DigitalOverloads = Block::Digital + Block::DigitalField::Overload;
constexpr size_t DigitalOutLevels = Block::Digital + Block::DigitalField::OutLevels;
constexpr size_t DigitalMarking = Block::Digital + Block::DigitalField::OutKestrumStatus;
constexpr size_t AdatAssigned = Block::Adat + Block::AdatField::VolumeAssigned;
constexpr size_t AdatOutOverloads = Block::Adat + Block::AdatField::OutOverload;
constexpr size_t AdatOutLevels = Block::Adat + Block::AdatField::OutLevels;

// The header of a route's record; the tests write its low six bits under mask 0x3F to make a route
// follow another record, and flag bits in the byte after it.
size_t RouteHeader(uint32_t record)
{
    return Block::RouteRecord(record) + Block::RouteField::Header;
}

// Where the page puts its controls, from the output count N, the model offset X and the ADAT width W.
struct Layout
{
    // x shifts the digital, ADAT, headphone and master columns 184 pixels right on models from
    // Quorvel on, and w is 23 pixels per ADAT channel. For example, 8 ADAT channels on such a
    // model give x 184 and w 184.
    explicit Layout(const PanelModel& c)
        : n(c.outputs), x(c.code >= Halvex::Model::Quorvel ? 184 : 0), w(23 * c.adatChannels),
          adat(c.adatChannels), firstModel(c.code == Halvex::Model::Nimbra1)
    {
    }
    // Left edge of analog output column i, 46 pixels apart: AO 3 starts at 8 + 92 = 100.
    int L(int i) const { return 8 + 46 * i; }
    // Digital columns are 23 pixels apart from 214 plus the model offset.
    int D(int j) const { return 214 + x + 23 * j; }
    int A(int j) const { return 284 + x + 23 * j; }
    // Headphone columns start after the ADAT width. With no ADAT channels H(0) equals A(0); with x
    // 184 and w 184 it is 652.
    int H(int s) const { return 284 + x + w + 23 * s; }
    // The master section starts 52 pixels right of the first headphone column.
    int M() const { return 336 + x + w; }

    // adat is the raw channel count, while w is that count in pixels.
    int n, x, w, adat;
    bool firstModel;
};

class OutputViewTest : public PageFixture
{
protected:
    OutputView& Show() { return Outputs(); }
    // A missing control records a failure and returns a shared default-constructed control, so the
    // test goes on instead of dereferencing null.
    template <typename Control = Button> Control& Id(UINT id)
    {
        auto* control = ChildById<Control>(*host->outputs, id);
        EXPECT_NE(control, nullptr) << "no control " << id;
        static Control none;
        return control != nullptr ? *control : none;
    }
    // The same as Id, but finds the control by its exact client rectangle. Used for lamps and
    // meters, which have no id.
    template <typename Control = Button> Control& At(const CRect& rect)
    {
        auto* control = ChildAt<Control>(*host->outputs, rect);
        EXPECT_NE(control, nullptr) << "nothing at " << RectText(rect);
        static Control none;
        return control != nullptr ? *control : none;
    }
    // The requests sent while the action ran.
    std::vector<Wire> Sent(const std::function<void()>& action)
    {
        // Drains the writes of earlier steps, so that the second TakeWrites returns only what the
        // action sent.
        sim->TakeWrites();
        action();
        return sim->TakeWrites();
    }
    // Built from the fixture's current model, so each parameterised run gets its own geometry.
    Layout layout{model()};
};

// Every control with an id must sit at its expected rectangle and be found once. The unnamed
// children must match the expected set regardless of creation order.
TEST_P(OutputViewTest, PlacesEveryControlOfTheInterface)
{
    OutputView& page = Show();
    const Layout& l = layout;
    EXPECT_EQ(page.GetOutputCount(), l.n);
    EXPECT_EQ(page.GetAdatChannelCount(), l.adat);

    // Expected rectangle per control id. Found ids are erased, so anything left over is a missing
    // control.
    std::map<UINT, CRect> ids;
    for (int i = 0; i < l.n; ++i)
    {
        // Per analog output: 301 + i at the top, then 318 + i and 326 + i stacked in the lower
        // part of the column.
        ids[301 + i] = {l.L(i), 18, l.L(i) + 40, 34};
        ids[318 + i] = {l.L(i), 194, l.L(i) + 20, 210};
        ids[326 + i] = {l.L(i), 212, l.L(i) + 20, 228};
    }
    const int d = l.D(0);
    ids[309] = {d, 18, d + 40, 34};
    // On the first model the type and bit-depth combos sit one row lower. 336 and 337 keep their
    // places but are hidden, as checked below.
    ids[334] = l.firstModel ? CRect(d, 54, d + 40, 70) : CRect(d, 36, d + 40, 52);
    ids[335] = l.firstModel ? CRect(d, 72, d + 40, 88) : CRect(d, 54, d + 40, 70);
    ids[336] = {d, 72, d + 40, 88};
    ids[337] = {d, 90, d + 40, 106};
    for (int j = 0; j < l.adat; ++j)
        ids[310 + j] = {l.A(j), 18, l.A(j) + 20, 34};
    ids[338] = {l.M(), 48, l.M() + 104, 152};
    ids[339] = {l.M() + 31, 156, l.M() + 71, 172};
    ids[340] = {l.M() + 31, 174, l.M() + 71, 190};
    ids[341] = {l.M(), 18, l.M() + 40, 34};
    // Per output pair p, two controls 92 pixels apart, centred under the pair's two 46-pixel
    // columns.
    for (int p = 0; p < l.n / 2; ++p)
    {
        ids[342 + p] = {28 + 92 * p, 324, 68 + 92 * p, 340};
        ids[355 + p] = {28 + 92 * p, 352, 68 + 92 * p, 368};
    }
    ids[350] = {d, 324, d + 40, 340};
    ids[359] = {d, 352, d + 40, 368};
    // ADAT pairs take their controls under the pair's first channel column, A(2q).
    for (int q = 0; q < l.adat / 2; ++q)
    {
        ids[351 + q] = {l.A(2 * q), 324, l.A(2 * q) + 40, 340};
        ids[360 + q] = {l.A(2 * q), 352, l.A(2 * q) + 40, 368};
    }
    ids[364] = {l.H(0), 352, l.H(0) + 40, 368};

    // Labels, lamps and meters have no id.
    std::vector<CRect> unnamed;
    // A column is an overload lamp, a meter below it, and optionally a third lamp under the meter.
    // ADAT columns pass false and have no third lamp.
    const auto column = [&](int left, bool kestrum) {
        unnamed.push_back({left, 110, left + 17, 129});
        unnamed.push_back({left, 131, left + 17, 290});
        if (kestrum)
            unnamed.push_back({left, 292, left + 17, 311});
    };
    for (int i = 0; i < l.n; ++i)
    {
        unnamed.push_back({l.L(i), 0, l.L(i) + 40, 16});
        unnamed.push_back({l.L(i), 178, l.L(i) + 20, 194});
        unnamed.push_back({l.L(i), 228, l.L(i) + 20, 244});
        column(l.L(i) + 23, true);
    }
    unnamed.push_back({d, 0, d + 40, 16});
    column(l.D(0), true);
    column(l.D(1), true);
    // The ADAT header label spans every ADAT column, w pixels wide.
    if (l.adat != 0)
        unnamed.push_back({l.A(0), 0, l.A(0) + l.w, 16});
    for (int j = 0; j < l.adat; ++j)
        column(l.A(j), false);
    column(l.H(0), true);
    column(l.H(1), true);

    std::vector<CRect> foundUnnamed;
    for (const ChildInfo& child : Children(page))
    {
        if (child.id == 0)
        {
            foundUnnamed.push_back(child.rect);
            continue;
        }
        const auto expected = ids.find(child.id);
        // Stops the test here because an unknown id has no expected rectangle to compare against.
        ASSERT_NE(expected, ids.end()) << "unexpected control " << child.id;
        EXPECT_EQ(RectText(child.rect), RectText(expected->second)) << "control " << child.id;
        const bool hidden = l.firstModel && (child.id == 336 || child.id == 337);
        EXPECT_EQ(child.visible, !hidden) << "control " << child.id;
        // Erasing also catches a duplicate id: the second child with it finds no entry and fails
        // the assertion above.
        ids.erase(expected);
    }
    for (const auto& [id, rect] : ids)
        ADD_FAILURE() << "missing control " << id << " at " << RectText(rect);
    // Lexicographic order by left, top, right, bottom. Sorting both lists makes the comparison
    // independent of child order.
    const auto byPlace = [](const CRect& a, const CRect& b) {
        return std::tie(a.left, a.top, a.right, a.bottom) < std::tie(b.left, b.top, b.right, b.bottom);
    };
    std::sort(unnamed.begin(), unnamed.end(), byPlace);
    std::sort(foundUnnamed.begin(), foundUnnamed.end(), byPlace);
    // A size mismatch would shift the pairwise comparison below, so it stops the test first.
    ASSERT_EQ(foundUnnamed.size(), unnamed.size());
    for (size_t i = 0; i < unnamed.size(); ++i)
        EXPECT_EQ(RectText(foundUnnamed[i]), RectText(unnamed[i]));

    // The digital sync source offers ADAT only with ADAT channels; model code 1's type is fixed.
    EXPECT_EQ(Id<Combo>(337).GetCount(), l.adat != 0 ? 4 : 3);
    // The type combo is disabled on the first model and enabled on every other.
    EXPECT_EQ(Id<Combo>(334).IsWindowEnabled() != FALSE, !l.firstModel);
}

// The interface's state written into its block shows at the next PollTimer tick, pixel for pixel.
TEST_P(OutputViewTest, ShowsTheStateBlockAtTheNextTick)
{
    OutputView& page = Show();
    const Layout& l = layout;

    // 0x05 sets bits 0 and 2: AO 1 and AO 3 show the assigned frame and the other outputs do not.
    sim->Write(OutputAssigned, {0x05});
    // Only AO 1 is set, so its 318 button is lit and its 326 button is dark. The opposite holds
    // for every other output.
    sim->Write(OutputPro, {0x01});
    // Bit 1 lights only AO 2's overload lamp.
    sim->Write(OutputOverloads, {0x02});
    // A full-scale first level word draws AO 1's meter at 158; the other meters stay at 0.
    sim->WriteWord(OutputLevels, 0xFFFF);
    // The first marking word 1 shows frame 0 and the second, 3, shows frame 1. AO 3 onwards keep 0
    // and show frame 2.
    sim->WriteWord(OutputMarking, 1);
    sim->WriteWord(OutputMarking + 2, 3);
    sim->Write(DigitalWord + 1, {0x80}, {0x80});
    // Lights the first digital column's overload lamp and leaves the second dark.
    sim->Write(DigitalOverloads, {0x04});
    // The second digital level word of 4280 draws the second digital meter at 80.
    sim->WriteWord(DigitalOutLevels + 2, 4280);
    sim->WriteWord(DigitalMarking, 1);
    sim->Write(AdatAssigned, {0x01});
    // Bit 1 lights only the second ADAT channel's overload lamp.
    sim->Write(AdatOutOverloads, {0x02});
    sim->WriteWord(AdatOutLevels, 0xFFFF);
    // The top two bits light the mute (340) and lock (341) buttons. The low bits set step 20,
    // shown as -10.0 and as frame 6 of IDB_MASTER_3.
    sim->Write(MasterByte, {0xC0 | 20});
    // A headphone level of 279 draws the first headphone meter at 1.
    sim->WriteWord(HeadphoneLevels, 279);
    // A headphone marking of 3 shows frame 1 on the first headphone lamp.
    sim->WriteWord(HeadphoneMarking, 3);
    // Nothing above is drawn until this tick; the capture after it is compared pixel for pixel.
    host->Tick();
    const Picture capture = CapturePage(page);

    EXPECT_EQ(BackgroundMismatches(page, capture, model().outputsSkin), 0);
    for (int i = 0; i < l.n; ++i)
    {
        SCOPED_TRACE("AO " + std::to_string(i + 1));
        EXPECT_EQ(FrameMismatches(capture, Id(301 + i), IDB_ASSIGN, i == 0 || i == 2 ? 1 : 0), 0);
        EXPECT_EQ(FrameMismatches(capture, Id(318 + i), IDB_LINE_LEVEL, i == 0 ? 1 : 0), 0);
        EXPECT_EQ(FrameMismatches(capture, Id(326 + i), IDB_LINE_LEVEL, i == 0 ? 0 : 1), 0);
        const int left = l.L(i) + 23;
        EXPECT_EQ(FrameMismatches(capture, At({left, 110, left + 17, 129}), IDB_OVERLOAD, i == 1 ? 1 : 0), 0);
        EXPECT_EQ(MeterMismatches(capture, At<Vorq::Meter>({left, 131, left + 17, 290}), i == 0 ? 158 : 0),
                  0);
        // Every output plays "DAW" and so shows its own marking: 1 lights frame 0, 3 frame 1, 0 frame 2.
        EXPECT_EQ(FrameMismatches(capture, At<Vorq::TriStateLed>({left, 292, left + 17, 311}),
                                  IDB_KESTRUM_LED,
                                  i == 0   ? 0
                                  : i == 1 ? 1
                                           : 2),
                  0);
    }
    EXPECT_EQ(FrameMismatches(capture, Id(309), IDB_ASSIGN, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, At({l.D(0), 110, l.D(0) + 17, 129}), IDB_OVERLOAD, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, At({l.D(1), 110, l.D(1) + 17, 129}), IDB_OVERLOAD, 0), 0);
    EXPECT_EQ(MeterMismatches(capture, At<Vorq::Meter>({l.D(1), 131, l.D(1) + 17, 290}), 80), 0);
    EXPECT_EQ(
        FrameMismatches(capture, At<Vorq::TriStateLed>({l.D(0), 292, l.D(0) + 17, 311}), IDB_KESTRUM_LED, 0),
        0);
    for (int j = 0; j < l.adat; ++j)
    {
        SCOPED_TRACE("ADAT " + std::to_string(j + 1));
        EXPECT_EQ(FrameMismatches(capture, Id(310 + j), IDB_LINE_LEVEL, j == 0 ? 1 : 0), 0);
        EXPECT_EQ(FrameMismatches(capture, At({l.A(j), 110, l.A(j) + 17, 129}), IDB_OVERLOAD, j == 1 ? 1 : 0),
                  0);
        EXPECT_EQ(
            MeterMismatches(capture, At<Vorq::Meter>({l.A(j), 131, l.A(j) + 17, 290}), j == 0 ? 158 : 0), 0);
    }
    EXPECT_EQ(FrameMismatches(capture, Id(340), IDB_MUTE, 1), 0);
    EXPECT_EQ(FrameMismatches(capture, Id(341), IDB_LOCK, 1), 0);
    // Step 20 of the master volume is frame 20 of the joined film: frame 6 of strip 186.
    EXPECT_EQ(FrameMismatches(capture, Id<CWnd>(338), IDB_MASTER_3, 6), 0);
    CString number;
    Id(339).GetWindowText(number);
    EXPECT_EQ(std::wstring(number.GetString()), L"-10.0");
    EXPECT_EQ(MeterMismatches(capture, At<Vorq::Meter>({l.H(0), 131, l.H(0) + 17, 290}), 1), 0);
    EXPECT_EQ(
        FrameMismatches(capture, At<Vorq::TriStateLed>({l.H(0), 292, l.H(0) + 17, 311}), IDB_KESTRUM_LED, 1),
        0);
    // No monitoring was written, so both monitor buttons show frame 0.
    for (UINT monitor : {342u, 350u})
        EXPECT_EQ(FrameMismatches(capture, Id(monitor), IDB_MONITOR, 0), 0);
}

// Every control driven as a user drives it, and the requests the interface received, byte for byte.
TEST_P(OutputViewTest, SendsTheRequestOfEveryControl)
{
    OutputView& page = Show();
    const Layout& l = layout;
    const auto click = [&](UINT id) { return Sent([&] { ClickOn(Id(id)); }); };
    const auto tick = [&] { host->Tick(); };

    // The request index is the output's zero-based number, so the last output, 300 + n, sends n -
    // 1.
    EXPECT_EQ(click(301), (std::vector<Wire>{VendorOut(VendorRequestCode::Analog,
                                                       AnalogValue::OutputVolumeAssigned, 0, {1})}));
    EXPECT_EQ(click(300 + l.n),
              (std::vector<Wire>{
                  VendorOut(VendorRequestCode::Analog, AnalogValue::OutputVolumeAssigned, l.n - 1, {1})}));
    EXPECT_EQ(click(309), (std::vector<Wire>{VendorOut(VendorRequestCode::Digital,
                                                       DigitalValue::OutVolumeAssigned, 0, {1})}));
    if (l.adat != 0)
    {
        EXPECT_EQ(click(310),
                  (std::vector<Wire>{VendorOut(VendorRequestCode::Adat, AdatValue::VolumeAssigned, 0, {1})}));
        // The last ADAT button, 309 + adat, addresses channel adat - 1.
        EXPECT_EQ(click(309 + l.adat),
                  (std::vector<Wire>{
                      VendorOut(VendorRequestCode::Adat, AdatValue::VolumeAssigned, l.adat - 1, {1})}));
    }

    // +4 dBu, then -10 dBV; a lit -10 dBV button takes no click.
    EXPECT_EQ(click(318),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Analog, AnalogValue::LineOutPro, 0, {1})}));
    // The tick lets the page read the state its own request changed. Without it the next click
    // would act on stale button states.
    tick();
    EXPECT_EQ(click(326),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Analog, AnalogValue::LineOutPro, 0, {0})}));
    tick();
    // After the tick the -10 dBV button is lit, so clicking it sends nothing.
    EXPECT_EQ(click(326), (std::vector<Wire>{}));

    // Combo item 1 sends bit depth 0; the item index and the value sent differ.
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(335), 1); }),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Digital, DigitalValue::OutBitDepth, 0, {0})}));
    if (!l.firstModel)
    {
        EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(334), 0); }),
                  (std::vector<Wire>{VendorOut(VendorRequestCode::Digital, DigitalValue::OutType, 0, {1})}));
        // The output's own rate and sync follow only while the converter works on the output.
        EXPECT_FALSE(Id<Combo>(336).IsWindowEnabled());
        // Sets the converter bits to 0x20 under mask 0x30; only after the tick does the rate combo
        // become enabled.
        sim->Write(SrcByte, {0x20}, {0x30});
        tick();
        ASSERT_TRUE(Id<Combo>(336).IsWindowEnabled());
        // Item 3 sends rate 3, while sync item 2 below sends 1, so no rule maps items to values.
        EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(336), 3); }),
                  (std::vector<Wire>{VendorOut(VendorRequestCode::Digital, DigitalValue::OutRate, 0, {3})}));
        EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(337), 2); }),
                  (std::vector<Wire>{VendorOut(VendorRequestCode::Digital, DigitalValue::OutSync, 0, {1})}));
    }

    // The knob moves a step per 10 pixels and sends every step and the release; from 0 dB (29)
    // 25 pixels left in five moves reach 27.
    EXPECT_EQ(Sent([&] {
                  // Five moves of 5 pixels each. Only the moves at 10 and 20 pixels cross a step
                  // (28, then 27), and the release repeats 27.
                  DragOn(Id<CWnd>(338), {52, 52}, {27, 52}, 5);
              }),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {28}),
                                 VendorOut(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {27}),
                                 VendorOut(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {27})}));
    // -45 dB lies between the steps -46 and -42: the lower one, 3.
    EXPECT_EQ(Sent([&] { TypeInto(Id<Vorq::VolNumber>(339), L"-45"); }),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {3})}));
    EXPECT_EQ(click(340),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Global, GlobalValue::MasterMute, 0, {1})}));
    EXPECT_EQ(click(341),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Global, GlobalValue::MasterLock, 0, {1})}));

    // Monitoring; firmware of model code 1 or 2 up to 1.2 also makes the headphones follow by hand.
    const uint16_t first = static_cast<uint16_t>(RecordOf(OutputKind::Analog, 0));
    // Records are looked up by kind, because which record holds which output differs between
    // models.
    const uint16_t digital = static_cast<uint16_t>(RecordOf(OutputKind::Digital, 0));
    const uint16_t headphones = static_cast<uint16_t>(RecordOf(OutputKind::Headphones, 0));
    // Monitoring addresses the output as 0xFF00 with its record in the low byte. On the first
    // model a Follow request for the headphone record is added, carrying the monitored record.
    std::vector<Wire> monitor = {
        VendorOut(VendorRequestCode::Mixer, MixerValue::Monitored, 0xFF00 | first, {1})};
    if (l.firstModel)
        monitor.push_back(VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, headphones,
                                    {static_cast<uint8_t>(first)}));
    EXPECT_EQ(click(342), monitor);
    std::vector<Wire> digitalMonitor = {
        VendorOut(VendorRequestCode::Mixer, MixerValue::Monitored, 0xFF00 | digital, {1})};
    if (l.firstModel)
        digitalMonitor.push_back(VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, headphones,
                                           {static_cast<uint8_t>(digital)}));
    EXPECT_EQ(click(350), digitalMonitor);
    if (l.adat != 0)
    {
        // ADAT monitoring sends no Follow request on any model.
        const uint16_t adat = static_cast<uint16_t>(0xFF00 | RecordOf(OutputKind::Adat, 0));
        EXPECT_EQ(click(351),
                  (std::vector<Wire>{VendorOut(VendorRequestCode::Mixer, MixerValue::Monitored, adat, {1})}));
    }

    // Sources: "DAW", "Mixer", then the other routes in table order.
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(355), 1); }),
              (std::vector<Wire>{
                  VendorOut(VendorRequestCode::Mixer, MixerValue::Defeated, 0xFF00 | first, {0}),
                  VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, first, {uint8_t(first)})}));
    // The tick refreshes the source list before its item data is read.
    tick();
    // Items are DAW, Mixer, then the other analog pairs and then the digital output. With 8
    // outputs: AO 3/4 is item 2, AO 5/6 item 3, AO 7/8 item 4, and the digital output item 5,
    // which is 1 + 8/2.
    const int digitalItem = 1 + l.n / 2;
    // Route items carry their record plus 3; the data 1 is DAW and 2 is the bus.
    EXPECT_EQ(Id<Combo>(355).GetItemData(digitalItem), digital + 3);
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(355), digitalItem); }),
              (std::vector<Wire>{VendorOut(VendorRequestCode::Mixer, MixerValue::Follow, first,
                                           {static_cast<uint8_t>(digital)})}));
    // Choosing the item already selected sends nothing.
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(359), 0); }), (std::vector<Wire>{}))
        << "the digital output plays DAW already";
    // The headphones offer "Bus", which sends nothing.
    EXPECT_EQ(Id<Combo>(364).GetItemData(2), 2);
    EXPECT_EQ(Sent([&] { ChooseItem(Id<Combo>(364), 2); }), (std::vector<Wire>{}));
    (void)page;
}

// Which record holds which output differs between the models: the lamps of an output that follows
// another route show that route's marking, found through the route table.
TEST_P(OutputViewTest, MarkingLampsFollowTheRouteTable)
{
    OutputView& page = Show();
    const Layout& l = layout;
    const uint32_t first = RecordOf(OutputKind::Analog, 0);
    const uint32_t digital = RecordOf(OutputKind::Digital, 0);
    const uint32_t headphones = RecordOf(OutputKind::Headphones, 0);
    // Reads the tri-state lamp under the meter of the column starting at left.
    const auto lamp = [&](int left) { return At<Vorq::TriStateLed>({left, 292, left + 17, 311}).GetState(); };

    // A link made elsewhere: AO 1/2 follows the digital output, and the digital route plays DAW.
    sim->Write(RouteHeader(first), {static_cast<uint8_t>(digital)}, {0x3F});
    // The digital route's two marking words: 1 and 3.
    sim->WriteWord(DigitalMarking, 1);
    sim->WriteWord(DigitalMarking + 2, 3);
    // The modulo applies to the product 4 * (digital - first), so this clears the word at that
    // offset within the analog output markings.
    sim->WriteWord(OutputMarking + 4 * (digital - first) % 16, 0);
    host->Tick();
    host->Tick();
    // AO 1/2's source combo now shows the digital record, as record + 3.
    EXPECT_EQ(Id<Combo>(355).GetItemData(Id<Combo>(355).GetCurSel()), static_cast<int>(digital + 3));
    // AO 1/2's lamps now show states taken from the digital marking words, not from their own.
    EXPECT_EQ(lamp(l.L(0) + 23), 1);
    EXPECT_EQ(lamp(l.L(1) + 23), 2);

    // The digital output on the mixer: the lamps of everything that plays it show 2.
    sim->Write(RouteHeader(digital) + 1, {0x00}, {0x10});
    host->Tick();
    host->Tick();
    EXPECT_EQ(lamp(l.L(0) + 23), 2);
    EXPECT_EQ(lamp(l.D(0)), 2);

    // AO 1/2 follows the headphones, which play DAW: their marking.
    sim->Write(RouteHeader(first), {static_cast<uint8_t>(headphones)}, {0x3F});
    // The headphone record's second marking word set to 1; AO 2's lamp and the second headphone
    // lamp both show 1.
    sim->WriteWord(HeadphoneMarking + 2, 1);
    host->Tick();
    host->Tick();
    EXPECT_EQ(lamp(l.L(1) + 23), 1);
    EXPECT_EQ(lamp(l.H(1)), 1);

    // A monitored output gives the headphones the bus: no marking there.
    sim->Write(RouteHeader(digital) + 1, {0x20}, {0x20});
    host->Tick();
    host->Tick();
    EXPECT_EQ(Id<Combo>(364).GetItemData(Id<Combo>(364).GetCurSel()), 2);
    EXPECT_EQ(lamp(l.H(1)), 2);
    EXPECT_TRUE(Id(350).GetCheck());
    (void)page;
}

// The output and ADAT counts are 4-bit fields: a count the page has no controls for creates what it
// has room for, and a count that grows later never reaches past them.
TEST_P(OutputViewTest, CountsBeyondThePageCreateNoMoreThanItHas)
{
    // Sets the output count field to 15 under mask 0x0F, more than the page has columns for.
    sim->Write(OutputSection, {0x0F}, {0x0F});
    // A second 4-bit count field, also set to 15, written at a raw block offset.
    sim->Write(118 + 2, {0x0F}, {0x0F});
    // Reads the block before the page is built, so the page is created from the oversized counts.
    device->ReadState();
    OutputView& page = BuildOutputs();
    const bool legacy = model().code == Halvex::Model::Nimbra1;
    // Nimbra1 caps the analog outputs at 7 and the other models at 8. No ADAT channel is created
    // and control 310 does not exist.
    EXPECT_EQ(page.GetOutputCount(), legacy ? 7 : 8);
    EXPECT_EQ(page.GetAdatChannelCount(), 0);
    EXPECT_EQ(ChildById<Button>(page, 310), nullptr);
    // Later ticks see the same counts but must not grow the page past what it created.
    host->Tick();
    host->Tick();
    EXPECT_EQ(page.GetOutputCount(), legacy ? 7 : 8);
}

// Instantiates every test above once per model the macro lists, with model() and layout differing
// per run.
PANEL_MODEL_SUITES(OutputViewTest);

} // namespace

} // namespace panels_test
