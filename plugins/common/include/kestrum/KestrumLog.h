// The plain-text log that a checker writes when the user saves it: a header, the save time, and one
// line per printed event with its wall-clock time and its edit-list (EDL) time.
#pragma once

#include "kestrum/HostServices.h"
#include "kestrum/KestrumEvent.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Vorq
{

enum class CheckerKind
{
    Stereo, // KestrumCheckStereo: channels 0 (left) and 1 (right)
    Mono,   // KestrumCheck: one channel
};

enum class ModuleFormat
{
    Vst2,
    Vst3,
};

inline constexpr std::string_view kStereoLogName = "StereoKestrum.log";
inline constexpr std::string_view kMonoLogName = "MonoKestrum.log";

struct KestrumLogContent
{
    CheckerKind kind;
    ModuleFormat format;
    std::span<const KestrumEvent> events;
    uint32_t totalErrors; // the mono checker's channel's; the stereo log does not print it
};

// Writes the whole log to path, replacing the file. A file that cannot be opened is ignored: nothing
// is written and nothing reported. The save time comes from clock.
void WriteKestrumLog(std::string_view path, const KestrumLogContent& content, LocalClock& clock,
                     LogFileWriter& file);

} // namespace Vorq
