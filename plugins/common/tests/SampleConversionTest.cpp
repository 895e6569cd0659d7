/*
 * Pins down the host-value conversions with table-driven cases. SampleBits24 scales by 2^23,
 * truncates toward zero and keeps the low 24 bits, so out-of-range values wrap. WholeSampleRate
 * and WholeSamplePosition truncate and clamp, sending negatives and NaN to 0 and overlarge values
 * to their maximum. LengthSinceLoss subtracts and clamps to a non-negative 32-bit length;
 * ExpectConversions prints the failing input.
 */
#include "kestrum/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace Vorq
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One step of a 24-bit sample, 2^-23.
constexpr double kLsb = 1.0 / 8388608.0;

// Each case's input converts to its output.
template <class In, class Out, size_t N>
void ExpectConversions(Out (*convert)(In), const std::pair<In, Out> (&cases)[N])
{
    for (const auto& [input, output] : cases)
        EXPECT_EQ(output, convert(input)) << input;
}

TEST(SampleConversionTest, SampleBitsAreTheLow24BitsOfTheTruncatedValue)
{
    const std::pair<double, uint32_t> cases[] = {
        {0.0, 0x000000},
        {-0.0, 0x000000},
        {kLsb, 0x000001},
        {-kLsb, 0xFFFFFF},
        {0.4 * kLsb, 0x000000},  // truncated towards zero
        {-1.6 * kLsb, 0xFFFFFF}, // -1.6 truncates to -1
        {0.5, 0x400000},
        {-1.0, 0x800000},
        {1.0, 0x800000}, // one past full scale wraps into the sign bit
        {2.0, 0x000000},
        {3.0 + 5 * kLsb, 0x800005},
        {-0x1p40, 0x000000},          // scaled -2^63, the lowest value that truncates directly
        {0x1p40 + 0x1p-12, 0x000800}, // scaled 2^63 + 2^11, beyond the 64-bit integers
        {-(0x1p40 + 0x1p-12), 0xFFF800},
        {1e300, 0x000000},
        {kNaN, 0x000000},
        {kInf, 0x000000},
        {-kInf, 0x000000},
    };
    // Wrap examples: 3.0 + 5 steps scales to 0x1800005, whose low 24 bits are 0x800005; 1e300 is a
    // multiple of 2^24, so its low bits give 0.
    ExpectConversions(SampleBits24, cases);
}

TEST(SampleConversionTest, RateIsTruncatedAndKeptInRange)
{
    const std::pair<double, uint32_t> cases[] = {
        {44100.0, 44100},
        {48000.9, 48000},
        {1.0, 1},
        {0.99, 0},
        {0.0, 0},
        {-44100.0, 0},
        {kNaN, 0},
        {-kInf, 0},
        {2147483646.5, 2147483646},
        {3e9, kMaxWholeSampleRate},
        {kInf, kMaxWholeSampleRate},
    };
    ExpectConversions(WholeSampleRate, cases);
}

TEST(SampleConversionTest, PositionIsTruncatedAndKeptInRange)
{
    const std::pair<double, uint64_t> cases[] = {
        {0.0, 0},
        {4000000.0, 4000000},
        {12.75, 12},
        {-1.0, 0},
        {-0.5, 0},
        {kNaN, 0},
        {0x1p62, 0x4000000000000000},
        {0x1p63, kMaxWholeSamplePosition},
        {1e300, kMaxWholeSamplePosition},
        {kInf, kMaxWholeSamplePosition},
    };
    // 2^62 is kept exactly, while 2^63 already clamps.
    ExpectConversions(WholeSamplePosition, cases);
}

TEST(SampleConversionTest, LengthSinceLossIsNeverNegativeNorWraps)
{
    struct Case
    {
        uint64_t now;
        uint64_t lossPosition;
        int32_t length;
    };
    const Case cases[] = {
        {1032, 0, 1000},
        {133, 100, 1},
        {132, 100, 0},
        {50, 100, 0}, // the host went back since the loss
        {0, 0, 0},
        {0x7FFFFFFFull + 32, 0, 0x7FFFFFFF},
        {0x80000000ull + 32, 0, 0x7FFFFFFF},
        {kMaxWholeSamplePosition + 1000, 0, 0x7FFFFFFF},
        {kMaxWholeSamplePosition + 1000, kMaxWholeSamplePosition, 968},
    };
    // The length is now - lossPosition - 32, clamped to 0 .. 0x7FFFFFFF: 1032 after a loss at 0
    // gives 1000, 133 after 100 gives 1 and 132 gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(c.length, LengthSinceLoss(c.now, c.lossPosition)) << c.now << " " << c.lossPosition;
}

} // namespace
} // namespace Vorq
