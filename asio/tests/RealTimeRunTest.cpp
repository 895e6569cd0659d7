// Whose fault a real-time run's wrong samples are, on synthetic runs: each switch's room from the
// driver's URBs and lead, and the verdict on stale, displaced and lost samples by the run's figures.
#include "RealTimeRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace asio_test;
using Vorq::AsioHost::LoopbackChecker;
using Vorq::AsioHost::PatternSample;

// The long runs' desk: halves of 16 ms, URBs of 8 ms.
const StreamGeometry Desk{768, 48000, 8};
// The desk of the run under load: halves of 5.33 ms, URBs of 2 ms.
const StreamGeometry ShortDesk{256, 48000, 2};

constexpr int64_t RoundTrip = 2738;
constexpr std::size_t Switches = 10;
constexpr std::size_t HeldSwitch = 4;

// Each callback of the synthetic runs takes 0.1 ms.
CallbackSpan At(double startMs)
{
    return {startMs, startMs + 0.1};
}

// The callbacks of a run on the long runs' desk, each 0.3 ms after its half completed (at the pump
// ending each second URB), switch 4 another `heldMs` later.
std::vector<CallbackSpan> Callbacks(double heldMs)
{
    std::vector<CallbackSpan> callbacks;
    for (std::size_t n = 0; n < Switches; ++n)
        callbacks.push_back(At(100.3 + 16.0 * static_cast<double>(n + 1) + (n == HeldSwitch ? heldMs : 0)));
    return callbacks;
}

TEST(RealTimeRunTest, ASwitchHasFromItsHalfsPumpToThePumpThatReadsTheLeadOfItsNextPlayback)
{
    // Halves of two URBs: the pump that completes a half reads the first two frames of the one after,
    // so the output of switch n is read one half later.
    for (const SwitchTiming& timing : TimeSwitches(Desk, Callbacks(0)))
    {
        EXPECT_DOUBLE_EQ(timing.roomMs, 16.0);
        EXPECT_NEAR(timing.lateMs, 0.0, 1e-9);
    }
    // Held 17 ms, switch 4 comes after the pump that read the first two frames of its output and
    // wrote nothing yet over its input.
    const std::vector<SwitchTiming> held = TimeSwitches(Desk, Callbacks(17));
    EXPECT_NEAR(held[HeldSwitch].lateMs, 17.0, 1e-9);
    EXPECT_NEAR(held[HeldSwitch].doneMs, 17.1, 1e-9);
    EXPECT_TRUE(held[HeldSwitch].PastItsPump());
    EXPECT_EQ(held[HeldSwitch].readBeforeIt, 2u);
    EXPECT_EQ(held[HeldSwitch].writtenBeforeIt, 0u);
    EXPECT_FALSE(held[HeldSwitch + 1].PastItsPump());
    EXPECT_EQ(held[HeldSwitch + 1].readBeforeIt, 0u);
    // Held past the next pump too (25 ms), it finds a URB and two frames of its output read and a URB
    // of its input written again.
    const SwitchTiming later = TimeSwitches(Desk, Callbacks(25))[HeldSwitch];
    EXPECT_EQ(later.readBeforeIt, 8u * 48 + 2);
    EXPECT_EQ(later.writtenBeforeIt, 8u * 48);
    // Halves of 256 frames on URBs of 2 ms: half 0 completes at the pump of 6 ms (capture passes 5.33)
    // and playback passes the start of half 2 (10.67 ms) at the pump of 12 ms; half 1 at 12 and 16,
    // half 2 (capture at 16.0) at 16 and 22.
    const std::vector<double> completed = {6, 12, 16, 22, 28, 32};
    const std::vector<double> rooms = {6, 4, 6, 6, 4, 6};
    std::vector<CallbackSpan> callbacks;
    for (const double at : completed)
        callbacks.push_back(At(at + 0.5));
    const std::vector<SwitchTiming> timings = TimeSwitches(ShortDesk, callbacks);
    for (std::size_t n = 0; n < timings.size(); ++n)
    {
        EXPECT_DOUBLE_EQ(timings[n].roomMs, rooms[n]) << n;
        EXPECT_NEAR(timings[n].lateMs, 0.0, 1e-9) << n;
    }
}

