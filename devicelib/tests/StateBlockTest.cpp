/*
 * Checks the readers of a device state block: version ordering and decoding, the legacy-firmware
 * rule for each model, the thirty-step master volume table and its two lookups, the bit extraction
 * of each global field, and the bounds on route and source presence. Every block comes from
 * BlockBuilder, which writes chosen bytes or words at Layout offsets. Each case therefore sets
 * only the bytes under test and reads them back through StateBlock's accessors.
 */
#include <devicelib/StateBlock.h>

#include <functional>
#include <gtest/gtest.h>

#include "BlockBuilder.h"

using devicelib_test::BlockBuilder;
namespace Layout = Halvex::StateBlockLayout;

// Revision never counts. 1.2.99 and 1.2.0 are each not newer than the other, so IsNotNewerThan
// holds. Minor 3 beats minor 2 whatever the revision, and a higher major wins even against a
// higher minor.
TEST(VersionTriple, ComparesByMajorThenMinorNeverRevision)
{
    const VersionTriple v1_2_99{1, 2, 99};
    const VersionTriple v1_2_0{1, 2, 0};
    EXPECT_FALSE(v1_2_99.IsNewerThan(v1_2_0));
    EXPECT_FALSE(v1_2_0.IsNewerThan(v1_2_99));
    EXPECT_TRUE(v1_2_99.IsNotNewerThan(v1_2_0));

    EXPECT_TRUE((VersionTriple{1, 3, 0}.IsNewerThan(VersionTriple{1, 2, 500})));
    EXPECT_TRUE((VersionTriple{2, 0, 0}.IsNewerThan(VersionTriple{1, 9, 9})));
    EXPECT_FALSE((VersionTriple{1, 9, 9}.IsNewerThan(VersionTriple{2, 0, 0})));
}

TEST(VersionTriple, ReadFromBlockBytes)
{
    // Each part gets a distinct byte pattern, so a swapped or misaligned read shows up. The
    // revision carries four distinct bytes, and the major and minor carry two each.
    const StateBlock block = BlockBuilder().Firmware(0x0102, 0x0304, 0x05060708).Get();
    const VersionTriple version = block.GetFirmwareVersion();
    EXPECT_EQ(version.major, 0x0102);
    EXPECT_EQ(version.minor, 0x0304);
    EXPECT_EQ(version.revision, 0x05060708u);
}

// One row of the legacy table: a model code, a firmware version and the expected answer.
struct LegacyCase
{
    ModelCode model;
    VersionTriple firmware;
    bool legacy;
};

TEST(IsLegacyFirmware, OnlyModelsOneAndTwoUpToOnePointTwo)
{
    // Legacy means model 1 or 2 with firmware at or below 1.2, whatever the revision, including
    // 0.0.0. Version 1.3 or 2.0 on those models is not legacy, and models 0 and 3 to 8 never are,
    // even at 1.0 or 0.1.
    const LegacyCase cases[] = {
        {1, {1, 2, 7}, true},  {2, {1, 2, 0}, true},  {1, {1, 0, 0}, true},  {2, {0, 9, 3}, true},
        {1, {1, 3, 0}, false}, {2, {2, 0, 0}, false}, {5, {0, 1, 0}, false}, {0, {1, 0, 0}, false},
        {3, {1, 0, 0}, false}, {4, {1, 0, 0}, false}, {6, {1, 0, 0}, false}, {7, {1, 0, 0}, false},
        {8, {1, 0, 0}, false}, {1, {0, 0, 0}, true},
    };
    // The failure message prints the model and major.minor, so the failing row can be found.
    for (const LegacyCase& c : cases)
        EXPECT_EQ(IsLegacyFirmware(c.model, c.firmware), c.legacy)
            << "model " << c.model << " firmware " << c.firmware.major << "." << c.firmware.minor;
}

