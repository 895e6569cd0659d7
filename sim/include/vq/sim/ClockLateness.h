#pragma once
// Whether this machine keeps the simulated bus's real time closely enough for a test that checks
// real-time behaviour exactly: how late the bus clock's thread told its microframes over a second of
// the test's own work, before the test streams, in the figures that the stack's C API gives too
// (VQSIM_CLOCK_LATENESS); the limit they are held to and their wording are <vq/sim/LatenessLimit.h>.
#include <chrono>
#include <cstdint>
#include <string>

#include <vq/sim/LatenessLimit.h>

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

// No microframes: nothing was measured (a failed measurement through the C API reads so).
inline bool KeepsRealTime(const ClockLateness& lateness)
{
    return lateness.microframes > 0 && WithinLatenessLimit(lateness.percentile99Us);
}

inline std::string DescribeLateness(const ClockLateness& lateness)
{
    return DescribeLateness(lateness.microframes, lateness.percentile99Us, lateness.worstUs);
}

// Restarts the clock's figures, lets `span` pass and reads them: what the clock's thread managed while
// whatever the process and the machine run meanwhile ran beside it. The clock must run in real time.
ClockLateness MeasureLateness(kmdf::BusClock& clock, std::chrono::milliseconds span);

} // namespace vq::sim
