#pragma once
// The codes the driver passes with kAsioResetRequest, which tell the host's log why it was asked to
// set up its buffers again.
#include <cstdint>

namespace Vorq
{

// The host changed the sample rate while it streamed.
inline constexpr uint32_t RateChangedByHost = 258;
// A half request was refused by the kernel driver.
inline constexpr uint32_t HalfRefusedCode = 643;
// The kernel driver ended the client: its attach request has completed.
inline constexpr uint32_t ClientEndedCode = 716;

} // namespace Vorq
