#pragma once
// The latencies that the driver reports to hosts, in sample frames.
#include <cstdint>

namespace Vorq::AsioLatency
{

// The interface's capture delay at each rate it runs at; 0 for any other rate.
uint32_t CaptureDelay(uint32_t rate);

// The buffer size plus the capture delay.
uint32_t Input(uint32_t bufferSize, uint32_t rate);

// The buffer size plus the URBs that the kernel driver keeps queued: (rate / 1000) frames per USB
// frame, framesPerUrb USB frames per URB, urbsInQueue URBs.
uint32_t Output(uint32_t bufferSize, uint32_t rate, uint8_t framesPerUrb, uint8_t urbsInQueue);

} // namespace Vorq::AsioLatency
