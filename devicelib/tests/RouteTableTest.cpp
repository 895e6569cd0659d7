/*
 * Tests RouteTable and its RouteEntry objects over a crafted state block. Build turns each present
 * route record with a known output code into an entry, once. The getters read flags, gains and
 * sources from the live block. Each setter sends one vendor request to the recording port and
 * returns whether the port accepted it. Sources are kept in slot order and paired two by two, and
 * a route can follow another record named in the low six bits of its header. The fixture's table
 * is built only once, so tests that need a fresh table make their own.
 */
#include <devicelib/Routes.h>

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>

#include "BlockBuilder.h"
#include "CachedBlockTest.h"

using devicelib_test::BlockBuilder;
using devicelib_test::Bytes;
using devicelib_test::RecordingPort;
namespace Layout = Halvex::StateBlockLayout;

namespace
{

class RouteTableTest : public devicelib_test::CachedBlockTest
{
protected:
    // Loads the block and model into the fixture, then builds the fixture's table. Model code 5 is
    // used unless a test passes another.
    void Build(const StateBlock& crafted, ModelCode craftedModel = 5)
    {
        Load(crafted, craftedModel);
        table.Build();
    }

    // Made from the fixture's port, block and model, so later changes to the block show through
    // its entries.
    Vorq::RouteTable table{port, block, model};
};

TEST_F(RouteTableTest, OnlyPresentRecordBecomesAnEntry)
{
    Build(BlockBuilder().Route(3, 18, {}));
    ASSERT_EQ(table.Count(), 1u);
    RouteEntry* entry = table.At(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetRecordIndex(), 3u);
    EXPECT_EQ(entry->GetKind(), OutputKind::Headphones);
    EXPECT_EQ(entry->GetIndex(), 0u);
    EXPECT_EQ(table.At(1), nullptr);
    EXPECT_EQ(table.Find(OutputKind::Headphones, 0), entry);
    EXPECT_EQ(table.Find(OutputKind::Analog, 0), nullptr);
    EXPECT_EQ(table.FindByRecord(3), entry);
    EXPECT_EQ(table.FindByRecord(0), nullptr);
}

TEST_F(RouteTableTest, OutputCodesGiveKindAndIndex)
{
    struct Case
    {
        uint8_t code;
        OutputKind kind;
        uint32_t index;
    };
    // Only even codes map to kinds: 0 to 6 are analog 0 to 3, 8 is digital 0, 10 to 16 are ADAT 0
    // to 3 and 18 is headphones 0. The index is half the distance from the kind's first code, e.g.
    // code 14 gives (14 - 10) / 2 = ADAT 2.
    const Case cases[] = {
        {0, OutputKind::Analog, 0},      {2, OutputKind::Analog, 1},  {4, OutputKind::Analog, 2},
        {6, OutputKind::Analog, 3},      {8, OutputKind::Digital, 0}, {10, OutputKind::Adat, 0},
        {12, OutputKind::Adat, 1},       {14, OutputKind::Adat, 2},   {16, OutputKind::Adat, 3},
        {18, OutputKind::Headphones, 0},
    };
    BlockBuilder crafted;
    // Record n gets case n's code, so entries come out in record order and At(n) matches case n.
    for (uint32_t record = 0; record < 10; ++record)
        crafted.Route(record, cases[record].code, {0});
    Build(crafted);
    ASSERT_EQ(table.Count(), 10u);
    for (uint32_t record = 0; record < 10; ++record)
    {
        EXPECT_EQ(table.At(record)->GetKind(), cases[record].kind) << "code " << int(cases[record].code);
        EXPECT_EQ(table.At(record)->GetIndex(), cases[record].index) << "code " << int(cases[record].code);
        EXPECT_EQ(table.Find(cases[record].kind, cases[record].index), table.At(record));
    }
}

TEST_F(RouteTableTest, UnknownOutputCodesGetNoEntry)
{
    // Codes 1, 20 and 31 are outside the known set, so only record 4 (code 2) becomes an entry,
    // and entry 0 refers to record 4 rather than record 0.
    Build(BlockBuilder().Route(0, 1, {0}).Route(1, 20, {0}).Route(2, 31, {0}).Route(4, 2, {0}));
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.At(0)->GetRecordIndex(), 4u);
}

