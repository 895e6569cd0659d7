// What the output and mixer pages read from the state block beyond the section views, and the rules
// by which they turn it into lamps and requests. Portable.
#pragma once

#include <cstdint>

#include <devicelib/Routes.h>
#include <devicelib/StateBlock.h>

namespace Vorq
{

// The value of a Kestrum lamp for a marking status (its low 2 bits): 1 gives 1, 3 gives 2, 0 and 2
// give 0.
int32_t KestrumLedValue(uint16_t status);

// The master-volume step for the master number's whole-dB value: the highest step not above it. A
// value outside -128 .. 0 counts as the nearer end.
uint8_t MasterVolumeIndexForDb(int32_t db);

// The computer's playback that feeds an output channel (c = 2 x the route's index + 0 or 1; for the
// headphones 0 left, 1 right): its meter word and its overload bit. A channel the route kind does not
// have reads 0 and false.
uint16_t PlaybackLevel(const StateBlock& block, OutputKind kind, uint32_t channel);
bool IsPlaybackOverload(const StateBlock& block, OutputKind kind, uint32_t channel);

} // namespace Vorq
