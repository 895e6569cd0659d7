#pragma once
// Values that hosts pass in, checked before the driver uses them.
#include <cstdint>
#include <optional>

namespace Vorq
{

// A host's sample rate as the whole number of Hz that the kernel driver takes; nothing for a rate that
// is not a number or does not lie between 1 Hz and the largest 32-bit value.
std::optional<uint32_t> SampleRateFromHost(double rate);

} // namespace Vorq
