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

// Capture times (ms from the client's first capture sample) are met or passed by the pumps at the ends
// of URBs; a hair of slack keeps a boundary that falls on a URB's end in that URB.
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

// The output frame that should have been heard where `wrong` came, and whether the sample is that frame's
// half as it was a cycle before (or the stream's return right after such samples, which the checker had
// followed).
struct WrongPlace
{
    uint64_t frame;
    bool stale;
    bool returned;

    bool StaleKind() const { return stale || returned; }
    // A stale sample is one of those the driver read; the return, the first sample after them.
    bool Read(uint64_t offset, uint64_t framesRead) const { return offset < framesRead + (returned ? 1 : 0); }
};

WrongPlace Place(const LoopbackChecker::Channel::Wrong& wrong, int64_t roundTrip, long bufferFrames)
{
    const uint64_t due = wrong.hostFrame - static_cast<uint64_t>(roundTrip);
    if (!IsPatternSample(wrong.sample))
        return {due, false, false};
    const auto counter = static_cast<uint16_t>(static_cast<uint32_t>(wrong.sample) >> 16);
    const auto cycle = static_cast<uint16_t>(2 * bufferFrames);
    const bool stale = counter == static_cast<uint16_t>(wrong.expected - cycle);
    const bool returned = counter == static_cast<uint16_t>(wrong.expected + cycle);
    const uint16_t frame16 = stale ? wrong.expected : counter;
    const auto offset = static_cast<int16_t>(static_cast<uint16_t>(frame16 - static_cast<uint16_t>(due)));
    return {due + static_cast<uint64_t>(static_cast<int64_t>(offset)), stale, returned};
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

} // namespace

std::vector<SwitchTiming> TimeSwitches(const StreamGeometry& geometry, const std::vector<double>& callbackMs)
{
    const double half = geometry.HalfMs();
    const double urb = geometry.UrbMs();
    const double leadMs = geometry.leadFrames * 1000.0 / geometry.rate;
    std::vector<double> completed(callbackMs.size());
    std::vector<SwitchTiming> timings(callbackMs.size());
    double origin = std::numeric_limits<double>::infinity();
    for (std::size_t n = 0; n < callbackMs.size(); ++n)
    {
        const auto place = static_cast<double>(n);
        completed[n] = PumpReaching((place + 1) * half, urb);
        timings[n].roomMs = PumpPassing((place + 2) * half - leadMs, urb) - completed[n];
        origin = std::min(origin, callbackMs[n] - completed[n]);
    }
    for (std::size_t n = 0; n < callbackMs.size(); ++n)
    {
        timings[n].lateMs = callbackMs[n] - origin - completed[n];
        // Playback read by the last pump before the callback, past the start of the switch's output.
        const double lastPump = std::floor((completed[n] + timings[n].lateMs) / urb + Hair) * urb;
        const double read =
            (lastPump + leadMs - (static_cast<double>(n) + 2) * half) * geometry.rate / 1000.0;
        timings[n].readBeforeIt = read > 0 ? static_cast<uint64_t>(std::floor(read + Hair)) : 0;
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
    std::vector<int64_t> ticks;
    for (const LogEntry& entry : entries)
        if (entry.kind == EntryKind::Callback && entry.start > started &&
            (entry.name == "bufferSwitch" || entry.name == "bufferSwitchTimeInfo"))
            ticks.push_back(entry.start);
    std::sort(ticks.begin(), ticks.end());
    std::vector<double> callbackMs;
    for (const int64_t tick : ticks)
        callbackMs.push_back(static_cast<double>(tick) * 1000.0 / static_cast<double>(log.TicksPerSecond()));
    return TimeSwitches(geometry, callbackMs);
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

std::optional<std::string> MachineCouldNotHost(const RunFigures& run)
{
    std::vector<std::string> reasons = BusReasons(run);
    const std::size_t late = static_cast<std::size_t>(std::count_if(
        run.switches.begin(), run.switches.end(), [](const SwitchTiming& t) { return t.PastItsPump(); }));
    if (late > 0)
        reasons.push_back(std::to_string(late) +
                          " buffer switch(es) came after the pump that read their output");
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
        for (const LoopbackChecker::Channel::Wrong& wrong : heard.firstWrong)
        {
            const WrongPlace place = Place(wrong, roundTrip, half);
            const uint64_t sw = place.frame / static_cast<uint64_t>(half);
            const bool read =
                sw < run.switches.size() &&
                place.Read(place.frame % static_cast<uint64_t>(half), run.switches[sw].readBeforeIt);
            if (place.StaleKind() && read && run.switches[sw].PastItsPump())
            {
                result.staleAtLateSwitches.push_back(
                    WrongText(number, wrong) + ": the host's output of the cycle before, switch " +
                    std::to_string(sw) + " came " + Ms(run.switches[sw].lateMs) +
                    " after its half completed, its pump " + Ms(run.switches[sw].roomMs) + " after it");
                continue;
            }
            std::string text = WrongText(number, wrong);
            if (place.StaleKind() && sw < run.switches.size())
                text += ": the host's output of the cycle before, yet switch " + std::to_string(sw) +
                        " came " + Ms(run.switches[sw].lateMs) + " after its half completed, its pump " +
                        Ms(run.switches[sw].roomMs) + " after it, with " +
                        std::to_string(run.switches[sw].readBeforeIt) + " frames of its output read";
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
