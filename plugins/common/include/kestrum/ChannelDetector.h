// The marking detector's state for one audio channel, and the resets that activation and the clear
// apply to it.
#pragma once

#include "kestrum/SystemTime.h"

#include <cstdint>

namespace Vorq
{

// The values are also the frames of the window's status LED.
enum MarkingState : uint32_t
{
    MarkingNone = 0,          // no marking found yet, or lost for more than a second
    MarkingError = 1,         // the marking broke and the detector has not locked again
    MarkingOk = 2,            // marking present, no error since it was found
    MarkingOkAfterErrors = 3, // marking present again after at least one error
};

// Consistent samples needed for lock after a reset or after the sample that lost the lock.
inline constexpr int32_t kSamplesToLock = 32;
// Consistent samples needed after an inconsistent sample while not locked.
inline constexpr int32_t kSamplesToRelock = 31;

struct ChannelDetector
{
    uint32_t check = 0;            // the 8-bit running check value
    uint32_t shiftRegister = 0;    // the 23 latest marking bits, the newest at bit 22
    int32_t sync = kSamplesToLock; // consistent samples still needed; 0 means locked
    MarkingState state = MarkingNone;
    uint32_t errorCount = 0;   // errors since the last activation or clear
    uint32_t lossCount = 0;    // samples not locked since the last consistent locked sample
    uint32_t totalErrors = 0;  // errors since the last clear
    uint64_t lossPosition = 0; // where the lock was last lost through an error
    SystemTime lossTime;       // when; first set by an error start
    int32_t holdOff = 0;       // samples left for which the window keeps showing the error
};

// A counter as the window ("    %4d") and the mono log ("%d errors were detected") print it: as the
// same int, so that both always agree. A count past INT_MAX, which takes 2^31 closed errors, comes
// out negative in both alike (the conversion is defined, modulo 2^32).
inline constexpr int PrintedCount(uint32_t count)
{
    return static_cast<int>(count);
}

// Activation: forgets the lock and the state, and the errors since the last activation.
void ResetDetector(ChannelDetector& detector);
// The user's clear: forgets the counts and the state, keeps the lock.
void ClearCounts(ChannelDetector& detector);

} // namespace Vorq