TEST(RealTimeRunTest, ACallbackThatBeginsBeforeItsPumpAndEndsAfterItIsPastIt)
{
    // The host writes its output and reads its input while the callback runs: what the pump read
    // before the callback ended may be the cycle before.
    std::vector<CallbackSpan> callbacks = Callbacks(0);
    callbacks[HeldSwitch] = {callbacks[HeldSwitch].startMs + 15.9, callbacks[HeldSwitch].startMs + 16.1};
    const SwitchTiming spanning = TimeSwitches(Desk, callbacks)[HeldSwitch];
    EXPECT_LT(spanning.lateMs, spanning.roomMs);
    EXPECT_TRUE(spanning.PastItsPump());
    EXPECT_EQ(spanning.readBeforeIt, 2u);
    EXPECT_EQ(spanning.writtenBeforeIt, 0u);
}

// At 44.1 kHz a half is 17.4 ms, so where the capture clock stands within a URB decides which pump
// completes each half. Here the capture clock runs 64 frames ahead of the URBs (real runs fit about 62).
const StreamGeometry Desk44{768, 44100, 8};
constexpr double Phase44 = 8 - 64 * 1000.0 / 44100;
constexpr std::size_t Switches44 = 300;

double Completed44(std::size_t n)
{
    return std::ceil((static_cast<double>(n + 1) * Desk44.HalfMs() + Phase44) / 8) * 8;
}

TEST(RealTimeRunTest, AtHalvesOfNoWholeUrbsTheCaptureClocksPhaseComesFromThePunctualSwitches)
{
    std::vector<CallbackSpan> callbacks;
    for (std::size_t n = 0; n < Switches44; ++n)
        callbacks.push_back(At(100.3 + Completed44(n)));
    const std::vector<SwitchTiming> timings = TimeSwitches(Desk44, callbacks);
    // Every switch on time (with the clock's phase taken as 0, four in five would be a URB late), and
    // each half's pump 16 or 24 ms after it.
    for (std::size_t n = 0; n < timings.size(); ++n)
        ASSERT_NEAR(timings[n].lateMs, 0.0, 1e-6) << n;
    const std::vector<double> rooms = {24, 16, 16, 16, 16, 24, 16, 16, 16, 16, 16, 24};
    for (std::size_t n = 0; n < rooms.size(); ++n)
        EXPECT_DOUBLE_EQ(timings[n].roomMs, rooms[n]) << n;

    // Switch 10 ends 1 ms after its pump (16 ms), which had read 22.8 frames of its output and written
    // 20.8 of the next capture over its input; switch 11 as long after its pump (24 ms), which had
    // read 313.2 and written 311.2. The counts bound the whole frames from above, by no more than the
    // phase's uncertainty at 300 switches (2.4 frames).
    callbacks[10] = {callbacks[10].startMs + 16.9, callbacks[10].startMs + 17.0};
    callbacks[11] = {callbacks[11].startMs + 24.9, callbacks[11].startMs + 25.0};
    const std::vector<SwitchTiming> held = TimeSwitches(Desk44, callbacks);
    const std::vector<std::pair<uint64_t, uint64_t>> counts = {{23, 21}, {314, 312}};
    for (std::size_t n = 10; n <= 11; ++n)
    {
        EXPECT_TRUE(held[n].PastItsPump()) << n;
        EXPECT_GE(held[n].readBeforeIt, counts[n - 10].first) << n;
        EXPECT_LE(held[n].readBeforeIt, counts[n - 10].first + 2) << n;
        EXPECT_EQ(held[n].readBeforeIt - held[n].writtenBeforeIt, 2u) << n;
    }
}

