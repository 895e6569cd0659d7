/*
 * Measures how late the bus clock runs over a span of wall time. It clears the clock's lateness
 * record, sleeps for the span, reads the record back, and returns the microframe count with the
 * 99th-percentile and worst lateness as plain integer counts.
 */
#include <vq/sim/ClockLateness.h>

#include <thread>

#include <vq/kmdf/BusClock.h>

namespace vq::sim
{

ClockLateness MeasureLateness(kmdf::BusClock& clock, std::chrono::milliseconds span)
{
    clock.ResetLateness();
    std::this_thread::sleep_for(span);
    const kmdf::BusClock::Lateness lateness = clock.GetLateness();
    return {lateness.microframes, static_cast<int64_t>(lateness.percentile99.count()),
            static_cast<int64_t>(lateness.worst.count())};
}

} // namespace vq::sim
