#include "RealTimeRun.h"

#include <vq/sim/LatenessLimit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace asio_test
{

using namespace Vorq::AsioHost;

namespace
{

// Capture times (ms from the client's first capture sample, plus the capture clock's phase against the
// URBs) are met or passed by the pumps at the ends of URBs; a hair of slack keeps a boundary that falls
// on a URB's end in that URB.
constexpr double Hair = 1e-9;

double PumpReaching(double captureMs, double urbMs)
{
    return std::ceil(captureMs / urbMs - Hair) * urbMs;
}

double PumpPassing(double captureMs, double urbMs)
{
    return (std::floor(captureMs / urbMs + Hair) + 1) * urbMs;
}

std::string Ms(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

// What a wrong sample is against the frame due where it came: the host's output of the cycle before
// (its switch had not written it when the driver read it), the capture of the cycle after (the driver
// had written it again before the host read it), the due sample itself (the stream's return after such
// samples, which the checker had followed), or something else. `sw` and `offset` place it in the output
// or input half of the switch that it belongs to.
struct WrongPlace
{
    enum class Kind
    {
        Other,
        CycleBefore,
        CycleAfter,
        Return
    };
    Kind kind = Kind::Other;
    uint64_t sw = 0;
    uint64_t offset = 0;
};

WrongPlace Place(const LoopbackChecker::Channel::Wrong& wrong, int64_t roundTrip, long bufferFrames)
{
    const auto half = static_cast<uint64_t>(bufferFrames);
    if (!IsPatternSample(wrong.sample) || roundTrip < 0 || wrong.hostFrame < static_cast<uint64_t>(roundTrip))
        return {};
    const uint64_t output = wrong.hostFrame - static_cast<uint64_t>(roundTrip);
    const auto counter = static_cast<uint16_t>(static_cast<uint32_t>(wrong.sample) >> 16);
    const auto cycle = static_cast<uint16_t>(2 * half);
    const auto distance = static_cast<uint16_t>(counter - static_cast<uint16_t>(output));
    if (distance == static_cast<uint16_t>(-cycle))
        return {WrongPlace::Kind::CycleBefore, output / half, output % half};
    if (distance == cycle)
        return {WrongPlace::Kind::CycleAfter, wrong.hostFrame / half, wrong.hostFrame % half};
    if (distance == 0)
        return {WrongPlace::Kind::Return, 0, 0};
    return {};
}

// The frames of the switch's half that the driver had read or written when the callback ended.
uint64_t ReachedBeforeIt(const SwitchTiming& timing, WrongPlace::Kind kind)
{
    return kind == WrongPlace::Kind::CycleBefore ? timing.readBeforeIt : timing.writtenBeforeIt;
}

std::string WrongText(uint32_t input, const LoopbackChecker::Channel::Wrong& wrong)
{
    const auto word = static_cast<uint32_t>(wrong.sample);
    std::string text = "input " + std::to_string(input) + ", frame " + std::to_string(wrong.hostFrame) +
                       ": counter " + std::to_string(wrong.expected) + " due, ";
    text += IsPatternSample(wrong.sample) ? "counter " + std::to_string(word >> 16) + " of output " +
                                                std::to_string((word >> 8 & 0xFF) - 1)
                                          : "value " + std::to_string(wrong.sample);
    return text;
}

// A half completes at the pump of the URB in which capture passes its end: where that is depends on
// where the capture clock's frames stand against the URBs, which the host cannot see. Each phase below
// stands for the phases just under it down to the next lower one: they give the same completions. The
// run's phase is the one that makes its switches most punctual on average; the lowest phase it stands
// for bounds what the pumps can have read by a given time. At a half of whole URBs every phase gives
// the same completions, and the capture clock stands where the kernel driver starts a client's capture,
// at the start of a URB.
struct CapturePhase
{
    double completions = 0;
    double earliest = 0;
};

CapturePhase FitCapturePhase(const StreamGeometry& geometry, const std::vector<CallbackSpan>& callbacks)
{
    const double half = geometry.HalfMs();
    const double urb = geometry.UrbMs();
    std::vector<double> phases{0};
    for (std::size_t n = 0; n < callbacks.size(); ++n)
    {
        const double phase = urb - std::fmod(static_cast<double>(n + 1) * half, urb);
        if (phase > Hair && phase < urb - Hair)
            phases.push_back(phase);
    }
    std::sort(phases.begin(), phases.end());
    phases.erase(std::unique(phases.begin(), phases.end(), [](double a, double b) { return b - a < Hair; }),
                 phases.end());
    std::size_t best = 0;
    double leastMean = std::numeric_limits<double>::infinity();
    for (std::size_t candidate = 0; candidate < phases.size(); ++candidate)
    {
        double origin = std::numeric_limits<double>::infinity();
        double sum = 0;
        for (std::size_t n = 0; n < callbacks.size(); ++n)
        {
            const double offset = callbacks[n].startMs -
                                  PumpReaching(static_cast<double>(n + 1) * half + phases[candidate], urb);
            origin = std::min(origin, offset);
            sum += offset;
        }
        const double mean = sum / static_cast<double>(callbacks.size()) - origin;
        if (mean < leastMean - 1e-6)
        {
            leastMean = mean;
            best = candidate;
        }
    }
    if (phases.size() == 1)
        return {phases[0], phases[0]};
    return {phases[best], best > 0 ? phases[best - 1] : phases.back() - urb};
}

// Frames from `firstMs` of capture time to `reachedMs`, the whole frames a pump had reached at most.
uint64_t FramesFrom(double firstMs, double reachedMs, double rate)
{
    const double frames = (reachedMs - firstMs) * rate / 1000.0;
    return frames > 0 ? static_cast<uint64_t>(std::ceil(frames - Hair)) : 0;
}

} // namespace

std::vector<SwitchTiming> TimeSwitches(const StreamGeometry& geometry,
                                       const std::vector<CallbackSpan>& callbacks)
{
    if (callbacks.empty())
        return {};
    const double half = geometry.HalfMs();
    const double urb = geometry.UrbMs();
    const double leadMs = geometry.leadFrames * 1000.0 / geometry.rate;
    const double cycle = 2 * half;
    const CapturePhase phase = FitCapturePhase(geometry, callbacks);
    // Capture time of the start of switch n's half, n counted from the start plus the skipped cycles.
    auto halfStart = [half, cycle](std::size_t n, uint32_t skipped) {
        return static_cast<double>(n) * half + skipped * cycle;
    };
    // Each switch's start against its half's completion in a run without skips.
    std::vector<double> offset(callbacks.size());
    for (std::size_t n = 0; n < callbacks.size(); ++n)
        offset[n] = callbacks[n].startMs - PumpReaching(halfStart(n + 1, 0) + phase.completions, urb);
    const double origin = *std::min_element(offset.begin(), offset.end());
    // Whole cycles each switch came after its half in such a run; a cycle is skipped where that count
    // rises and stays.
    std::vector<uint32_t> behind(callbacks.size());
    for (std::size_t n = 0; n < callbacks.size(); ++n)
        behind[n] = static_cast<uint32_t>(std::max(0.0, std::floor((offset[n] - origin) / cycle + Hair)));
    std::vector<SwitchTiming> timings(callbacks.size());
    for (std::size_t n = 0; n < callbacks.size(); ++n)
    {
        const uint32_t before = n > 0 ? behind[n - 1] : 0;
        if (behind[n] > before && (n + 1 == callbacks.size() || behind[n + 1] >= behind[n]))
            timings[n].cyclesSkippedBefore = behind[n] - before;
        // The switch after a skip and the next are timed against the cycle they missed.
        const uint32_t skipped = n >= 2 ? std::min({behind[n], behind[n - 1], behind[n - 2]}) : 0;
        const double completed = PumpReaching(halfStart(n + 1, skipped) + phase.completions, urb);
        timings[n].roomMs =
            PumpPassing(halfStart(n + 2, skipped) - leadMs + phase.completions, urb) - completed;
        timings[n].lateMs = callbacks[n].startMs - origin - completed;
        timings[n].doneMs = std::max(callbacks[n].endMs - origin - completed, timings[n].lateMs);
        // The capture time that the last pump before the callback's end had reached at most.
        const double reached =
            std::floor((completed + timings[n].doneMs) / urb + Hair) * urb - phase.earliest;
        const double nextCycle = halfStart(n + 2, skipped);
        timings[n].readBeforeIt = FramesFrom(nextCycle, reached + leadMs, geometry.rate);
        timings[n].writtenBeforeIt = FramesFrom(nextCycle, reached, geometry.rate);
    }
    return timings;
}

std::vector<SwitchTiming> TimeSwitches(const StreamGeometry& geometry, const HostLog& log)
{
    const std::vector<LogEntry> entries = log.Entries();
    int64_t started = std::numeric_limits<int64_t>::min();
    for (const LogEntry& entry : entries)
        if (entry.kind == EntryKind::Call && entry.name == "start")
            started = std::max(started, entry.start);
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const LogEntry& entry : entries)
        if (entry.kind == EntryKind::Callback && entry.start > started &&
            (entry.name == "bufferSwitch" || entry.name == "bufferSwitchTimeInfo"))
            spans.emplace_back(entry.start, entry.end);
    std::sort(spans.begin(), spans.end());
    const double msPerTick = 1000.0 / static_cast<double>(log.TicksPerSecond());
    std::vector<CallbackSpan> callbacks;
    for (const auto& [start, end] : spans)
        callbacks.push_back({static_cast<double>(start) * msPerTick, static_cast<double>(end) * msPerTick});
    return TimeSwitches(geometry, callbacks);
}

std::string DescribeRun(const RunFigures& run)
{
    std::string text =
        run.bus.microframes == 0
            ? std::string("bus clock not measured")
            : vq::sim::DescribeLateness(run.bus.microframes, run.bus.percentile99Us, run.bus.worstUs);
    if (run.bus.dpcs > 0)
        text += "; the driver's DPCs held by the machine up to " +
                Ms(static_cast<double>(run.bus.worstDpcHoldUs) / 1000) + " (" + std::to_string(run.bus.dpcs) +
                " DPCs)";
    const auto latest =
        std::max_element(run.switches.begin(), run.switches.end(),
                         [](const SwitchTiming& a, const SwitchTiming& b) { return a.lateMs < b.lateMs; });
    if (latest != run.switches.end())
        text += "; buffer switches up to " + Ms(latest->lateMs) + " after their halves completed (switch " +
                std::to_string(latest - run.switches.begin()) + ", whose pump came " + Ms(latest->roomMs) +
                " after its half)";
    return text;
}

namespace
{

std::vector<std::string> BusReasons(const RunFigures& run)
{
    std::vector<std::string> reasons;
    if (run.bus.microframes > 0 && !vq::sim::WithinLatenessLimit(run.bus.percentile99Us))
        reasons.push_back("the bus clock ran later than " + std::to_string(vq::sim::MostPercentile99Us) +
                          " us at the 99th percentile");
    if (run.bus.microframes > 0 &&
        static_cast<double>(run.bus.worstUs) > run.geometry.MostBusStallMs() * 1000)
        reasons.push_back("the bus clock was held longer than the " + Ms(run.geometry.MostBusStallMs()) +
                          " the driver's URB schedule absorbs");
    if (run.bus.dpcs > 0 &&
        static_cast<double>(run.bus.worstDpcHoldUs) > run.geometry.MostBusStallMs() * 1000)
        reasons.push_back("the machine held a DPC of the driver longer than the " +
                          Ms(run.geometry.MostBusStallMs()) + " the driver's URB schedule absorbs");
    return reasons;
}

std::optional<std::string> CouldNotHost(const RunFigures& run, const std::vector<std::string>& reasons)
{
    if (reasons.empty())
        return std::nullopt;
    std::string text = "the machine could not host this real-time run: ";
    for (std::size_t n = 0; n < reasons.size(); ++n)
        text += (n == 0 ? "" : ", ") + reasons[n];
    return text + " (" + DescribeRun(run) + ")";
}

} // namespace

std::optional<std::string> BusCouldNotKeepTime(const RunFigures& run)
{
    return CouldNotHost(run, BusReasons(run));
}

std::optional<std::string> MissedHalves(const RunFigures& run)
{
    uint32_t cycles = 0;
    std::size_t first = run.switches.size();
    for (std::size_t n = 0; n < run.switches.size(); ++n)
        if (run.switches[n].cyclesSkippedBefore > 0)
        {
            first = std::min(first, n);
            cycles += run.switches[n].cyclesSkippedBefore;
        }
    if (cycles == 0)
        return std::nullopt;
    return "the kernel driver skipped " + std::to_string(cycles) +
           " cycle(s) of the host's halves, the first before switch " + std::to_string(first) +
           " (a half re-armed after the driver has passed it completes a cycle later)";
}

std::optional<std::string> MachineCouldNotHost(const RunFigures& run)
{
    std::vector<std::string> reasons = BusReasons(run);
    if (const auto missed = MissedHalves(run))
        reasons.push_back(*missed);
    const std::size_t late = static_cast<std::size_t>(std::count_if(
        run.switches.begin(), run.switches.end(), [](const SwitchTiming& t) { return t.PastItsPump(); }));
    if (late > 0)
        reasons.push_back(std::to_string(late) +
                          " buffer switch(es) ended after the pump that read their output");
    return CouldNotHost(run, reasons);
}

Attribution Attribute(const RunFigures& run, const std::vector<LoopbackChecker::Channel>& inputs)
{
    Attribution result;
    const long half = run.geometry.bufferFrames;
    for (std::size_t input = 0; input < inputs.size(); ++input)
    {
        const LoopbackChecker::Channel& heard = inputs[input];
        const auto number = static_cast<uint32_t>(input);
        if (heard.silent != 0)
            result.unexplained.push_back("input " + std::to_string(number) + ": " +
                                         std::to_string(heard.silent) +
                                         " samples of silence in place of the stream");
        const int64_t roundTrip = heard.Prevailing().first;
        // The accepted run of samples of another cycle that the checker is following; Other for none.
        WrongPlace accepted;
        for (const LoopbackChecker::Channel::Wrong& wrong : heard.firstWrong)
        {
            WrongPlace place = Place(wrong, roundTrip, half);
            std::string text = WrongText(number, wrong);
            if (place.kind == WrongPlace::Kind::Return && accepted.kind != WrongPlace::Kind::Other)
            {
                // The run ends where the stream comes back, within what the driver had reached.
                const uint64_t frame = accepted.kind == WrongPlace::Kind::CycleBefore
                                           ? wrong.hostFrame - static_cast<uint64_t>(roundTrip)
                                           : wrong.hostFrame;
                place = {accepted.kind, frame / static_cast<uint64_t>(half),
                         frame % static_cast<uint64_t>(half)};
                // A run over the whole rest of a half goes on into the next switch's.
                const bool intoNext =
                    place.sw == accepted.sw + 1 &&
                    ReachedBeforeIt(run.switches[accepted.sw], place.kind) >= static_cast<uint64_t>(half);
                const bool within = (place.sw == accepted.sw || intoNext) && place.sw < run.switches.size() &&
                                    place.offset <= ReachedBeforeIt(run.switches[place.sw], place.kind);
                accepted = {};
                if (within)
                {
                    result.staleAtLateSwitches.push_back(text + ": the stream back after them");
                    continue;
                }
            }
            else if (place.kind == WrongPlace::Kind::CycleBefore ||
                     place.kind == WrongPlace::Kind::CycleAfter)
            {
                accepted = {};
                const std::string what = place.kind == WrongPlace::Kind::CycleBefore
                                             ? ": the host's output of the cycle before"
                                             : ": the capture of the cycle after";
                if (place.sw >= run.switches.size())
                {
                    result.unexplained.push_back(text + what + ", after the last switch");
                    continue;
                }
                const SwitchTiming& timing = run.switches[place.sw];
                const uint64_t reached = ReachedBeforeIt(timing, place.kind);
                const std::string figures =
                    " switch " + std::to_string(place.sw) + " came " + Ms(timing.lateMs) + " and ended " +
                    Ms(timing.doneMs) + " after its half completed, its pump " + Ms(timing.roomMs) +
                    " after it, with " + std::to_string(reached) + " frames of its " +
                    (place.kind == WrongPlace::Kind::CycleBefore ? "output read" : "input written again");
                if (place.offset < reached)
                {
                    accepted = place;
                    result.staleAtLateSwitches.push_back(text + what + "," + figures);
                    continue;
                }
                text += what + ", yet" + figures;
            }
            result.unexplained.push_back(text);
        }
        if (heard.Displaced() > heard.firstWrong.size())
            result.unexplained.push_back("input " + std::to_string(number) + ": " +
                                         std::to_string(heard.Displaced() - heard.firstWrong.size()) +
                                         " more displaced samples past those kept");
    }
    if (!result.unexplained.empty())
        result.machineTooBusy = MachineCouldNotHost(run);
    return result;
}

LoopbackChecker::Channel HeardIn(const LogEntry& loopback)
{
    LoopbackChecker::Channel heard;
    heard.locked = loopback.ValueOr("locked", 0) != 0;
    heard.source = static_cast<uint32_t>(loopback.ValueOr("source", 0));
    heard.errors = static_cast<uint64_t>(loopback.ValueOr("errors", 0));
    heard.silent = static_cast<uint64_t>(loopback.ValueOr("silent", 0));
    heard.framesChecked = static_cast<uint64_t>(loopback.ValueOr("frames", 0));
    heard.roundTrip = loopback.ValueOr("roundTrip", -1);
    heard.roundTrips[loopback.ValueOr("prevailing", -1)] =
        static_cast<uint64_t>(loopback.ValueOr("inPhase", 0));
    for (std::size_t n = 0; n < LoopbackChecker::Channel::FirstWrongKept; ++n)
    {
        const std::string wrong = "wrong" + std::to_string(n);
        const std::optional<int64_t> frame = loopback.Value(wrong + "Frame");
        if (!frame)
            break;
        heard.firstWrong.push_back({static_cast<uint64_t>(*frame),
                                    static_cast<uint16_t>(loopback.ValueOr(wrong + "Expected", 0)),
                                    static_cast<int32_t>(loopback.ValueOr(wrong + "Sample", 0))});
    }
    return heard;
}

void ExpectAttributed(const RunFigures& run, const Attribution& attribution)
{
    std::printf("[ run      ] %s\n", DescribeRun(run).c_str());
    for (const std::string& stale : attribution.staleAtLateSwitches)
        std::printf("[ stale    ] %s\n", stale.c_str());
    std::fflush(stdout);
    testing::Test::RecordProperty("run_bus_clock_late_p99_us", std::to_string(run.bus.percentile99Us));
    testing::Test::RecordProperty("run_bus_clock_late_worst_us", std::to_string(run.bus.worstUs));
    if (attribution.unexplained.empty())
        if (const auto missed = MissedHalves(run))
            GTEST_SKIP() << "the machine could not host this real-time run: " << *missed << " ("
                         << DescribeRun(run) << ")";
    if (!attribution.unexplained.empty() && attribution.machineTooBusy)
    {
        std::string lost;
        for (const std::string& text : attribution.unexplained)
            lost += "; " + text;
        GTEST_SKIP() << *attribution.machineTooBusy << lost;
    }
    for (const std::string& text : attribution.unexplained)
        ADD_FAILURE() << text << " (" << DescribeRun(run) << ")";
}

} // namespace asio_test