// A wrong sample as the checker keeps it: heard where output frame `due` should have been, carrying
// output frame `heard` (0: silence is counted apart, a value of none of the pattern otherwise).
LoopbackChecker::Channel::Wrong Wrong(uint64_t due, uint64_t heard, uint64_t expected)
{
    return {due + RoundTrip, static_cast<uint16_t>(expected), PatternSample(0, heard)};
}

struct AttributionCase
{
    std::string name;
    double heldMs;
    std::vector<LoopbackChecker::Channel::Wrong> wrong;
    uint64_t silent;
    BusFigures bus;
    std::size_t accepted;
    std::size_t unexplained;
    bool machineTooBusy;
};

// The output of switch 4 starts at frame 4 x 768 = 3072, heard in host frame 3072 + 2738; its input
// starts at host frame 3072, where output frame 334 is due. A cycle is 1536 frames.
const BusFigures Kept{24000, 120, 900};
constexpr uint64_t InputDue = 3072 - RoundTrip;

std::vector<AttributionCase> AttributionCases()
{
    const std::vector<LoopbackChecker::Channel::Wrong> stalePair = {
        Wrong(3072, 3072 - 1536, 3072), Wrong(3072 + 2, 3072 + 2, 3072 - 1536 + 2)};
    // The first 55 frames of switch 4's input a cycle late, then the stream back.
    const std::vector<LoopbackChecker::Channel::Wrong> cycleAfterPair = {
        Wrong(InputDue, InputDue + 1536, InputDue),
        Wrong(InputDue + 55, InputDue + 55, InputDue + 1536 + 55)};
    return {
        {"StaleAtALateSwitch", 17, stalePair, 0, Kept, 2, 0, false},
        {"StaleReturningPastWhatTheDriverHadRead",
         17,
         {Wrong(3072, 3072 - 1536, 3072), Wrong(3072 + 3, 3072 + 3, 3072 - 1536 + 3)},
         0,
         Kept,
         1,
         1,
         true},
        {"CaptureOfTheCycleAfterAtASwitchPastTheNextPump", 25, cycleAfterPair, 0, Kept, 2, 0, false},
        {"CaptureOfTheCycleAfterAtAnOnTimeSwitch", 3, cycleAfterPair, 0, Kept, 0, 2, false},
        {"CaptureOfTheCycleAfterBeforeTheDriverWroteAny",
         17,
         {Wrong(InputDue, InputDue + 1536, InputDue)},
         0,
         Kept,
         0,
         1,
         true},
        {"BothSidesOfOneSwitchRacingItsPump",
         25,
         {cycleAfterPair[0], cycleAfterPair[1], Wrong(3072, 3072 - 1536, 3072),
          Wrong(3072 + 57, 3072 + 57, 3072 - 1536 + 57)},
         0,
         Kept,
         4,
         0,
         false},
        {"StaleAtAnOnTimeSwitch", 3, stalePair, 0, Kept, 0, 2, false},
        {"StaleBeyondWhatTheDriverHadRead",
         17,
         {Wrong(3072 + 2, 3072 + 2 - 1536, 3072 + 2)},
         0,
         Kept,
         0,
         1,
         true},
        {"DisplacedNotStale", 0, {Wrong(3072, 3072 + 1000, 3072)}, 0, Kept, 0, 1, false},
        {"LossOnTime", 0, {}, 96, Kept, 0, 1, false},
        {"LossWithTheBusClockLate", 0, {}, 96, {24000, 1500, 9000}, 0, 1, true},
        {"LossWithTheBusClockHeldPastTheSchedule", 0, {}, 96, {24000, 300, 16010}, 0, 1, true},
        {"LossWithADpcHeldPastTheSchedule", 0, {}, 96, {24000, 300, 900, 5000, 16010}, 0, 1, true},
        {"LossWithDpcsHeldWithinTheSchedule", 0, {}, 96, {24000, 300, 900, 5000, 15990}, 0, 1, false},
        {"LossWithASwitchPastItsPump", 17, {}, 96, Kept, 0, 1, true},
        {"NothingWrongOnALateRun", 17, {}, 0, {24000, 1500, 30000}, 0, 0, false},
    };
}

