/*
 * SampleRateFromHost turns a host's double rate into whole hertz by truncation and returns no
 * value for any rate that does not truncate into 1 to 4294967295 or is not finite.
 */
#include "HostValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

TEST(HostValues, SampleRatesAreTruncatedToWholeHertz)
{
    EXPECT_EQ(Vorq::SampleRateFromHost(48000.0), 48000u);
    // Truncation, not rounding: 44100.99 gives 44100.
    EXPECT_EQ(Vorq::SampleRateFromHost(44100.99), 44100u);
    EXPECT_EQ(Vorq::SampleRateFromHost(1.0), 1u);
    // 4294967295.5 still truncates to the 32-bit maximum, while 4294967296.0 is one hertz too
    // many.
    EXPECT_EQ(Vorq::SampleRateFromHost(4294967295.5), 4294967295u);
}

TEST(HostValues, RatesOutsideWholeThirtyTwoBitHertzAreRefused)
{
    // 0.5 is refused because it truncates to 0.
    const double refused[] = {0.0,
                              0.5,
                              -48000.0,
                              4294967296.0,
                              1e300,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double rate : refused)
        EXPECT_FALSE(Vorq::SampleRateFromHost(rate).has_value()) << rate;
}

} // namespace