TEST_F(RouteTableTest, TheTableIsMadeOnce)
{
    Build(BlockBuilder().Route(0, 0, {0}));
    RouteEntry* first = table.At(0);
    // Changing the block after the first Build adds a record, yet the second Build leaves the
    // count and the entry pointers as they were.
    block = BlockBuilder().Route(0, 0, {0}).Route(1, 2, {0});
    table.Build();
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.At(0), first);
}

TEST_F(RouteTableTest, SourcesInSlotOrder)
{
    // Slots given as 19, 0, 18, 1 come back ordered 0, 1, 18, 19, so positions 2 and 3 are
    // playback 0 and 1.
    Build(BlockBuilder().Route(0, 0, {19, 0, 18, 1}));
    RouteEntry& route = *table.At(0);
    EXPECT_EQ(route.GetSourceCount(), 4u);
    EXPECT_EQ(route.GetPairCount(), 2u);
    EXPECT_EQ(route.GetSourceKind(0), SourceKind::Analog);
    EXPECT_EQ(route.GetSourceNumber(1), 1u);
    EXPECT_EQ(route.GetSourceKind(2), SourceKind::Playback);
    EXPECT_EQ(route.GetSourceNumber(2), 0u);
    EXPECT_EQ(route.GetSourceKind(3), SourceKind::Playback);
    EXPECT_EQ(route.GetSourceNumber(3), 1u);
}

