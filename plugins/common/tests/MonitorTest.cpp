// Activation, deactivation and the clear: what each resets, and the events they add.
#include "MonitorRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrum_test
{

using namespace Vorq;

namespace
{

using ::testing::ElementsAre;

// Each test starts from this state for both checker kinds; rig is built from GetParam before the
// constructor body runs.
class MonitorTest : public ::testing::TestWithParam<CheckerKind>
{
protected:
    MonitorTest()
    {
        // Both channels lock, channel 0 errs at 100 and closes at 133; at 200 channel 0 breaks again,
        // so that it stands in an open error with a hold-off running.
        rig.Encoder(0).FlipAt(100);
        // Nothing ends the break at 200 within the 220 samples run, so the error is still open
        // afterwards.
        rig.Encoder(0).FlipAt(200);
        rig.clock.now = TimeAt(11, 0, 0, 0);
        rig.Run(220);
    }

    // ASSERT failures here only return from this helper; the calling test carries on.
    void ExpectOpenError()
    {
        const ChannelDetector& d = rig.Detector(0);
        ASSERT_EQ(MarkingError, d.state);
        ASSERT_EQ(1u, d.errorCount);
        ASSERT_EQ(200u, d.lossPosition);
    }

    MonitorRig rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Checkers, MonitorTest, ::testing::Values(CheckerKind::Stereo, CheckerKind::Mono),
                         [](const auto& info) {
                             return info.param == CheckerKind::Stereo ? "Stereo" : "Mono";
                         });

// Activation resets each channel's lock state and counts but keeps totalErrors, the loss position
// and time and the hold-off. The Start event reports position 0 whatever the host says, and the
// rate truncated: 96000.7 gives 96000.
TEST_P(MonitorTest, ActivationAddsStartAndResetsLockStateAndErrorCount)
{
    ExpectOpenError();
    const ChannelDetector before = rig.Detector(0);
    const uint32_t count = rig.monitor->Events().Count();
    rig.host.position = 987654;
    rig.host.rate = 96000.7;
    rig.clock.now = TimeAt(12, 1, 2, 3);
    rig.monitor->HandleActivate(true);

    ASSERT_EQ(count + 1, rig.monitor->Events().Count());
    const KestrumEvent& start = rig.monitor->Events().Events().back();
    EXPECT_EQ(EventStart, start.type);
    EXPECT_EQ(0u, start.position);
    EXPECT_EQ(kNoChannel, start.channel);
    EXPECT_EQ(96000u, start.rate);
    EXPECT_EQ(TimeAt(12, 1, 2, 3), start.time);
    for (int c = 0; c < rig.monitor->ChannelCount(); ++c)
    {
        const ChannelDetector& d = rig.Detector(c);
        EXPECT_EQ(MarkingNone, d.state);
        EXPECT_EQ(0u, d.errorCount);
        EXPECT_EQ(0u, d.lossCount);
        EXPECT_EQ(32, d.sync);
        EXPECT_EQ(0u, d.check);
        EXPECT_EQ(0u, d.shiftRegister);
    }
    const ChannelDetector& after = rig.Detector(0);
    EXPECT_EQ(1u, after.totalErrors);
    EXPECT_EQ(before.lossPosition, after.lossPosition);
    EXPECT_EQ(before.lossTime, after.lossTime);
    EXPECT_EQ(before.holdOff, after.holdOff);
}

TEST_P(MonitorTest, ReactivatedDetectorNeeds32SamplesAgain)
{
    rig.monitor->HandleActivate(false);
    rig.monitor->HandleActivate(true);
    // The encoder runs on, so the fresh predictor is out of step for up to 31 samples.
    MarkingEncoder twin = rig.Encoder(0);
    // A copy of the encoder lets the next 100 samples be inspected without advancing the rig's own
    // stream.
    const std::vector<int64_t> inconsistent = InconsistentFromReset(twin.Take(100));
    const int64_t last = inconsistent.empty() ? -1 : inconsistent.back();
    const uint32_t count = rig.monitor->Events().Count();
    rig.Run(100);
    // The first event added during the run must be the lock on channel 0.
    const KestrumEvent& found = rig.monitor->Events().Events()[count];
    EXPECT_EQ(EventMarkingFound, found.type);
    // Lock comes 32 samples after the last disagreeing sample, or at 32 if none disagrees, offset
    // by the 220 already run: a last of 17 gives 269, none gives 252.
    EXPECT_EQ(static_cast<uint64_t>(220 + std::max<int64_t>(last + 32, 32)), found.position);
    EXPECT_EQ(0, found.channel);
}

// Deactivation truncates the host position (123456.9 gives 123456) and leaves the detector's
// counts and sync as they were.
TEST_P(MonitorTest, DeactivationAddsStopAtTheHostPositionAndOnlyDropsTheState)
{
    ExpectOpenError();
    const ChannelDetector before = rig.Detector(0);
    rig.host.position = 123456.9;
    rig.monitor->HandleActivate(false);

    const KestrumEvent& stop = rig.monitor->Events().Events().back();
    EXPECT_EQ(EventStop, stop.type);
    EXPECT_EQ(123456u, stop.position);
    EXPECT_EQ(kNoChannel, stop.channel);
    EXPECT_EQ(44100u, stop.rate);
    const ChannelDetector& after = rig.Detector(0);
    EXPECT_EQ(MarkingNone, after.state);
    EXPECT_EQ(before.errorCount, after.errorCount);
    EXPECT_EQ(before.totalErrors, after.totalErrors);
    EXPECT_EQ(before.sync, after.sync);
    EXPECT_EQ(before.check, after.check);
    EXPECT_EQ(before.lossCount, after.lossCount);

    // A second deactivation still adds a Stop, and a negative host position reports as 0; back()
    // being 0 shows a new event, since the earlier one is at 123456.
    rig.host.position = -20;
    rig.monitor->HandleActivate(false);
    EXPECT_EQ(0u, rig.monitor->Events().Events().back().position);
}

// Running on to 320 closes the second error at 233, 33 samples after its break, as the first
// closed at 133.
TEST_P(MonitorTest, ClearDropsCountsAndStateButKeepsTheLock)
{
    rig.Run(100); // the open error closes at 233
    const ChannelDetector before = rig.Detector(0);
    ASSERT_EQ(2u, before.totalErrors);
    ASSERT_EQ(0, before.sync);
    // Clear zeroes state and counts on every channel but keeps sync, check, shift register and
    // loss details.
    rig.monitor->Clear();

    for (int c = 0; c < rig.monitor->ChannelCount(); ++c)
    {
        const ChannelDetector& d = rig.Detector(c);
        EXPECT_EQ(MarkingNone, d.state);
        EXPECT_EQ(0u, d.errorCount);
        EXPECT_EQ(0u, d.totalErrors);
        EXPECT_EQ(0u, d.lossCount);
    }
    const ChannelDetector& after = rig.Detector(0);
    EXPECT_EQ(before.sync, after.sync);
    EXPECT_EQ(before.check, after.check);
    EXPECT_EQ(before.shiftRegister, after.shiftRegister);
    EXPECT_EQ(before.lossPosition, after.lossPosition);
    EXPECT_EQ(before.lossTime, after.lossTime);
    EXPECT_EQ(before.holdOff, after.holdOff);

    // Still locked: the very next sample reports the marking again.
    const size_t seen = DescribeEvents(rig.monitor->Events(), 0).size();
    EXPECT_TRUE(rig.Run(1));
    const std::vector<std::string> channel0 = DescribeEvents(rig.monitor->Events(), 0);
    // Only channel 0's events added after the clear are compared.
    EXPECT_THAT(std::vector<std::string>(channel0.begin() + static_cast<ptrdiff_t>(seen), channel0.end()),
                ElementsAre("MarkingFound@320 ch0 len88"));
}

TEST(MonitorClearTest, StereoClearEmptiesTheListMonoKeepsIt)
{
    for (const CheckerKind kind : {CheckerKind::Stereo, CheckerKind::Mono})
    {
        // A fresh rig per kind; 100 samples are enough to add at least one event.
        MonitorRig rig(kind);
        rig.Run(100);
        const uint32_t count = rig.monitor->Events().Count();
        ASSERT_GT(count, 0u);
        rig.monitor->Clear();
        EXPECT_EQ(kind == CheckerKind::Stereo ? 0u : count, rig.monitor->Events().Count());
    }
}

TEST(MonitorConstructionTest, ChannelCountFollowsTheChecker)
{
    FakeHost host;
    FakeClock clock;
    const auto stereo = std::make_unique<KestrumMonitor>(CheckerKind::Stereo, host, clock);
    const auto mono = std::make_unique<KestrumMonitor>(CheckerKind::Mono, host, clock);
    EXPECT_EQ(2, stereo->ChannelCount());
    EXPECT_EQ(1, mono->ChannelCount());
    EXPECT_EQ(0u, stereo->Events().Count());
    // Building a monitor reads neither the clock nor the host position.
    EXPECT_EQ(0, clock.calls + host.positionCalls);
}

TEST(EventListTest, KeepsTheFirst10000AndCountsOnlyThoseInUse)
{
    auto list = std::make_unique<KestrumEventList>();
    for (uint32_t i = 0; i < KestrumEventList::kCapacity + 5; ++i)
        list->AddEvent(KestrumEvent{EventGapFound, i, {}, 1, 0, 0});
    // Adds past capacity are ignored: the last kept event is the one at position kCapacity - 1,
    // and after ClearEvents the list fills from the start again.
    ASSERT_EQ(KestrumEventList::kCapacity, list->Count());
    EXPECT_EQ(KestrumEventList::kCapacity - 1, list->Events().back().position);
    list->ClearEvents();
    EXPECT_EQ(0u, list->Count());
    list->AddEvent(KestrumEvent{EventError, 77, {}, 1, 1, 5});
    EXPECT_THAT(DescribeEvents(*list), ElementsAre("Error@77 ch1 len5"));
}

} // namespace
} // namespace kestrum_test