TEST(MasterVolumeTable, HoldsTheThirtySteps)
{
    // The first five steps are irregular. From index 5 the steps rise by 512, reaching -2560 at
    // index 20. From index 21 they rise by 256, from -2048 up to 0 at index 29.
    const int16_t head[] = {-32768, -15872, -13312, -11776, -10752};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(MasterVolumeTable[i], head[i]);
    for (size_t i = 5; i <= 20; ++i)
        EXPECT_EQ(MasterVolumeTable[i], -10240 + 512 * static_cast<int>(i - 5)) << i;
    for (size_t i = 21; i <= 29; ++i)
        EXPECT_EQ(MasterVolumeTable[i], -2048 + 256 * static_cast<int>(i - 21)) << i;
}

TEST(MasterVolumeTable, GainTakesTheStepAtOrBelowIt)
{
    // Lookup takes the highest step at or below the gain. -1000 lies between -1024 (index 25) and
    // -768 (index 26), so it gets 25. -10241 is just under step 5 (-10240), so it falls to 4.
    // -2049 is under -2048 but above -2560, so it gets 20. 32767 clamps to 29.
    const std::pair<int16_t, uint8_t> cases[] = {
        {0, 29},     {-256, 28},  {-255, 28},  {-32768, 0}, {-1000, 25}, {32767, 29},
        {-32767, 0}, {-10240, 5}, {-10241, 4}, {-2560, 20}, {-2049, 20}, {-15872, 1},
    };
    for (const auto& [gain, index] : cases)
        EXPECT_EQ(MasterVolumeIndexForGain(gain), index) << gain;
}

TEST(MasterVolumeTable, IndexBeyondTheTableReadsTheTopStep)
{
    // Indices 30 to 255 all read the top step, 0, instead of running past the thirty entries.
    EXPECT_EQ(MasterVolumeGainForIndex(0), -32768);
    EXPECT_EQ(MasterVolumeGainForIndex(25), -1024);
    EXPECT_EQ(MasterVolumeGainForIndex(29), 0);
    EXPECT_EQ(MasterVolumeGainForIndex(30), 0);
    EXPECT_EQ(MasterVolumeGainForIndex(63), 0);
    EXPECT_EQ(MasterVolumeGainForIndex(255), 0);
}

// One global-field case: the offset and byte to write, a reader that turns the accessor's result
// into int, and the expected value.
struct GlobalFieldCase
{
    const char* name;
    size_t offset;
    uint8_t byte;
    std::function<int(const StateBlock&)> read;
    int expected;
};