TEST_F(RouteTableTest, SourceKindsOfEverySlot)
{
    Build(BlockBuilder().Route(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    RouteEntry& route = *table.At(0);
    ASSERT_EQ(route.GetSourceCount(), 20u);
    for (uint32_t position = 0; position < 20; ++position)
    {
        // Slots 0-7 are analog, 8-9 digital, 10-17 ADAT and 18-19 playback. The number is the slot
        // minus its kind's first slot, e.g. slot 13 is ADAT 3.
        const SourceKind expected = position < 8    ? SourceKind::Analog
                                    : position < 10 ? SourceKind::Digital
                                    : position < 18 ? SourceKind::Adat
                                                    : SourceKind::Playback;
        const uint32_t number = position < 8    ? position
                                : position < 10 ? position - 8
                                : position < 18 ? position - 10
                                                : position - 18;
        EXPECT_EQ(route.GetSourceKind(position), expected) << position;
        EXPECT_EQ(route.GetSourceNumber(position), number) << position;
    }
}

TEST_F(RouteTableTest, ThreeSourcesMakeOnePair)
{
    Build(BlockBuilder().Route(0, 0, {0, 1, 2}));
    // The pair count is the source count halved and rounded down, so the third source belongs to
    // no counted pair.
    EXPECT_EQ(table.At(0)->GetPairCount(), 1u);
}

TEST_F(RouteTableTest, GettersReadTheLiveRecord)
{
    // Header bits 0x0800 and 0x2000 mute and monitor the route. In the slot flags, 0x80 is solo,
    // 0x40 is mute, 0x4000 links the pair, and a value shifted left by 8 reads back as the pan,
    // which also serves as the pair's balance.
    Build(BlockBuilder()
              .Route(2, 4, {8, 9}, 0x0800 | 0x2000)
              .RouteGain(2, -1234)
              .SourceFlags(2, 8, 0x8000 | 0x4000 | (33 << 8) | 0x80)
              .SourceGain(2, 8, -512)
              .SourceFlags(2, 9, 0x8000 | (7 << 8) | 0x40)
              .SourceGain(2, 9, 256));
    RouteEntry& route = *table.At(0);
    EXPECT_EQ(route.GetGain(), -1234);
    EXPECT_TRUE(route.IsMuted());
    EXPECT_FALSE(route.IsDefeated());
    EXPECT_TRUE(route.IsMonitored());
    EXPECT_FALSE(route.IsLinked());
    EXPECT_EQ(route.GetLinkedRoute(), &route);
    EXPECT_EQ(route.GetSourceGain(0), -512);
    EXPECT_EQ(route.GetSourceGain(1), 256);
    EXPECT_TRUE(route.IsSourceSolo(0));
    EXPECT_FALSE(route.IsSourceMuted(0));
    EXPECT_TRUE(route.IsSourceMuted(1));
    EXPECT_EQ(route.GetSourcePan(0), 33);
    EXPECT_EQ(route.GetSourcePan(1), 7);
    EXPECT_TRUE(route.IsPairLinked(0));
    EXPECT_EQ(route.GetPairBalance(0), 33);

    // A later block shows through the same entry.
    block.bytes[Layout::RouteRecord(2) + Layout::RouteField::Header + 1] |= 0x10;
    EXPECT_TRUE(route.IsDefeated());
}

TEST_F(RouteTableTest, HeaderFlagsAreSeparateBits)
{
    struct Case
    {
        uint16_t bits;
        bool muted, defeated, monitored;
    };
    const Case cases[] = {
        {0x0800, true, false, false}, {0x1000, false, true, false},
        {0x2000, false, false, true}, {0x4000, false, false, false}, // bit 14 means nothing
        {0x3800, true, true, true},
    };
    for (const Case& c : cases)
    {
        block = BlockBuilder().Route(6, 2, {0}, c.bits);
        // A separate table is built per case, since the fixture's table is built only once.
        Vorq::RouteTable routes(port, block, model);
        routes.Build();
        ASSERT_EQ(routes.Count(), 1u) << std::hex << c.bits;
        const RouteEntry& route = *routes.At(0);
        EXPECT_EQ(route.IsMuted(), c.muted) << std::hex << c.bits;
        EXPECT_EQ(route.IsDefeated(), c.defeated) << std::hex << c.bits;
        EXPECT_EQ(route.IsMonitored(), c.monitored) << std::hex << c.bits;
        // None of these header bits makes the route linked.
        EXPECT_FALSE(route.IsLinked()) << std::hex << c.bits;
    }
}

TEST_F(RouteTableTest, FollowedRecordIsTheLowSixBits)
{
    // Record 1 (output code 2 sets header bit 7) follows itself; record 3 names record 35, which cannot
    // exist; record 4, with bit 14 set, follows record 1.
    Build(BlockBuilder()
              .Route(1, 2, {0})
              .RouteFollowing(3, 4, 0x23, {0})
              .RouteFollowing(4, 18, 1, {0}, 0x4000));
    RouteEntry& own = *table.FindByRecord(1);
    EXPECT_FALSE(own.IsLinked());
    EXPECT_EQ(own.GetLinkedRoute(), &own);
    RouteEntry& far = *table.FindByRecord(3);
    EXPECT_TRUE(far.IsLinked());
    EXPECT_EQ(far.GetLinkedRoute(), nullptr);
    RouteEntry& headphones = *table.FindByRecord(4);
    EXPECT_TRUE(headphones.IsLinked());
    EXPECT_EQ(headphones.GetLinkedRoute(), &own);
}

TEST_F(RouteTableTest, PairsTakeTheSlotAtPositionTwoP)
{
    struct Case
    {
        const char* name;
        std::initializer_list<uint8_t> slots;
        uint32_t pair;
        uint8_t firstSlot; // the slot at position 2p
        uint8_t secondSlot;
    };
    const Case cases[] = {
        {"slots 1 and 2", {1, 2}, 0, 1, 2},
        {"slots 3 4 9 12, pair 0", {3, 4, 9, 12}, 0, 3, 4},
        {"slots 3 4 9 12, pair 1", {3, 4, 9, 12}, 1, 9, 12},
        {"slots 5 10 11 19, pair 1", {5, 10, 11, 19}, 1, 11, 19},
    };
    for (const Case& c : cases)
    {
        BlockBuilder crafted;
        crafted.Route(2, 0, c.slots)
            .SourceFlags(2, c.firstSlot, 0x8000 | 0x4000 | (12 << 8))
            .SourceFlags(2, c.secondSlot, 0x8000 | (30 << 8));
        block = crafted;
        Vorq::RouteTable routes(port, block, model);
        routes.Build();
        RouteEntry& route = *routes.At(0);
        EXPECT_TRUE(route.IsPairLinked(c.pair)) << c.name;
        EXPECT_EQ(route.GetPairBalance(c.pair), 12) << c.name;

        port.sent.clear();
        EXPECT_TRUE(route.SetPairBalance(c.pair, 20)) << c.name;
        EXPECT_TRUE(route.SetPairLinked(c.pair, 1)) << c.name;
        // Pair requests carry half the slot at position 2p. For slots 5, 10, 11, 19, pair 1 starts
        // at slot 11, so the byte is 11 >> 1 = 5.
        const auto high = static_cast<uint8_t>(c.firstSlot >> 1);
        ASSERT_EQ(port.sent.size(), 2u) << c.name;
        // The balance and linked requests carry the same record and halved slot, and differ only
        // in their second byte, 6 and 7.
        EXPECT_EQ(port.sent[0], (Bytes{4, 6, 0, 2, high, 20})) << c.name;
        EXPECT_EQ(port.sent[1], (Bytes{4, 7, 0, 2, high, 1})) << c.name;
    }
}

TEST_F(RouteTableTest, PositionsBeyondTheSourcesReadZero)
{
    // An absent slot with every other flag set must not show through a position past the sources.
    Build(BlockBuilder().Route(0, 0, {0, 1}).Word(Layout::SlotFlags(0, 5), 0x7FFF).SourceGain(0, 5, 99));
    RouteEntry& route = *table.At(0);
    // Positions from 2 up, including 0xFFFFFFFF, lie past the two sources and read as zero, analog
    // 0 and unflagged.
    for (uint32_t position : {2u, 19u, 20u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(route.GetSourceGain(position), 0) << position;
        EXPECT_FALSE(route.IsSourceMuted(position)) << position;
        EXPECT_FALSE(route.IsSourceSolo(position)) << position;
        EXPECT_EQ(route.GetSourcePan(position), 0) << position;
        EXPECT_EQ(route.GetSourceKind(position), SourceKind::Analog) << position;
        EXPECT_EQ(route.GetSourceNumber(position), 0u) << position;
    }
    // Pair 1 would cover positions 2 and 3, both of which lie past the sources.
    EXPECT_FALSE(route.IsPairLinked(1));
    EXPECT_EQ(route.GetPairBalance(1), 0);
}

TEST_F(RouteTableTest, ALastSourceWithoutAPartnerReadsAsAPairsFirstSource)
{
    // Three sources: pair 1 is the last source alone, whose own slot (9) carries the pair's flags.
    Build(BlockBuilder()
              .Route(0, 0, {0, 1, 9})
              .SourceFlags(0, 9, 0x8000 | 0x4000 | (21 << 8))
              .SourceFlags(0, 1, 0x8000 | 0x4000));
    RouteEntry& route = *table.At(0);
    EXPECT_EQ(route.GetPairCount(), 1u);
    // Pair 0 reads the flags of slot 0, so the 0x4000 on slot 1, its second source, does not link
    // it.
    EXPECT_FALSE(route.IsPairLinked(0));
    EXPECT_TRUE(route.IsPairLinked(1));
    EXPECT_EQ(route.GetPairBalance(1), 21);
    // Pair 2 would start past the three sources, so it reads as unlinked.
    EXPECT_FALSE(route.IsPairLinked(2));
    EXPECT_FALSE(route.IsPairLinked(0x80000000u));
    EXPECT_EQ(route.GetPairBalance(0x80000000u), 0);
}

TEST_F(RouteTableTest, LinkedRouteFollowsAnotherRecord)
{
    // Record 1 follows record 0, which is entry 0. Record 2 names record 9, which has no entry, so
    // it is linked but its followed route is null.
    Build(BlockBuilder().Route(0, 0, {0}).RouteFollowing(1, 2, 0, {0}).RouteFollowing(2, 4, 9, {0}));
    EXPECT_TRUE(table.At(1)->IsLinked());
    EXPECT_EQ(table.At(1)->GetLinkedRoute(), table.At(0));
    EXPECT_TRUE(table.At(2)->IsLinked());
    EXPECT_EQ(table.At(2)->GetLinkedRoute(), nullptr) << "record 9 is absent";
}

struct MixerCase
{
    const char* name;
    std::function<bool(RouteEntry&)> call;
    Bytes expected;
};

TEST_F(RouteTableTest, EveryMixerSetterSendsItsMessage)
{
    // Record 7 with slots 0, 1, 18 and 19: positions 2 and 3 are the playback slots, pair 1 starts on 18.
    Build(BlockBuilder().Route(7, 6, {0, 1, 18, 19}));
    RouteEntry& route = *table.At(0);
    // The route requests here run 4, the setter's code, 0, the record (7), then 0xFF for the route
    // itself or the source's slot, then the value. Gains go low byte first, so -256 (0xFF00) ends
    // 0x00, 0xFF. Position 3 is slot 19 (0x13).
    const MixerCase cases[] = {
        {"gain", [](RouteEntry& r) { return r.SetGain(-256); }, {4, 1, 0, 7, 0xFF, 0x00, 0xFF}},
        {"mute", [](RouteEntry& r) { return r.SetMute(1); }, {4, 3, 0, 7, 0xFF, 1}},
        {"defeated", [](RouteEntry& r) { return r.SetDefeated(1); }, {4, 4, 0, 7, 0xFF, 1}},
        {"monitored", [](RouteEntry& r) { return r.SetMonitored(0); }, {4, 8, 0, 7, 0xFF, 0}},
        {"source gain",
         [](RouteEntry& r) { return r.SetSourceGain(3, -256); },
         {4, 1, 0, 7, 0x13, 0x00, 0xFF}},
        {"source solo", [](RouteEntry& r) { return r.SetSourceSolo(1, 1); }, {4, 2, 0, 7, 0x01, 1}},
        {"source mute", [](RouteEntry& r) { return r.SetSourceMute(2, 1); }, {4, 3, 0, 7, 0x12, 1}},
        {"source pan", [](RouteEntry& r) { return r.SetSourcePan(0, 40); }, {4, 5, 0, 7, 0x00, 40}},
        {"pair balance", [](RouteEntry& r) { return r.SetPairBalance(0, 20); }, {4, 6, 0, 7, 0x00, 20}},
        {"pair linked", [](RouteEntry& r) { return r.SetPairLinked(1, 1); }, {4, 7, 0, 7, 0x09, 1}},
        {"unlink",
         [](RouteEntry& r) {
             // Unlink sends the route's own record, 7, as the record it follows.
             r.Unlink();
             return true;
         },
         {4, 9, 0, 7, 0, 7}},
    };
    for (const MixerCase& c : cases)
    {
        port.sent.clear();
        port.accept = true;
        EXPECT_TRUE(c.call(route)) << c.name;
        ASSERT_EQ(port.sent.size(), 1u) << c.name;
        EXPECT_EQ(port.sent[0], c.expected) << c.name;
    }
    // When the port refuses, the setters return false.
    port.accept = false;
    EXPECT_FALSE(route.SetGain(0));
    EXPECT_FALSE(route.SetSourcePan(0, 1));
}

TEST_F(RouteTableTest, SourceGainOnPlaybackSlotOfRecordZero)
{
    // With record 0 the fourth byte is 0 and the rest matches the record-7 requests: slot 19 for
    // position 3, and 18 >> 1 = 9 for pair 1.
    Build(BlockBuilder().Route(0, 0, {0, 1, 18, 19}));
    RouteEntry& route = *table.At(0);
    EXPECT_TRUE(route.SetSourceGain(3, -256));
    EXPECT_TRUE(route.SetPairLinked(1, 1));
    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[0], (Bytes{4, 1, 0, 0x00, 0x13, 0x00, 0xFF}));
    EXPECT_EQ(port.sent[1], (Bytes{4, 7, 0, 0x00, 0x09, 1}));
}

TEST_F(RouteTableTest, SettersWithPositionOrPairOutOfRangeSendNothing)
{
    // Three sources give positions 0 to 2 and a single pair, so position 3 and pair 1 are refused
    // before anything reaches the port.
    Build(BlockBuilder().Route(0, 0, {0, 1, 2}));
    RouteEntry& route = *table.At(0);
    EXPECT_FALSE(route.SetSourceGain(3, 0));
    EXPECT_FALSE(route.SetSourceSolo(20, 1));
    EXPECT_FALSE(route.SetSourceMute(0xFFFFFFFF, 1));
    EXPECT_FALSE(route.SetSourcePan(3, 1));
    EXPECT_FALSE(route.SetPairBalance(1, 1)) << "three sources make one pair";
    EXPECT_FALSE(route.SetPairLinked(10, 1));
    EXPECT_TRUE(port.sent.empty());
}

TEST_F(RouteTableTest, LinkToSendsTheOtherRecordAndNothingForNull)
{
    Build(BlockBuilder().Route(2, 0, {0}).Route(9, 18, {0}));
    RouteEntry& headphones = *table.Find(OutputKind::Headphones, 0);
    // Record 9 sends itself as the route and record 2 as the one to follow. LinkTo with null sends
    // nothing.
    headphones.LinkTo(table.FindByRecord(2));
    headphones.LinkTo(nullptr);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0], (Bytes{4, 9, 0, 9, 0, 2}));
}

