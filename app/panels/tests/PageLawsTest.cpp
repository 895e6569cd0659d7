// What the output and mixer pages read beyond the section views, and the rules they apply to it.
#include "panels/PageLaws.h"

#include <gtest/gtest.h>

#include <tuple>

using Vorq::IsPlaybackOverload;
using Vorq::KestrumLedValue;
using Vorq::MasterVolumeIndexForDb;
using Vorq::PlaybackLevel;

// Only the low two bits count: 01 gives 1, 11 gives 2, and 00 or 10 give 0, whatever the higher
// bits hold.
TEST(KestrumLedValue, TheLowTwoBitsOfTheStatusDecide)
{
    for (const auto& [status, value] : {std::tuple{0x0000, 0},
                                        {0x0001, 1},
                                        {0x0002, 0},
                                        {0x0003, 2},
                                        {0xFFFC, 0},
                                        {0xFFFD, 1},
                                        {0xFFFE, 0},
                                        {0xFFFF, 2}})
        EXPECT_EQ(KestrumLedValue(static_cast<uint16_t>(status)), value) << status;
}

// There is one step per dB from 0 dB at index 29 down to -9 dB at 20, then coarser steps: -45 and
// -46 both give 3, and -62 gives 1. Anything from -63 down gives 0, and values above 0 stay at 29.
TEST(MasterVolumeIndexForDb, TheHighestStepNotAboveTheValue)
{
    for (const auto& [db, index] : {std::tuple{0, 29},
                                    {-1, 28},
                                    {-8, 21},
                                    {-9, 20},
                                    {-45, 3},
                                    {-46, 3},
                                    {-62, 1},
                                    {-63, 0},
                                    {-128, 0},
                                    {-500, 0},
                                    {12, 29}})
        EXPECT_EQ(MasterVolumeIndexForDb(db), index) << db;
}

// Each output kind's playback word and overload bit, one channel at a time, with everything else set
// the other way round, so that a neighbour's bit or word never counts.
TEST(PlaybackFeed, EachKindReadsItsOwnWordAndBit)
{
    // word is the byte offset of the channel's 16-bit level, and overloadByte and overloadBit
    // locate its overload flag. Offsets are written as a section base plus a position.
    struct Case
    {
        OutputKind kind;
        uint32_t channel;
        size_t word;
        size_t overloadByte;
        uint8_t overloadBit;
    };
    // Analog channels 0 and 7 sit 14 bytes apart, two bytes a channel, and the headphones share
    // the analog section's base.
    const Case cases[] = {
        {OutputKind::Analog, 0, 56 + 24, 56 + 2, 0},    {OutputKind::Analog, 7, 56 + 38, 56 + 2, 7},
        {OutputKind::Digital, 0, 102 + 12, 102 + 2, 4}, {OutputKind::Digital, 1, 102 + 14, 102 + 2, 5},
        {OutputKind::Adat, 0, 118 + 40, 118 + 23, 0},   {OutputKind::Adat, 7, 118 + 54, 118 + 23, 7},
        {OutputKind::Headphones, 0, 56 + 40, 56, 5},    {OutputKind::Headphones, 1, 56 + 42, 56, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << "/" << c.channel);
        StateBlock block;
        // 0x34 in the first byte and 0x12 in the second reading as 0x1234 pins the level as
        // little-endian.
        block.bytes[c.word] = 0x34;
        block.bytes[c.word + 1] = 0x12;
        EXPECT_EQ(PlaybackLevel(block, c.kind, c.channel), 0x1234);
        EXPECT_FALSE(IsPlaybackOverload(block, c.kind, c.channel));
        block.bytes[c.overloadByte] = static_cast<uint8_t>(1u << c.overloadBit);
        EXPECT_TRUE(IsPlaybackOverload(block, c.kind, c.channel));

        // Every other bit is set, so a level or overload read from a neighbouring word or bit
        // would show as non-zero or true.
        StateBlock others;
        others.bytes.fill(0xFF);
        others.bytes[c.word] = 0;
        others.bytes[c.word + 1] = 0;
        others.bytes[c.overloadByte] = static_cast<uint8_t>(~(1u << c.overloadBit));
        EXPECT_EQ(PlaybackLevel(others, c.kind, c.channel), 0);
        EXPECT_FALSE(IsPlaybackOverload(others, c.kind, c.channel));
    }
}

TEST(PlaybackFeed, AChannelTheKindLacksReadsNothing)
{
    // With every byte set, a channel past the kind's count still reads as level 0 and no overload.
    StateBlock block;
    block.bytes.fill(0xFF);
    for (const auto& [kind, channel] : {std::tuple{OutputKind::Analog, 8u},
                                        {OutputKind::Digital, 2u},
                                        {OutputKind::Adat, 8u},
                                        {OutputKind::Headphones, 2u}})
    {
        EXPECT_EQ(PlaybackLevel(block, kind, channel), 0);
        EXPECT_FALSE(IsPlaybackOverload(block, kind, channel));
    }
}
