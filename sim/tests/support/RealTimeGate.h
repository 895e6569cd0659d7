#pragma once
// The gate of every test that checks real-time behaviour on the simulated bus exactly: before it
// streams, the test measures how late the bus clock told its microframes over a second of its own
// work (<vq/sim/ClockLateness.h>); on a machine that keeps the clock later than a millisecond at the
// 99th percentile it is skipped with the figures as its reason, where it would otherwise fail for
// reasons that are none of the product's. The figures are printed and recorded either way.
//
//     if (const auto busy = sim_test::TooBusyForRealTime(measured))
//         GTEST_SKIP() << *busy;
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vq/sim/ClockLateness.h>

namespace sim_test
{

inline std::optional<std::string> TooBusyForRealTime(const vq::sim::ClockLateness& lateness)
{
    const std::string figures = vq::sim::DescribeLateness(lateness);
    std::printf("[ lateness ] %s\n", figures.c_str());
    std::fflush(stdout);
    testing::Test::RecordProperty("bus_clock_late_p99_us", std::to_string(lateness.percentile99Us));
    testing::Test::RecordProperty("bus_clock_late_worst_us", std::to_string(lateness.worstUs));
    if (vq::sim::KeepsRealTime(lateness))
        return std::nullopt;
    return vq::sim::TooLateForRealTime(figures);
}

} // namespace sim_test
