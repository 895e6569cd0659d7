// The per-block marking check: passes the audio through unchanged and runs every channel's detector
// over it, adding what happens to the event list.
#pragma once

#include "kestrum/ChannelDetector.h"
#include "kestrum/HostServices.h"
#include "kestrum/KestrumEvent.h"

#include <cstdint>
#include <span>

namespace Vorq
{

// What one block's check works on; detector i checks inputs[i] into outputs[i] and its events carry
// channel i.
struct MarkingCheckTarget
{
    std::span<ChannelDetector> detectors;
    KestrumEventList& events;
    HostTransport& host;
    LocalClock& clock;
};

// Copies every input sample to the same place of the output (the two may be the same buffer) and
// checks it. True when the window has to be updated: a channel's state or error count differs from
// what it was before the block, or a hold-off ran out during it. Nothing happens for a frameCount of
// 0 or less. Allocates nothing and takes no lock; the host's position and the local time are fetched
// only when an event is added.
bool CheckBlock(const MarkingCheckTarget& target, const double* const* inputs, double* const* outputs,
                int32_t frameCount);

} // namespace Vorq
