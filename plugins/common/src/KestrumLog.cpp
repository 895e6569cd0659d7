/*
 * Turns a checker's event list into the text log: a header naming the checker kind and plug-in
 * format, the save time, an error total for the mono checker, then one line per printable event.
 * LogPrinter walks the events in list order and keeps a print mode per channel. Through that mode,
 * a marking-found line depends on the gap or error line that came before it on the same channel.
 * Start and stop events print nothing but reset every channel's mode.
 */
#include "kestrum/KestrumLog.h"

#include "kestrum/ChannelDetector.h"

#include <halvex/Version.h>

#include <array>
#include <cinttypes>
#include <cstdio>

namespace Vorq
{
namespace
{

using Text = std::array<char, 64>;

// One mode per channel, set by the last gap or error line printed on that channel and consumed by
// the next marking-found event.
enum PrintMode
{
    AfterError = 0, // the marking-found event that closes an error prints nothing
    Normal = 1,
    AfterGap = 2, // the next marking-found event prints how long the marking was missing
};

// Covers stereo channels 0 and 1; the mono checker uses slot 0 only.
constexpr size_t kMaxChannels = 2;

const char* MonthAbbreviation(uint16_t month)
{
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An event time that was never set has month 0.
    if (month < 1 || month > 12)
        return "???";
    return kMonths[month - 1];
}

// Each field is a uint16_t, so even the widest values fit well within the 64 bytes.
Text FormatWallTime(const SystemTime& time)
{
    Text text{};
    std::snprintf(text.data(), text.size(), "%02d-%s:%04d %02d:%02d:%02d.%03d", time.wDay,
                  MonthAbbreviation(time.wMonth), time.wYear, time.wHour, time.wMinute, time.wSecond,
                  time.wMilliseconds);
    return text;
}

// Hours are not wrapped at 24. Computed in 64 bits, so that neither a position beyond 2^32 seconds
// nor a rate whose remainder times 1000 passes 2^32 wraps.
Text FormatEdlTime(uint64_t samples, uint32_t rate)
{
    Text text{};
    if (rate == 0)
    {
        // A host that reported a rate below one sample per second gives no time to print.
        std::snprintf(text.data(), text.size(), "--:--:--.---");
        return text;
    }
    // For example, 7,500,000 samples at 48000 give 156 seconds and a remainder of 12000, so 12000
    // * 1000 / 48000 = 250 ms, printed as 00:02:36.250.
    const uint64_t seconds = samples / rate;
    const uint64_t milliseconds = samples % rate * 1000 / rate;
    std::snprintf(text.data(), text.size(), "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                  seconds / 3600, seconds / 60 % 60, seconds % 60, milliseconds);
    return text;
}

// The modes carry state from one call to the next, so one printer must see the whole list from its
// start.
class LogPrinter
{
public:
    LogPrinter(CheckerKind kind, LogFileWriter& file) : kind_(kind), file_(file) {}

    void Print(const KestrumEvent& event)
    {
        // A new run begins with no pending gap or error on any channel.
        if (event.type == EventStart || event.type == EventStop)
        {
            modes_.fill(Normal);
            return;
        }
        // Other types, such as the error-start event, are left out of the log.
        if (event.type != EventMarkingFound && event.type != EventGapFound && event.type != EventError)
            return;
        // The mono checker's events all belong to its one channel; a stereo event that names no
        // channel of the checker cannot be printed.
        size_t channel = 0;
        if (kind_ == CheckerKind::Stereo)
        {
            if (event.channel < 0 || event.channel >= static_cast<int32_t>(kMaxChannels))
                return;
            channel = static_cast<size_t>(event.channel);
        }
        PrintForChannel(event, modes_[channel]);
    }

private:
    void PrintForChannel(const KestrumEvent& event, PrintMode& mode)
    {
        const Text edl = FormatEdlTime(event.position, event.rate);
        // The stereo lines name the channel and read "on"; the mono lines read "at".
        const bool stereo = kind_ == CheckerKind::Stereo;
        const char* preposition = stereo ? "on" : "at";
        // "Left " is padded to the width of "Right" so that the stereo lines stay aligned.
        std::array<char, 128> where{};
        const Text at = FormatWallTime(event.time);
        if (stereo)
            std::snprintf(where.data(), where.size(), "%s channel  at %s",
                          event.channel == 0 ? "Left " : "Right", at.data());
        else
            std::snprintf(where.data(), where.size(), "%s", at.data());

        std::array<char, 512> line{};
        if (event.type == EventMarkingFound)
        {
            // The mode is read and reset before the early return, so a dropped line still leaves
            // the channel Normal.
            const PrintMode previous = mode;
            mode = Normal;
            // The detector adds an error event followed at once by a marking-found event with
            // length 0. The error line already carries the length, so the found line is dropped.
            if (previous == AfterError)
                return;
            if (previous == AfterGap)
            {
                // The gap's length in samples is printed as a time at the event's rate.
                const Text length = FormatEdlTime(static_cast<uint32_t>(event.length), event.rate);
                std::snprintf(line.data(), line.size(), "  Gap ended %s %s - EDL time %s -- Length %s\n",
                              preposition, where.data(), edl.data(), length.data());
            }
            else
            {
                std::snprintf(line.data(), line.size(), "Kestrum on    %s - EDL time %s\n", where.data(),
                              edl.data());
            }
        }
        else if (event.type == EventGapFound)
        {
            std::snprintf(line.data(), line.size(), "  Gap found %s %s - EDL time %s\n", preposition,
                          where.data(), edl.data());
            mode = AfterGap;
        }
        else
        {
            std::snprintf(line.data(), line.size(), "    Error %s   %s - EDL time %s -- Length %d samples\n",
                          preposition, where.data(), edl.data(), event.length);
            mode = AfterError;
        }
        file_.Write(line.data());
    }

    CheckerKind kind_;
    LogFileWriter& file_;
    std::array<PrintMode, kMaxChannels> modes_{Normal, Normal};
};

const char* HeaderLine(CheckerKind kind, ModuleFormat format)
{
    if (kind == CheckerKind::Stereo)
        return format == ModuleFormat::Vst2
                   ? "\n\nHalvex Stereo Kestrum checker VST Version " HALVEX_PLUGIN_VERSION_TEXT "\n\n"
                   : "\n\nHalvex Stereo Kestrum checker VST3 Version " HALVEX_PLUGIN_VERSION_TEXT "\n\n";
    return format == ModuleFormat::Vst2
               ? "\n\nHalvex Mono Kestrum checker VST Version " HALVEX_PLUGIN_VERSION_TEXT "\n\n"
               : "\n\nHalvex Mono Kestrum checker VST3 Version " HALVEX_PLUGIN_VERSION_TEXT "\n\n";
}

// Closes the file when WriteKestrumLog returns. It is built only after Open succeeded, so a file
// that failed to open is never closed.
class CloseOnExit
{
public:
    explicit CloseOnExit(LogFileWriter& file) : file_(file) {}
    ~CloseOnExit() { file_.Close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    LogFileWriter& file_;
};

} // namespace

void WriteKestrumLog(std::string_view path, const KestrumLogContent& content, LocalClock& clock,
                     LogFileWriter& file)
{
    // The clock is read before the open, so it is asked even when the file cannot be opened.
    const SystemTime saved = clock.LocalTime();
    if (!file.Open(path))
        return;
    const CloseOnExit closer(file);

    file.Write(HeaderLine(content.kind, content.format));
    std::array<char, 128> line{};
    std::snprintf(line.data(), line.size(),
                  "\n\nKestrum information saved at %02d-%s:%04d %02d:%02d:%02d\n\n", saved.wDay,
                  MonthAbbreviation(saved.wMonth), saved.wYear, saved.wHour, saved.wMinute, saved.wSecond);
    file.Write(line.data());
    if (content.kind == CheckerKind::Mono)
    {
        if (content.totalErrors != 0)
            std::snprintf(line.data(), line.size(), "%d errors were detected\n\n",
                          PrintedCount(content.totalErrors));
        else
            std::snprintf(line.data(), line.size(), "No errors were detected\n\n");
        file.Write(line.data());
    }

    LogPrinter printer(content.kind, file);
    for (const KestrumEvent& event : content.events)
        printer.Print(event);
}

} // namespace Vorq
