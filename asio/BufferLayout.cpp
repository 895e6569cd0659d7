/*
 * Computes the shared buffer's size and each ASIO half's byte offset from channel masks by
 * counting bits: a channel's rank among the active channels picks its pair of blocks.
 */
#include "BufferLayout.h"

#include <bit>

namespace Vorq::AsioLayout
{

uint32_t CountChannels(uint64_t mask)
{
    return static_cast<uint32_t>(std::popcount(mask));
}

uint64_t LocalMask(uint64_t mask, uint32_t offset, uint32_t count)
{
    // Count 64 or more keeps everything above offset, because shifting 1 by 64 is undefined.
    // Example: mask 0b110100, offset 2, count 3 gives 0b101.
    if (offset >= 64 || count == 0)
        return 0;
    const uint64_t shifted = mask >> offset;
    return count >= 64 ? shifted : shifted & ((uint64_t{1} << count) - 1);
}

std::size_t ClientBufferBytes(uint64_t inputMask, uint64_t outputMask, uint32_t frames)
{
    const std::size_t channels = CountChannels(inputMask) + CountChannels(outputMask);
    return channels * frames * 2 * SampleBytes;
}

std::optional<std::size_t> HalfOffset(bool input, uint32_t channel, uint32_t half, uint64_t inputMask,
                                      uint64_t outputMask, uint32_t frames, std::size_t bufferBytes)
{
    const uint64_t mask = input ? inputMask : outputMask;
    if (half > 1 || channel >= 64 || (mask >> channel & 1) == 0)
        return std::nullopt;
    // Example: inputs 0b1011, outputs 0b11, 64 frames. Input 3 half 1 has rank 2, so it is block 5
    // at offset 1280. Output 1 half 1 is block 1+2+6 = 9, ending at 2560, exactly the
    // ClientBufferBytes of 5 channels.
    const uint64_t below = mask & ((uint64_t{1} << channel) - 1);
    const std::size_t rank = CountChannels(below);
    const std::size_t block = half + 2 * rank + (input ? 0 : 2 * std::size_t{CountChannels(inputMask)});
    const std::size_t blockBytes = std::size_t{frames} * SampleBytes;
    const std::size_t offset = block * blockBytes;
    if (blockBytes == 0 || offset + blockBytes > bufferBytes)
        return std::nullopt;
    return offset;
}

} // namespace Vorq::AsioLayout