TEST(StateBlock, GlobalFieldsReadTheirBits)
{
    // Bytes are chosen so the result depends on the masking. 0x30 gives sync source 3 but 0xFF
    // gives only 7, so bit 7 is dropped. 0xDC gives master volume 28, with its top bits cleared.
    // 0x19 is index 25, so the gain is -1024, and 0x3F reaches the table's top-step clamp. An ADAT
    // count of 8 gives mode 2, 4 gives mode 1, and 0 or the odd count 6 gives mode 0.
    const GlobalFieldCase cases[] = {
        {"sync source", Layout::SyncSource, 0x30, [](const StateBlock& b) { return b.GetSyncSource(); }, 3},
        {"sync source masks bit 7", Layout::SyncSource, 0xFF,
         [](const StateBlock& b) { return b.GetSyncSource(); }, 7},
        {"identified", Layout::Identify, 0x80, [](const StateBlock& b) { return b.IsIdentified(); }, 1},
        {"not identified", Layout::Identify, 0x7F, [](const StateBlock& b) { return b.IsIdentified(); }, 0},
        {"master volume", Layout::MasterVolume, 0xDC, [](const StateBlock& b) { return b.GetMasterVolume(); },
         28},
        {"master volume gain", Layout::MasterVolume, 0x19,
         [](const StateBlock& b) { return b.GetMasterVolumeGain(); }, -1024},
        {"master volume gain past table", Layout::MasterVolume, 0x3F,
         [](const StateBlock& b) { return b.GetMasterVolumeGain(); }, 0},
        {"master muted", Layout::MasterMute, 0x40, [](const StateBlock& b) { return b.IsMasterMuted(); }, 1},
        {"master not muted", Layout::MasterMute, 0xBF, [](const StateBlock& b) { return b.IsMasterMuted(); },
         0},
        {"master locked", Layout::MasterLock, 0x80, [](const StateBlock& b) { return b.IsMasterLocked(); },
         1},
        {"clock out", Layout::ClockOut, 0x40, [](const StateBlock& b) { return b.GetClockOut(); }, 2},
        {"clock out masks", Layout::ClockOut, 0xFF, [](const StateBlock& b) { return b.GetClockOut(); }, 3},
        {"led brightness", Layout::LedBrightness, 0xF8,
         [](const StateBlock& b) { return b.GetLedBrightness(); }, 8},
        {"src", Layout::Src, 0x20, [](const StateBlock& b) { return b.GetSrc(); }, 2},
        {"fp meters", Layout::FpMeters, 0x40, [](const StateBlock& b) { return b.GetFpMeters(); }, 1},
        {"fp meters high", Layout::FpMeters, 0xFF, [](const StateBlock& b) { return b.GetFpMeters(); }, 3},
        {"box number", Layout::BoxNumber, 0xF5, [](const StateBlock& b) { return b.GetBoxNumber(); }, 5},
        {"adat count", Layout::Adat + Layout::AdatField::Count, 0x38,
         [](const StateBlock& b) { return b.GetAdatCount(); }, 8},
        {"mode adat 4", Layout::Adat + Layout::AdatField::Count, 0x34,
         [](const StateBlock& b) { return b.GetMode(); }, 1},
        {"mode adat 8", Layout::Adat + Layout::AdatField::Count, 0x08,
         [](const StateBlock& b) { return b.GetMode(); }, 2},
        {"mode no adat", Layout::Adat + Layout::AdatField::Count, 0x00,
         [](const StateBlock& b) { return b.GetMode(); }, 0},
        {"mode odd count", Layout::Adat + Layout::AdatField::Count, 0x06,
         [](const StateBlock& b) { return b.GetMode(); }, 0},
        {"kestrum", Layout::Kestrum, 0x01, [](const StateBlock& b) { return b.IsKestrumEnabled(); }, 1},
        {"kestrum bit 0 only", Layout::Kestrum, 0xFE,
         [](const StateBlock& b) { return b.IsKestrumEnabled(); }, 0},
    };
    for (const GlobalFieldCase& c : cases)
    {
        // Each case starts from a fresh BlockBuilder, so no byte written by an earlier case is
        // still set.
        const StateBlock block = BlockBuilder().Byte(c.offset, c.byte).Get();
        EXPECT_EQ(c.read(block), c.expected) << c.name;
    }
}

TEST(StateBlock, RoutePresenceStaysInsideTheTenRecords)
{
    // Record 1's gain sits where a slot 20 of record 0 would be, and the bytes after record 9 where a
    // record 10 would be: neither may be read as a route.
    const StateBlock block = BlockBuilder()
                                 .Route(0, 0, {0, 19})
                                 .RouteGain(1, -32768)
                                 .Word(Layout::RouteRecord(10) + Layout::RouteField::Header, 0x8000)
                                 .Route(9, 18, {})
                                 .Get();
    // Presence is bounded by the index. Index 10 and 0xFFFFFFFF fail even though a header word was
    // written where record 10 would start.
    EXPECT_TRUE(block.IsRoutePresent(0));
    EXPECT_FALSE(block.IsRoutePresent(1));
    EXPECT_TRUE(block.IsRoutePresent(9));
    EXPECT_FALSE(block.IsRoutePresent(10));
    EXPECT_FALSE(block.IsRoutePresent(0xFFFFFFFF));

    // Source slots run from 0 to 19 in each record. Any slot of an out-of-range record reads as
    // absent.
    EXPECT_TRUE(block.IsRouteSourcePresent(0, 0));
    EXPECT_FALSE(block.IsRouteSourcePresent(0, 1));
    EXPECT_TRUE(block.IsRouteSourcePresent(0, 19));
    EXPECT_FALSE(block.IsRouteSourcePresent(0, 20));
    EXPECT_FALSE(block.IsRouteSourcePresent(10, 0));
    // RouteRecordBytes gives null past the last record, and otherwise points into bytes at that
    // record's Layout offset.
    EXPECT_EQ(block.RouteRecordBytes(10), nullptr);
    EXPECT_EQ(block.RouteRecordBytes(9), &block.bytes[Layout::RouteRecord(9)]);
}
