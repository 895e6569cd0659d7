#pragma once
// Whether this machine keeps the simulated bus's real time closely enough for a test that checks
// real-time behaviour exactly: how late the bus clock's thread told its microframes over a second of
// the test's own work, before the test streams. Past a millisecond at the 99th percentile, the machine
// (other processes, too few processors) keeps the bus from its time often enough that a stream loses
// halves or packets for reasons that are none of the product's; such a test is skipped with the
// figures as its reason, and the same figures come from the programs that measure the clock alone.
#include <chrono>
#include <cstdint>
#include <string>

namespace vq::kmdf
{
class BusClock;
}

namespace vq::sim
{

struct ClockLateness
{
    uint64_t microframes = 0;
    int64_t percentile99Us = 0; // to the clock's histogram of 10 us
    int64_t worstUs = 0;
};

// The most lateness at the 99th percentile at which the machine hosts real-time tests.
inline constexpr int64_t MostPercentile99Us = 1000;

inline bool KeepsRealTime(const ClockLateness& lateness)
{
    return lateness.microframes > 0 && lateness.percentile99Us <= MostPercentile99Us;
}

// "bus clock late by at most 40 us in 99 of 100 microframes (worst 1210 us, 8000 microframes)"
inline std::string DescribeLateness(const ClockLateness& lateness)
{
    return "bus clock late by at most " + std::to_string(lateness.percentile99Us) +
           " us in 99 of 100 microframes (worst " + std::to_string(lateness.worstUs) + " us, " +
           std::to_string(lateness.microframes) + " microframes)";
}

// Restarts the clock's figures, lets `span` pass and reads them: what the clock's thread managed while
// whatever the process and the machine run meanwhile ran beside it. The clock must run in real time.
ClockLateness MeasureLateness(kmdf::BusClock& clock, std::chrono::milliseconds span);

} // namespace vq::sim