class AttributionTest : public testing::TestWithParam<AttributionCase>
{
};

TEST_P(AttributionTest, Verdict)
{
    const AttributionCase& param = GetParam();
    const RunFigures run{Desk, TimeSwitches(Desk, Callbacks(param.heldMs)), param.bus};
    LoopbackChecker::Channel heard;
    heard.locked = true;
    heard.roundTrips[RoundTrip] = 100000;
    heard.firstWrong = param.wrong;
    heard.silent = param.silent;
    heard.errors = param.wrong.size() + param.silent;
    const Attribution attribution = Attribute(run, {heard});
    EXPECT_EQ(attribution.staleAtLateSwitches.size(), param.accepted);
    EXPECT_EQ(attribution.unexplained.size(), param.unexplained);
    EXPECT_EQ(attribution.machineTooBusy.has_value(), param.machineTooBusy);
}

INSTANTIATE_TEST_SUITE_P(Runs, AttributionTest, testing::ValuesIn(AttributionCases()),
                         [](const testing::TestParamInfo<AttributionCase>& info) { return info.param.name; });

// The callbacks of a run in which the kernel driver skipped a cycle before switch 5: from there on
// every switch comes a cycle (32 ms) later than the run's start would have it.
std::vector<CallbackSpan> SkippedBefore5()
{
    std::vector<CallbackSpan> callbacks;
    for (std::size_t n = 0; n < 12; ++n)
        callbacks.push_back(At(100.3 + 16.0 * static_cast<double>(n + 1) + (n >= 5 ? 32 : 0)));
    return callbacks;
}

TEST(RealTimeRunTest, ASkippedCycleIsNamedAndTheSwitchesAfterItAreTimedInTheCycleTheyCameIn)
{
    const RunFigures run{Desk, TimeSwitches(Desk, SkippedBefore5()), Kept};
    for (std::size_t n = 0; n < run.switches.size(); ++n)
    {
        const SwitchTiming& timing = run.switches[n];
        EXPECT_EQ(timing.cyclesSkippedBefore, n == 5 ? 1u : 0u) << n;
        // The two switches after the skip missed their cycle: the driver had played their outputs'
        // halves and written their inputs' again; every later one is on time.
        const bool missed = n == 5 || n == 6;
        EXPECT_NEAR(timing.lateMs, missed ? 32.0 : 0.0, 1e-9) << n;
        EXPECT_EQ(timing.PastItsPump(), missed) << n;
        EXPECT_EQ(timing.writtenBeforeIt, missed ? 768u : 0u) << n;
    }
    EXPECT_EQ(MissedHalves(run),
              "the kernel driver skipped 1 cycle(s) of the host's halves, the first before switch 5 (a half "
              "re-armed after the driver has passed it completes a cycle later)");
    EXPECT_EQ(MachineCouldNotHost(run),
              "the machine could not host this real-time run: " + *MissedHalves(run) +
                  ", 2 buffer switch(es) ended after the pump that read their output (" + DescribeRun(run) +
                  ")");

    // One switch a cycle late with the next on time again is no skip: the driver completed its halves.
    std::vector<CallbackSpan> lone = Callbacks(0);
    lone[HeldSwitch] = At(lone[HeldSwitch].startMs + 33);
    const RunFigures late{Desk, TimeSwitches(Desk, lone), Kept};
    EXPECT_EQ(late.switches[HeldSwitch].cyclesSkippedBefore, 0u);
    EXPECT_NEAR(late.switches[HeldSwitch].lateMs, 33.0, 1e-9);
    EXPECT_EQ(MissedHalves(late), std::nullopt);
}

