// One record of a checker's event list, and the list itself: a fixed array that is never grown, so
// that the audio thread can append to it without allocating.
#pragma once

#include "kestrum/SystemTime.h"

#include <array>
#include <cstdint>
#include <span>

namespace Vorq
{

enum KestrumEventType : uint32_t
{
    EventStart = 0,        // activation
    EventStop = 1,         // deactivation
    EventMarkingFound = 2, // lock found, or marking back after an error
    EventErrorStart = 3,   // an error began
    EventGapFound = 4,     // no lock for a second after having had one
    EventError = 5,        // an error ended by a new lock
};

// Start and stop belong to no channel.
inline constexpr int32_t kNoChannel = -1;

struct KestrumEvent
{
    KestrumEventType type = EventStart;
    uint64_t position = 0; // sample position
    SystemTime time;       // local wall-clock time
    uint32_t rate = 0;     // whole samples per second when the event was added
    int32_t channel = 0;   // 0 or 1 for a channel (the mono checker's is 0), kNoChannel for start and stop
    int32_t length = 0;    // samples; used by EventMarkingFound (time since the loss) and EventError
};

class KestrumEventList
{
public:
    static constexpr uint32_t kCapacity = 10000;

    // Appends while fewer than kCapacity entries are in use; afterwards drops the event unnoticed
    // until the list is emptied. There is no ring: the oldest events are the ones kept.
    void AddEvent(const KestrumEvent& event)
    {
        if (count_ < kCapacity)
            entries_[count_++] = event;
    }

    // Only the count goes back to 0; the old entries stay in the array until overwritten.
    void ClearEvents() { count_ = 0; }

    uint32_t Count() const { return count_; }
    std::span<const KestrumEvent> Events() const { return {entries_.data(), count_}; }

private:
    std::array<KestrumEvent, kCapacity> entries_{};
    uint32_t count_ = 0;
};

} // namespace Vorq
