// The mixer fader's gain law and the microphone fader's steps, against the values the panels show.
#include "panels/FaderLaw.h"

#include <gtest/gtest.h>

using Vorq::FaderLaw;
using Vorq::MicFaderLaw;

TEST(FaderLaw, GainsAtTheEdgesOfEachSection)
{
    // Pairs of position and gain. The gain falls about 64 a step up to position 80 (80 × 64 =
    // 5120), 128 a step to 140, and 256 a step to 150, then mostly 512 a step up to 164; position
    // 165 gives -32768.
    const std::pair<int, int16_t> cases[] = {
        {0, 0},        {1, -65},      {2, -129},     {3, -193},     {4, -256},     {79, -5057},
        {80, -5120},   {81, -5249},   {82, -5376},   {139, -12673}, {140, -12800}, {141, -13056},
        {142, -13312}, {150, -15360}, {151, -15872}, {152, -16384}, {164, -22528}, {165, -32768},
    };
    for (const auto& [position, gain] : cases)
    {
        EXPECT_EQ(gain, FaderLaw::GainAt(position)) << "position " << position;
    }
}

TEST(FaderLaw, FallsStrictlyAndUsesOnlyWholeOrQuarterCodes)
{
    const auto& table = FaderLaw::Table();
    for (int p = 1; p < FaderLaw::Positions; ++p)
    {
        EXPECT_LT(table[p], table[p - 1]) << "position " << p;
        // Low byte of the 16-bit gain; for -65 = 0xFFBF it is 0xBF = 191.
        const int code = table[p] & 0xFF;
        EXPECT_TRUE(code == 0 || code == 63 || code == 127 || code == 191) << "position " << p;
    }
}

TEST(FaderLaw, PositionIsTheFirstGainNotAboveTheValue)
{
    // PositionOf returns the lowest position whose gain is not above the value: -66 lies between
    // -65 (1) and -129 (2) and gives 2, values above 0 give 0, and values below -22528 give 165.
    const std::pair<int32_t, int> cases[] = {
        {0, 0},      {100, 0},    {-1, 1},       {-65, 1},      {-66, 2},      {-100, 2},     {-129, 2},
        {-5120, 80}, {-5121, 81}, {-15360, 150}, {-15361, 151}, {-22528, 164}, {-22529, 165}, {-32768, 165},
    };
    for (const auto& [gain, position] : cases)
    {
        EXPECT_EQ(position, FaderLaw::PositionOf(gain)) << "gain " << gain;
    }
}

TEST(FaderLaw, EveryPositionRoundTrips)
{
    // GainAt and PositionOf must be inverse at every position.
    for (int p = 0; p < FaderLaw::Positions; ++p)
    {
        EXPECT_EQ(p, FaderLaw::PositionOf(FaderLaw::GainAt(p)));
    }
}

TEST(MicFaderLaw, ThreePixelsAStepOverTheInputPagesRange)
{
    // A travel of 166 gives positions 0 to 165, mapped inversely onto values 65 down to 10:
    // position 0 gives 65, positions 1 to 3 give 64, and positions 163 to 165 give 10.
    constexpr int travel = 166;
    EXPECT_EQ(165, MicFaderLaw::Position(10, 10, travel));
    EXPECT_EQ(0, MicFaderLaw::Position(65, 10, travel));
    const std::pair<int, int> values[] = {{0, 65},   {1, 64},   {2, 64},   {3, 64},
                                          {162, 11}, {163, 10}, {164, 10}, {165, 10}};
    for (const auto& [position, value] : values)
    {
        EXPECT_EQ(value, MicFaderLaw::Value(position, 10, travel)) << "position " << position;
    }
}
