/*
 * Two resets of one channel's detector: ResetDetector restarts the lock search from nothing, and
 * ClearCounts zeroes only the counters and the state.
 */
#include "kestrum/ChannelDetector.h"

namespace Vorq
{

void ResetDetector(ChannelDetector& detector)
{
    detector.state = MarkingNone;
    detector.errorCount = 0;
    detector.lossCount = 0;
    detector.sync = kSamplesToLock;
    detector.check = 0;
    detector.shiftRegister = 0;
}

void ClearCounts(ChannelDetector& detector)
{
    detector.errorCount = 0;
    detector.lossCount = 0;
    detector.totalErrors = 0;
    detector.state = MarkingNone;
}

} // namespace Vorq
