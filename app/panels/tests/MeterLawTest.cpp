// The meter scale: every threshold exactly, and the step each level shows.
#include "panels/MeterLaw.h"

#include <gtest/gtest.h>

using Vorq::MeterSteps;
using Vorq::MeterThresholds;

namespace
{

// floor(65536 x 10^(-0.3 x (158 - i) / 20)), worked out in 60-digit decimal arithmetic.
constexpr uint16_t Expected[MeterThresholds::Count] = {
    279,   289,   299,   310,   320,   332,   343,   356,   368,   381,   394,   408,   423,   438,   453,
    469,   485,   502,   520,   538,   557,   577,   597,   618,   640,   662,   686,   710,   735,   761,
    787,   815,   844,   873,   904,   936,   969,   1003,  1038,  1075,  1112,  1152,  1192,  1234,  1277,
    1322,  1369,  1417,  1467,  1518,  1572,  1627,  1684,  1743,  1805,  1868,  1934,  2002,  2072,  2145,
    2220,  2298,  2379,  2463,  2549,  2639,  2731,  2828,  2927,  3030,  3136,  3246,  3361,  3479,  3601,
    3728,  3859,  3994,  4135,  4280,  4430,  4586,  4747,  4914,  5087,  5265,  5451,  5642,  5840,  6046,
    6258,  6478,  6706,  6941,  7185,  7438,  7699,  7970,  8250,  8540,  8840,  9151,  9472,  9805,  10150,
    10507, 10876, 11258, 11654, 12063, 12487, 12926, 13380, 13850, 14337, 14841, 15363, 15903, 16461, 17040,
    17639, 18259, 18900, 19565, 20252, 20964, 21701, 22463, 23253, 24070, 24916, 25791, 26698, 27636, 28607,
    29612, 30653, 31730, 32845, 34000, 35194, 36431, 37712, 39037, 40409, 41829, 43299, 44820, 46395, 48026,
    49714, 51461, 53269, 55141, 57079, 59085, 61161, 63311, 65535,
};

} // namespace

// Compares each of the Count thresholds with the precomputed table.
TEST(MeterThresholds, EveryThresholdIsExact)
{
    for (int i = 0; i < MeterThresholds::Count; ++i)
    {
        EXPECT_EQ(Expected[i], MeterThresholds::At(i)) << "T[" << i << "]";
    }
}

// Levels at and beside thresholds: 278 is below T[0] = 279 and gives 0, 4280 is T[79] and gives
// 80, and 63311 is T[157] and gives 158, as does 65535.
TEST(MeterSteps, EdgesOfTheScaleAndOfTheTwoHalves)
{
    const std::pair<uint16_t, int> cases[] = {
        {0, 0},     {278, 0},   {279, 1},     {288, 1},     {289, 2},     {4279, 79},   {4280, 80},
        {4429, 80}, {4430, 81}, {63310, 157}, {63311, 158}, {65534, 158}, {65535, 158},
    };
    for (const auto& [level, step] : cases)
    {
        EXPECT_EQ(step, MeterSteps(level)) << "level " << level;
    }
}

// Checks all 65536 levels against a direct count of the thresholds each one reaches; ASSERT stops
// at the first mismatch rather than logging thousands.
TEST(MeterSteps, CountsTheThresholdsReachedForEveryLevel)
{
    for (uint32_t level = 0; level <= 0xFFFF; ++level)
    {
        int reached = 0;
        // The last threshold, 65535, is left out of the count, so the top level gives 158, not
        // 159.
        for (int i = 0; i < MeterThresholds::Count - 1; ++i)
        {
            reached += Expected[i] <= level ? 1 : 0;
        }
        // The level is counted in a uint32_t so the loop can end after 0xFFFF, then narrowed for
        // the call.
        ASSERT_EQ(reached, MeterSteps(static_cast<uint16_t>(level))) << "level " << level;
    }
}

// MeterLitTop runs opposite to the step: step 0 gives row 158 and step 158 gives row 0.
TEST(MeterLitTop, StepZeroLightsTheBottomRowAndTheTopStepTheWholeBar)
{
    EXPECT_EQ(158, Vorq::MeterLitTop(0));
    EXPECT_EQ(0, Vorq::MeterLitTop(158));
}