TEST_F(RouteTableTest, LegacyMonitoringLinksTheHeadphones)
{
    // Model 2 on firmware 1.2.3 with a headphones route at record 5. Turning monitoring on for
    // record 1 also sends a link request making the headphones follow record 1, and turning it off
    // links them back to record 5.
    Build(BlockBuilder().Firmware(1, 2, 3).Route(1, 2, {0}).Route(5, 18, {0}), 2);
    RouteEntry& output = *table.FindByRecord(1);
    EXPECT_TRUE(output.SetMonitored(1));
    EXPECT_TRUE(output.SetMonitored(0));
    ASSERT_EQ(port.sent.size(), 4u);
    EXPECT_EQ(port.sent[0], (Bytes{4, 8, 0, 1, 0xFF, 1}));
    EXPECT_EQ(port.sent[1], (Bytes{4, 9, 0, 5, 0, 1})) << "headphones follow record 1";
    EXPECT_EQ(port.sent[2], (Bytes{4, 8, 0, 1, 0xFF, 0}));
    EXPECT_EQ(port.sent[3], (Bytes{4, 9, 0, 5, 0, 5})) << "headphones follow themselves again";
}

TEST_F(RouteTableTest, MonitoringSendsOneRequestWithoutTheOlderRule)
{
    struct Case
    {
        const char* name;
        ModelCode model;
        uint16_t major, minor;
        bool headphones;
    };
    // The extra link request is not sent for model 1 on firmware 1.2 without a headphones route,
    // for model 1 on 1.3, or for model 6 on 1.0.
    const Case cases[] = {
        {"legacy firmware without headphones route", 1, 1, 2, false},
        {"newer firmware", 1, 1, 3, true},
        {"other model with old firmware", 6, 1, 0, true},
    };
    for (const Case& c : cases)
    {
        BlockBuilder crafted;
        crafted.Firmware(c.major, c.minor, 0).Route(0, 0, {0});
        if (c.headphones)
            crafted.Route(3, 18, {0});
        StateBlock fresh = crafted;
        RecordingPort sink;
        ModelCode code = c.model;
        // Each case gets its own block, port, model code and table, so the sink holds only that
        // case's requests.
        Vorq::RouteTable routes(sink, fresh, code);
        routes.Build();
        EXPECT_TRUE(routes.At(0)->SetMonitored(1)) << c.name;
        ASSERT_EQ(sink.sent.size(), 1u) << c.name;
        EXPECT_EQ(sink.sent[0], (Bytes{4, 8, 0, 0, 0xFF, 1})) << c.name;
    }
}

} // namespace
