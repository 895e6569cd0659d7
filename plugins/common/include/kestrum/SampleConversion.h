// Conversions from what the host hands the checker (double samples, a double sample rate, a sample
// position in whatever form the host keeps it) to the whole numbers the detector works with. Each is
// defined for every input, NaN and infinities included.
#pragma once

#include <cmath>
#include <cstdint>

namespace Vorq
{

// The highest rate kept: the hold-off counter, a signed 32-bit count, must hold a second of samples.
inline constexpr uint32_t kMaxWholeSampleRate = 0x7FFFFFFF;
// Positions stay this far below 2^64 so that adding a block index or the lock length never wraps.
inline constexpr uint64_t kMaxWholeSamplePosition = 0x7FFFFFFFFFFFFFFF;

// The low 24 bits of the sample scaled by 2^23 and truncated towards zero, in two's complement: bit 0
// is the marking bit. A value beyond the 24-bit range contributes its low bits, as the exact integer
// would; NaN and the infinities count as silence.
uint32_t SampleBits24Slow(double scaled);
inline uint32_t SampleBits24(double sample)
{
    const double scaled = sample * 8388608.0;
    // One comparison for the range (NaN fails it too); -2^63 itself takes the slow way to the same bits.
    if (std::fabs(scaled) < 0x1p63) [[likely]]
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled))) & 0xFFFFFF;
    return SampleBits24Slow(scaled);
}

// The framework's sample rate truncated to whole samples per second; 0 for anything below 1 (and
// NaN), kMaxWholeSampleRate for anything above it.
uint32_t WholeSampleRate(double rate);

// The host's position truncated to a whole sample; 0 for a negative position (a host's pre-roll) and
// NaN, kMaxWholeSamplePosition for anything above it.
uint64_t WholeSamplePosition(double position);

// now - lossPosition - 32: the samples from the loss of the lock to the sample that found it again,
// less the samples that the new lock needed. 0 when the host's position went back since the loss,
// INT32_MAX when the distance does not fit.
int32_t LengthSinceLoss(uint64_t now, uint64_t lossPosition);

} // namespace Vorq
