/*
 * Connects the plug-in's hooks to the shared detection and logging functions by packing the
 * monitor's detectors, event list, host and clock into the arguments those functions take. Only
 * the first ChannelCount() detectors are touched, through Channels().
 */
#include "kestrum/KestrumMonitor.h"

#include "kestrum/MarkingDetector.h"
#include "kestrum/SampleConversion.h"

namespace Vorq
{

KestrumMonitor::KestrumMonitor(CheckerKind kind, HostTransport& host, LocalClock& clock)
    : kind_(kind), host_(host), clock_(clock)
{
}

bool KestrumMonitor::CheckBlock(const double* const* inputs, double* const* outputs, int32_t frameCount)
{
    const MarkingCheckTarget target{Channels(), events_, host_, clock_};
    return Vorq::CheckBlock(target, inputs, outputs, frameCount);
}

void KestrumMonitor::HandleActivate(bool active)
{
    if (active)
    {
        AddHostEvent(EventStart, 0);
        for (ChannelDetector& detector : Channels())
            ResetDetector(detector);
    }
    else
    {
        // A negative pre-roll position is stored as 0.
        AddHostEvent(EventStop, WholeSamplePosition(host_.SamplePosition()));
        for (ChannelDetector& detector : Channels())
            detector.state = MarkingNone;
    }
}

void KestrumMonitor::Clear()
{
    for (ChannelDetector& detector : Channels())
        ClearCounts(detector);
    if (kind_ == CheckerKind::Stereo)
        events_.ClearEvents();
}

void KestrumMonitor::WriteKestrumLog(std::string_view path, ModuleFormat format, LogFileWriter& file)
{
    // Only the mono log prints the total, and the mono checker's one channel is detector 0.
    const KestrumLogContent content{kind_, format, events_.Events(), detectors_[0].totalErrors};
    Vorq::WriteKestrumLog(path, content, clock_, file);
}

std::span<ChannelDetector> KestrumMonitor::Channels()
{
    return {detectors_.data(), static_cast<size_t>(ChannelCount())};
}

void KestrumMonitor::AddHostEvent(KestrumEventType type, uint64_t position)
{
    // Start and stop events name no channel and have length 0. The rate is read from the host when
    // the event is added.
    events_.AddEvent(
        KestrumEvent{type, position, clock_.LocalTime(), WholeSampleRate(host_.SampleRate()), kNoChannel, 0});
}

} // namespace Vorq
