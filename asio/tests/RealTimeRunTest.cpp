// Whose fault a real-time run's wrong samples are, on synthetic runs: each switch's room from the
// driver's URBs and lead, and the verdict on stale, displaced and lost samples by the run's figures.
#include "RealTimeRun.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// The callbacks of a run on the long runs' desk, each 0.3 ms after its half completed (at the pump
// ending each second URB), switch 4 another `heldMs` later.
std::vector<double> Callbacks(double heldMs)
{
    std::vector<double> callbacks;
    for (std::size_t n = 0; n < Switches; ++n)
        callbacks.push_back(100.3 + 16.0 * static_cast<double>(n + 1) + (n == HeldSwitch ? heldMs : 0));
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
    // Held 17 ms, switch 4 comes after the pump that read the first two frames of its output.
    const std::vector<SwitchTiming> held = TimeSwitches(Desk, Callbacks(17));
    EXPECT_NEAR(held[HeldSwitch].lateMs, 17.0, 1e-9);
    EXPECT_TRUE(held[HeldSwitch].PastItsPump());
    EXPECT_EQ(held[HeldSwitch].readBeforeIt, 2u);
    EXPECT_FALSE(held[HeldSwitch + 1].PastItsPump());
    EXPECT_EQ(held[HeldSwitch + 1].readBeforeIt, 0u);
    // Held past the next pump too (25 ms), it finds ten frames of its output read.
    EXPECT_EQ(TimeSwitches(Desk, Callbacks(25))[HeldSwitch].readBeforeIt, 8u * 48 + 2);
    // Halves of 256 frames on URBs of 2 ms: half 0 completes at the pump of 6 ms (capture passes 5.33)
    // and playback passes the start of half 2 (10.67 ms) at the pump of 12 ms; half 1 at 12 and 16,
    // half 2 (capture at 16.0) at 16 and 22.
    const std::vector<double> completed = {6, 12, 16, 22, 28, 32};
    const std::vector<double> rooms = {6, 4, 6, 6, 4, 6};
    std::vector<double> callbacks;
    for (const double at : completed)
        callbacks.push_back(at + 0.5);
    const std::vector<SwitchTiming> timings = TimeSwitches(ShortDesk, callbacks);
    for (std::size_t n = 0; n < timings.size(); ++n)
    {
        EXPECT_DOUBLE_EQ(timings[n].roomMs, rooms[n]) << n;
        EXPECT_NEAR(timings[n].lateMs, 0.0, 1e-9) << n;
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

// The output of switch 4 starts at frame 4 x 768 = 3072; a cycle is 1536 frames.
const BusFigures Kept{24000, 120, 900};

std::vector<AttributionCase> AttributionCases()
{
    const std::vector<LoopbackChecker::Channel::Wrong> stalePair = {
        Wrong(3072, 3072 - 1536, 3072), Wrong(3072 + 2, 3072 + 2, 3072 - 1536 + 2)};
    return {
        {"StaleAtALateSwitch", 17, stalePair, 0, Kept, 2, 0, false},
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
        "percentile, 1 buffer switch(es) came after the pump that read their output (" +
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
        "before, switch 4 came 17.5 ms after its half completed, its pump 16.0 ms after it");
}

} // namespace