// What the inputs hear around a skipped cycle: the capture of the cycle after, over the first switch's
// input and on into the next one's, is the missed cycle's; the same at a switch after those is not.
TEST(RealTimeRunTest, SamplesOfTheMissedCycleAreAcceptedAndNoneAfterIt)
{
    const RunFigures run{Desk, TimeSwitches(Desk, SkippedBefore5()), Kept};
    const uint64_t input5 = 5 * 768 - RoundTrip;
    const uint64_t input6 = 6 * 768 - RoundTrip;
    const uint64_t input9 = 9 * 768 - RoundTrip;
    const struct
    {
        const char* what;
        std::vector<LoopbackChecker::Channel::Wrong> wrong;
        std::size_t accepted;
    } cases[] = {
        {"from the middle of switch 5's input into switch 6's",
         {Wrong(input5 + 448, input5 + 448 + 1536, input5 + 448),
          Wrong(input6 + 446, input6 + 446, input6 + 446 + 1536)},
         2},
        {"at switch 9",
         {Wrong(input9, input9 + 1536, input9), Wrong(input9 + 55, input9 + 55, input9 + 1536 + 55)},
         0},
        {"the output of the cycle before at switch 9",
         {Wrong(9 * 768, 9 * 768 - 1536, 9 * 768), Wrong(9 * 768 + 2, 9 * 768 + 2, 9 * 768 - 1536 + 2)},
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoopbackChecker::Channel heard;
        heard.locked = true;
        heard.roundTrips[RoundTrip] = 100000;
        heard.firstWrong = c.wrong;
        heard.errors = c.wrong.size();
        const Attribution attribution = Attribute(run, {heard});
        EXPECT_EQ(attribution.staleAtLateSwitches.size(), c.accepted);
        EXPECT_EQ(attribution.unexplained.size(), c.wrong.size() - c.accepted);
    }
}

TEST(RealTimeRunTest, TheFiguresSayWhatTheMachineDidAndWhereAStaleSampleCameFrom)
{
    const RunFigures run{Desk, TimeSwitches(Desk, Callbacks(17.5)), {24000, 1500, 9000}};
    EXPECT_EQ(DescribeRun(run),
              "bus clock late by at most 1500 us in 99 of 100 microframes (worst 9000 us, 24000 "
              "microframes); buffer switches up to 17.5 ms after their halves completed (switch 4, "
              "whose pump came 16.0 ms after its half)");
    EXPECT_EQ(
        MachineCouldNotHost(run),
        "the machine could not host this real-time run: the bus clock ran later than 1000 us at the 99th "
        "percentile, 1 buffer switch(es) ended after the pump that read their output (" +
            DescribeRun(run) + ")");
    const RunFigures held{Desk, TimeSwitches(Desk, Callbacks(5)), {24000, 120, 900, 5000, 24500}};
    EXPECT_EQ(DescribeRun(held),
              "bus clock late by at most 120 us in 99 of 100 microframes (worst 900 us, 24000 microframes); "
              "the driver's DPCs held by the machine up to 24.5 ms (5000 DPCs); buffer switches up to 5.0 ms "
              "after their halves completed (switch 4, whose pump came 16.0 ms after its half)");
    EXPECT_EQ(MachineCouldNotHost(held),
              "the machine could not host this real-time run: the machine held a DPC of the driver longer "
              "than the 16.0 ms the driver's URB schedule absorbs (" +
                  DescribeRun(held) + ")");
    LoopbackChecker::Channel heard;
    heard.roundTrips[RoundTrip] = 1;
    heard.firstWrong = {Wrong(3072, 3072 - 1536, 3072)};
    heard.errors = 1;
    const Attribution attribution = Attribute({Desk, run.switches, Kept}, {heard});
    ASSERT_EQ(attribution.staleAtLateSwitches.size(), 1u);
    EXPECT_EQ(
        attribution.staleAtLateSwitches[0],
        "input 0, frame 5810: counter 3072 due, counter 1536 of output 0: the host's output of the cycle "
        "before, switch 4 came 17.5 ms and ended 17.6 ms after its half completed, its pump 16.0 ms after "
        "it, with 2 frames of its output read");
}

} // namespace
