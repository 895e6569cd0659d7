#pragma once
// How late the simulated bus's real-time clock may tell its microframes on a machine that hosts a test
// checking real-time behaviour exactly, and the words its figures are given in. Past a millisecond at
// the 99th percentile, the machine (other processes, too few processors) keeps the bus from its time
// often enough that a stream loses halves or packets for reasons that are none of the product's; such
// a test is skipped with the figures as its reason, and the same figures come from the programs that
// measure the clock alone. Plain figures only: the clock's own tests, the simulator and the programs
// that reach the stack through its C API alone all include this.
#include <cstdint>
#include <string>

namespace vq::sim
{

// The most lateness at the 99th percentile at which the machine hosts real-time tests.
inline constexpr int64_t MostPercentile99Us = 1000;

inline bool WithinLatenessLimit(int64_t percentile99Us)
{
    return percentile99Us <= MostPercentile99Us;
}

// "bus clock late by at most 40 us in 99 of 100 microframes (worst 1210 us, 8000 microframes)"
inline std::string DescribeLateness(uint64_t microframes, int64_t percentile99Us, int64_t worstUs)
{
    return "bus clock late by at most " + std::to_string(percentile99Us) +
           " us in 99 of 100 microframes (worst " + std::to_string(worstUs) + " us, " +
           std::to_string(microframes) + " microframes)";
}

// Why a real-time test is skipped, on the figures as DescribeLateness gives them.
inline std::string TooLateForRealTime(const std::string& figures)
{
    return "the machine cannot host this real-time test now: " + figures + ", over " +
           std::to_string(MostPercentile99Us) + " us";
}

} // namespace vq::sim
