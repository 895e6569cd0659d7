// Everything a checker plug-in keeps about the marking: one detector per channel and the event list,
// in fixed arrays inside the object, with the operations that the plug-in's process, activation and
// parameter hooks call. The plug-in runs all of them under its plug-in lock, so this class has none.
#pragma once

#include "kestrum/ChannelDetector.h"
#include "kestrum/HostServices.h"
#include "kestrum/KestrumEvent.h"
#include "kestrum/KestrumLog.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorq
{

class KestrumMonitor
{
public:
    static constexpr int kMaxChannels = 2;

    // host and clock must outlive the monitor. Detectors and event list start at their construction
    // values (nothing found, no events).
    KestrumMonitor(CheckerKind kind, HostTransport& host, LocalClock& clock);

    CheckerKind Kind() const { return kind_; }

    // 2 for the stereo checker, 1 for the mono checker.
    int ChannelCount() const { return kind_ == CheckerKind::Stereo ? 2 : 1; }

    // The process hook's work: inputs and outputs hold ChannelCount() channel pointers. True when the
    // window has to be updated (see CheckBlock in MarkingDetector.h).
    bool CheckBlock(const double* const* inputs, double* const* outputs, int32_t frameCount);

    // Activation (true): appends EventStart at position 0 and resets every detector. Deactivation
    // (false): appends EventStop at the host's current position and sets every state to MarkingNone.
    // Afterwards every channel's state is MarkingNone, which the LEDs then show.
    void HandleActivate(bool active);

    // The user's clear: every channel's counts and state; the stereo checker also empties the event
    // list, the mono checker keeps it.
    void Clear();

    void WriteKestrumLog(std::string_view path, ModuleFormat format, LogFileWriter& file);

    // channel must be below ChannelCount().
    const ChannelDetector& Detector(int channel) const { return detectors_[static_cast<size_t>(channel)]; }
    const KestrumEventList& Events() const { return events_; }
    KestrumEventList& Events() { return events_; }

private:
    std::span<ChannelDetector> Channels();
    void AddHostEvent(KestrumEventType type, uint64_t position);

    CheckerKind kind_;
    HostTransport& host_;
    LocalClock& clock_;
    std::array<ChannelDetector, kMaxChannels> detectors_{};
    KestrumEventList events_;
};

} // namespace Vorq
