/*
 * Turns host doubles into the whole numbers the detector works with: a sample's low 24 bits, a
 * sample rate and a host position clamped into whole ranges, and the clamped length of a loss once
 * the samples needed to relock are taken off.
 */
#include "kestrum/SampleConversion.h"

#include "kestrum/ChannelDetector.h"

#include <cmath>
#include <limits>

namespace Vorq
{

uint32_t SampleBits24Slow(double scaled)
{
    // NaN and both infinities count as 0.
    if (!std::isfinite(scaled))
        return 0;
    // Beyond 2^63 a double is a whole multiple of 2^11, so fmod gives its low bits exactly.
    const auto magnitudeBits = static_cast<uint32_t>(std::fmod(std::fabs(scaled), 16777216.0));
    // Negative values take the 24-bit two's complement of their magnitude, so -1 gives 0xFFFFFF
    // and -0 gives 0.
    return (scaled < 0 ? 0x1000000 - magnitudeBits : magnitudeBits) & 0xFFFFFF;
}

uint32_t WholeSampleRate(double rate)
{
    // Written as a negated comparison so that NaN, like anything below 1, gives 0; 0.5 gives 0 and
    // 33.3 gives 33.
    if (!(rate >= 1.0))
        return 0;
    if (rate >= static_cast<double>(kMaxWholeSampleRate))
        return kMaxWholeSampleRate;
    return static_cast<uint32_t>(rate);
}

uint64_t WholeSamplePosition(double position)
{
    if (!(position >= 1.0))
        return 0;
    // Values from 2^63 up are clamped, because converting a double beyond the uint64_t range is
    // undefined behaviour.
    if (position >= 0x1p63)
        return kMaxWholeSamplePosition;
    return static_cast<uint64_t>(position);
}

int32_t LengthSinceLoss(uint64_t now, uint64_t lossPosition)
{
    const uint64_t lockStart = lossPosition + static_cast<uint64_t>(kSamplesToLock);
    // With kSamplesToLock of 32 as the tests expect, a loss at 0 and a lock at 1032 give 1000.
    if (now <= lockStart)
        return 0;
    const uint64_t length = now - lockStart;
    constexpr auto kMaxLength = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(length < kMaxLength ? length : kMaxLength);
}

} // namespace Vorq
