#pragma once
// Where the host's ASIO buffers lie in a client's shared buffer. The kernel driver reads and writes the
// buffer in this layout for a client attached without interleaving: every active channel owns two
// consecutive blocks of one half's frames (half 0, then half 1), the active inputs first, then the active
// outputs, each in ascending channel order. Samples are 32-bit.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Vorq::AsioLayout
{

inline constexpr uint32_t SampleBytes = 4;

uint32_t CountChannels(uint64_t mask);

// The bits of a mask that belong to one interface, moved down to its own channel numbers: bit i of the
// result is bit (offset + i) of the mask, for i below count.
uint64_t LocalMask(uint64_t mask, uint32_t offset, uint32_t count);

// Bytes of a client buffer for these active channels and frames per half.
std::size_t ClientBufferBytes(uint64_t inputMask, uint64_t outputMask, uint32_t frames);

// Byte offset of one half of an active channel; nothing for a channel that is not active, a half above 1
// or a block that would not lie wholly inside a buffer of bufferBytes.
std::optional<std::size_t> HalfOffset(bool input, uint32_t channel, uint32_t half, uint64_t inputMask,
                                      uint64_t outputMask, uint32_t frames, std::size_t bufferBytes);

} // namespace Vorq::AsioLayout
