// The marking detector's state machine, driven by the marking encoder so that every transition
// happens at a known sample. Scenarios run on channel 0 of both checkers.
#include "MonitorRig.h"

#include "kestrum/SampleConversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrum_test
{

using namespace Vorq;

namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Noise with the marking dropped from sample 0 over half the int64_t range, so it never locks.
MarkingEncoder Unmarked(uint32_t seed)
{
    MarkingEncoder encoder(NoiseAudio(seed));
    encoder.DropMarking(0, std::numeric_limits<int64_t>::max() / 2);
    return encoder;
}

// Channel 0 carries the marking; the stereo checker's channel 1 never does, so that only channel 0's
// changes reach CheckBlock's result.
class DetectorTest : public ::testing::TestWithParam<CheckerKind>
{
protected:
    MonitorRig rig{GetParam(), {MarkingEncoder(NoiseAudio(1)), Unmarked(2)}};
    const KestrumEventList& Events() { return rig.monitor->Events(); }
    // Descriptions of channel 0's events only.
    std::vector<std::string> Channel0() { return DescribeEvents(Events(), 0); }
};

INSTANTIATE_TEST_SUITE_P(Checkers, DetectorTest, ::testing::Values(CheckerKind::Stereo, CheckerKind::Mono),
                         [](const auto& info) {
                             return info.param == CheckerKind::Stereo ? "Stereo" : "Mono";
                         });

TEST_P(DetectorTest, StartsUnlockedWithNothingRecorded)
{
    const ChannelDetector& d = rig.Detector(0);
    // A fresh detector needs a full 32 consistent samples before it locks.
    EXPECT_EQ(32, d.sync);
    EXPECT_EQ(MarkingNone, d.state);
    EXPECT_EQ(0u, d.check);
    EXPECT_EQ(0u, d.shiftRegister);
    EXPECT_EQ(0u, d.errorCount + d.totalErrors + d.lossCount);
    EXPECT_EQ(0u, d.lossPosition);
    EXPECT_EQ(SystemTime{}, d.lossTime);
    EXPECT_EQ(0, d.holdOff);
    EXPECT_EQ(0u, Events().Count());
}

TEST_P(DetectorTest, LocksOnTheSampleAfter32ConsistentOnes)
{
    // The host position 1000 shifts every sample index, so the lock at index 32 is reported at
    // 1032.
    rig.position = 1000;
    // Samples 0 to 31 bring sync to 0, but nothing changes until the next sample, so the result is
    // false.
    EXPECT_FALSE(rig.Run(32));
    EXPECT_EQ(0, rig.Detector(0).sync);
    EXPECT_EQ(MarkingNone, rig.Detector(0).state);
    EXPECT_THAT(Channel0(), IsEmpty());

    rig.clock.now = TimeAt(10, 0, 1, 5);
    EXPECT_TRUE(rig.Run(1));
    // The length runs from the loss position, still 0, to the lock, less the 32 samples it needed.
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@1032 ch0 len1000"));
    const KestrumEvent& found = Events().Events()[0];
    EXPECT_EQ(TimeAt(10, 0, 1, 5), found.time);
    EXPECT_EQ(44100u, found.rate);
    EXPECT_EQ(MarkingOk, rig.Detector(0).state);
    EXPECT_EQ(0u, rig.Detector(0).lossCount);

    // A held lock adds no events and reports no change.
    EXPECT_FALSE(rig.Run(5000));
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@1032 ch0 len1000"));
}

TEST_P(DetectorTest, FlippedBitStartsAnErrorThatTheNextLockCloses)
{
    rig.Encoder(0).FlipAt(100);
    rig.clock.now = TimeAt(10, 0, 0, 0);
    // True because these 100 samples already include the lock at 32.
    EXPECT_TRUE(rig.Run(100));
    rig.clock.now = TimeAt(10, 0, 2, 0);
    EXPECT_TRUE(rig.Run(1));
    EXPECT_EQ(MarkingError, rig.Detector(0).state);
    // The break sets the hold-off to the whole rate, restarts sync at 32 and takes the loss time
    // from the clock at the break.
    EXPECT_EQ(44100, rig.Detector(0).holdOff);
    EXPECT_EQ(32, rig.Detector(0).sync);
    EXPECT_EQ(100u, rig.Detector(0).lossPosition);
    EXPECT_EQ(TimeAt(10, 0, 2, 0), rig.Detector(0).lossTime);

    // 32 consistent samples relock (101 to 132); sample 133 closes the error.
    rig.clock.now = TimeAt(10, 0, 3, 0);
    EXPECT_FALSE(rig.Run(32));
    EXPECT_EQ(MarkingError, rig.Detector(0).state);
    EXPECT_TRUE(rig.Run(1));
    // The error's length is 133 - 100 - 32 = 1.
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0",
                                        "Error@100 ch0 len1", "MarkingFound@133 ch0 len0"));
    const auto events = Events().Events();
    const size_t error = events.size() - 2;
    // The error keeps the time of the break, while the closing find takes the clock's time at the
    // close.
    EXPECT_EQ(TimeAt(10, 0, 2, 0), events[error].time);
    EXPECT_EQ(TimeAt(10, 0, 3, 0), events[error + 1].time);
    EXPECT_EQ(MarkingOkAfterErrors, rig.Detector(0).state);
    EXPECT_EQ(1u, rig.Detector(0).errorCount);
    EXPECT_EQ(1u, rig.Detector(0).totalErrors);
}

TEST_P(DetectorTest, HoldOffRunsOneSecondFromTheErrorAndReportsItsEnd)
{
    rig.Encoder(0).FlipAt(100);
    rig.Run(200);
    // The hold-off was set at sample 100 and counted down on samples 101 to 199: 99 steps.
    EXPECT_EQ(44100 - 99, rig.Detector(0).holdOff);
    // The hold-off reaches 0 at sample 100 + 44100; only that block asks for an update.
    EXPECT_EQ(0, rig.RunBlocks(44200 - 200, 512));
    EXPECT_EQ(1, rig.Detector(0).holdOff);
    EXPECT_TRUE(rig.Run(1));
    EXPECT_EQ(0, rig.Detector(0).holdOff);
    // Once at 0 it stays there, and nothing more is reported.
    EXPECT_EQ(0, rig.RunBlocks(10000, 512));
    EXPECT_EQ(0, rig.Detector(0).holdOff);
}

TEST_P(DetectorTest, TwoErrorsWithinOneLockAreCountedApart)
{
    // Each flip falls after the previous error has closed, so each makes its own start, error and
    // find.
    rig.Encoder(0).FlipAt(100);
    rig.Encoder(0).FlipAt(300);
    rig.Run(400);
    EXPECT_THAT(Channel0(),
                ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0", "Error@100 ch0 len1",
                            "MarkingFound@133 ch0 len0", "ErrorStart@300 ch0 len0", "Error@300 ch0 len1",
                            "MarkingFound@333 ch0 len0"));
    EXPECT_EQ(2u, rig.Detector(0).errorCount);
    EXPECT_EQ(2u, rig.Detector(0).totalErrors);
}

TEST_P(DetectorTest, BreakOnTheClosingSampleKeepsTheFirstStart)
{
    // Relocked after 132; the break at 133 comes before the error is closed.
    rig.Encoder(0).FlipAt(100);
    rig.Encoder(0).FlipAt(133);
    rig.clock.now = TimeAt(9, 0, 0, 0);
    rig.Run(101);
    rig.clock.now = TimeAt(9, 30, 0, 0);
    rig.Run(33);
    // The second break came while the state was still MarkingError, so the hold-off restarted at
    // the full rate while the loss position and time kept their first values.
    EXPECT_EQ(MarkingError, rig.Detector(0).state);
    EXPECT_EQ(44100, rig.Detector(0).holdOff);
    EXPECT_EQ(100u, rig.Detector(0).lossPosition);
    EXPECT_EQ(TimeAt(9, 0, 0, 0), rig.Detector(0).lossTime);
    // 134 to 165 relock, 166 closes: 166 - 100 - 32.
    rig.Run(100);
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0",
                                        "Error@100 ch0 len34", "MarkingFound@166 ch0 len0"));
    // The error carries the first break's time, not the clock's time at the second break.
    EXPECT_EQ(TimeAt(9, 0, 0, 0), Events().Events()[Events().Count() - 2].time);
    EXPECT_EQ(1u, rig.Detector(0).errorCount);
}

TEST_P(DetectorTest, LongDropInsideTheSecondIsOneErrorWithItsLength)
{
    // At a rate of 1000, a drop over 100 to 499 stays within one rate of samples. The find at 531
    // is 32 samples after the last inconsistent sample, 499, and the length is 531 - 100 - 32 =
    // 399.
    rig.host.rate = 1000;
    rig.Encoder(0).DropMarking(100, 400);
    rig.Run(600);
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0",
                                        "Error@100 ch0 len399", "MarkingFound@531 ch0 len0"));
    EXPECT_EQ(1u, rig.Detector(0).errorCount);
}

TEST_P(DetectorTest, MarkingMissingForASecondIsAGapAndItsReturnAFind)
{
    rig.host.rate = 1000;
    rig.Encoder(0).DropMarking(100, 1900);
    rig.clock.now = TimeAt(8, 0, 0, 0);
    rig.Run(1101);
    EXPECT_EQ(MarkingError, rig.Detector(0).state);
    rig.clock.now = TimeAt(8, 0, 1, 0);
    // Sample 1101 is the 1001st without lock since the last consistent locked sample (99).
    EXPECT_TRUE(rig.Run(1));
    EXPECT_EQ(MarkingNone, rig.Detector(0).state);
    EXPECT_THAT(Channel0(),
                ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0", "GapFound@100 ch0 len0"));
    // The gap carries the time of the break at 100, not the clock's time when it fires.
    EXPECT_EQ(TimeAt(8, 0, 0, 0), Events().Events()[Events().Count() - 1].time);
    EXPECT_EQ(0u, rig.Detector(0).errorCount);

    // The marking returns at 2000: 2000 to 2030 relock after the last inconsistent sample.
    EXPECT_FALSE(rig.Run(2031 - 1102));
    EXPECT_TRUE(rig.Run(1));
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0",
                                        "GapFound@100 ch0 len0", "MarkingFound@2031 ch0 len1899"));
    EXPECT_EQ(MarkingOk, rig.Detector(0).state);
    EXPECT_EQ(0u, rig.Detector(0).errorCount);
    // A gap is not an error, so both error counts stay 0.
    EXPECT_EQ(0u, rig.Detector(0).totalErrors);
}

TEST_P(DetectorTest, LockBrokenOnItsFirstSampleIsNoLockAtAll)
{
    // Sample 32 would be the locking sample; breaking there in MarkingNone only resets sync.
    rig.Encoder(0).FlipAt(32);
    EXPECT_FALSE(rig.Run(33));
    EXPECT_EQ(MarkingNone, rig.Detector(0).state);
    EXPECT_EQ(32, rig.Detector(0).sync);
    EXPECT_EQ(0, rig.Detector(0).holdOff);
    EXPECT_THAT(Channel0(), IsEmpty());
    EXPECT_FALSE(rig.Run(32));
    EXPECT_TRUE(rig.Run(1));
    // Samples 33 to 64 relock and 65 locks; the length is 65 - 0 - 32 = 33.
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@65 ch0 len33"));
}

TEST_P(DetectorTest, LockBrokenOnItsFirstSampleAfterAGapReportsNoSecondGap)
{
    rig.host.rate = 1000;
    rig.Encoder(0).DropMarking(100, 1900);
    // The flip breaks the would-be lock at 2031 while the state is MarkingNone, so no start or gap
    // is recorded. The lock comes at 2064, with length 2064 - 100 - 32 = 1932 from the unchanged
    // loss position.
    rig.Encoder(0).FlipAt(2031);
    rig.Run(2200);
    // Only a lock that held for one sample ends the gap; the old loss is reported once.
    EXPECT_THAT(Channel0(), ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0",
                                        "GapFound@100 ch0 len0", "MarkingFound@2064 ch0 len1932"));
    EXPECT_EQ(MarkingOk, rig.Detector(0).state);
}

TEST_P(DetectorTest, DetectorStartingMidStreamLocksOnceItsPredictorHasCaughtUp)
{
    rig.Encoder(0).Skip(5000);
    // A copy of the encoder yields the same 200 samples the rig will play, so the expected lock
    // can be worked out beforehand.
    MarkingEncoder twin = rig.Encoder(0);
    const std::vector<int64_t> inconsistent = InconsistentFromReset(twin.Take(200));
    const int64_t lastInconsistent = inconsistent.empty() ? -1 : inconsistent.back();
    ASSERT_LT(lastInconsistent, 31) << "the predictor catches up within 31 samples";
    ASSERT_GE(lastInconsistent, 1) << "this seed starts out of step";

    rig.Run(200);
    // The lock comes 32 samples after the last inconsistent one, and the length is that position
    // less 32, from loss position 0.
    const int64_t lock = lastInconsistent + 32;
    EXPECT_THAT(Channel0(),
                ElementsAre("MarkingFound@" + std::to_string(lock) + " ch0 len" + std::to_string(lock - 32)));
}

TEST_P(DetectorTest, MarkedSilenceAndMarkedFullScaleLock)
{
    // 0x000000 and 0xFFFFFE are the audio values whose 23 bits are all 0 or all 1, the cases that
    // set the flag bit in the check.
    for (const uint32_t audio : {0x000000u, 0xFFFFFEu, 0x7FFFFEu, 0x800000u})
    {
        MonitorRig silent(GetParam(),
                          {MarkingEncoder(ConstantAudio(audio)), MarkingEncoder(ConstantAudio(audio))});
        silent.Run(1000);
        EXPECT_THAT(DescribeEvents(silent.monitor->Events(), 0), ElementsAre("MarkingFound@32 ch0 len0"))
            << std::hex << audio;
    }
}

TEST_P(DetectorTest, AudioWithoutTheMarkingNeverLocks)
{
    // Noise in every bit, and a sine in 16 bits, ten seconds each.
    std::vector<double> noise(441000);
    const AudioSource source = NoiseAudio(77);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = ToSample(source(static_cast<int64_t>(i)));
    std::vector<double> sine(441000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::round(std::sin(static_cast<double>(i) * 0.0627) * 30000.0) / 32768.0;
    for (const auto* signal : {&noise, &sine})
    {
        MonitorRig plain(GetParam());
        // Fed in blocks of 441 samples, each sent to every channel the checker has.
        for (size_t at = 0; at < signal->size(); at += 441)
        {
            const std::vector<double> block(signal->begin() + static_cast<ptrdiff_t>(at),
                                            signal->begin() + static_cast<ptrdiff_t>(at + 441));
            EXPECT_FALSE(plain.RunSamples(
                std::vector<std::vector<double>>(static_cast<size_t>(plain.monitor->ChannelCount()), block)));
        }
        EXPECT_EQ(0u, plain.monitor->Events().Count());
        EXPECT_EQ(MarkingNone, plain.Detector(0).state);
        EXPECT_NE(0, plain.Detector(0).sync);
    }
}

TEST_P(DetectorTest, EmptyOrNegativeBlockChangesNothing)
{
    rig.Run(40);
    const ChannelDetector before = rig.Detector(0);
    const uint32_t count = Events().Count();
    const int positionCalls = rig.host.positionCalls;
    // Includes the most negative int32_t; the outputs must keep their 7.0, because nothing is
    // copied.
    for (const int32_t frames : {0, -1, std::numeric_limits<int32_t>::min()})
    {
        double in[2][1] = {{0.25}, {0.25}};
        double out[2][1] = {{7.0}, {7.0}};
        const double* inputs[2] = {in[0], in[1]};
        double* outputs[2] = {out[0], out[1]};
        EXPECT_FALSE(rig.monitor->CheckBlock(inputs, outputs, frames));
        EXPECT_EQ(7.0, out[0][0]);
        EXPECT_EQ(7.0, out[1][0]);
    }
    const ChannelDetector& after = rig.Detector(0);
    EXPECT_EQ(before.check, after.check);
    EXPECT_EQ(before.shiftRegister, after.shiftRegister);
    EXPECT_EQ(before.sync, after.sync);
    EXPECT_EQ(before.lossCount, after.lossCount);
    EXPECT_EQ(count, Events().Count());
    EXPECT_EQ(positionCalls, rig.host.positionCalls);
}

TEST_P(DetectorTest, ProcessesInPlaceAndPassesEveryValueThrough)
{
    const std::vector<double> odd = {0.0,
                                     -0.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e300,
                                     -1e-300,
                                     0.999};
    std::vector<std::vector<double>> buffers(2, odd);
    double* channels[2] = {buffers[0].data(), buffers[1].data()};
    // The same buffers serve as input and output, so the pass-through must leave every bit in
    // place.
    rig.monitor->CheckBlock(channels, channels, static_cast<int32_t>(odd.size()));
    EXPECT_EQ(0, std::memcmp(odd.data(), buffers[0].data(), odd.size() * sizeof(double)));
}

TEST_P(DetectorTest, SamplesBeyondTheRangeCountByTheirLowBits)
{
    // NaN and infinities count as silence; a sample far beyond full scale by its low 24 bits.
    MonitorRig zeros(GetParam());
    MonitorRig odd(GetParam());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> plain = {0.0, 0.0, 0.0, ToSample(0x123456), ToSample(0xFEDCBA)};
    const std::vector<double> beyond = {nan, inf, -inf, ToSample(0x123456) + 4096.0,
                                        ToSample(0xFEDCBA) - 1024.0};
    for (int i = 0; i < 50; ++i)
    {
        zeros.RunSamples({plain, plain});
        odd.RunSamples({beyond, beyond});
    }
    // The two rigs must end in the same detector state, so their samples must yield the same 24
    // bits.
    EXPECT_EQ(zeros.Detector(0).check, odd.Detector(0).check);
    EXPECT_EQ(zeros.Detector(0).shiftRegister, odd.Detector(0).shiftRegister);
    EXPECT_EQ(zeros.Detector(0).sync, odd.Detector(0).sync);
}

TEST_P(DetectorTest, HostPositionIsMadeWhole)
{
    struct Case
    {
        double position;
        uint64_t expected;
    };
    // -500 and NaN become 0, 1000.75 truncates to 1000, and 1e30 clamps to
    // kMaxWholeSamplePosition.
    const Case cases[] = {{-500.0, 0},
                          {1000.75, 1000},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {1e30, kMaxWholeSamplePosition}};
    for (const Case& c : cases)
    {
        MonitorRig shifted(GetParam());
        MarkingEncoder encoder;
        const std::vector<double> samples = encoder.Take(40);
        const std::vector<double> right = MarkingEncoder(NoiseAudio(2)).Take(40);
        shifted.host.position = c.position;
        std::vector<double> out0(40), out1(40);
        const double* in[2] = {samples.data(), right.data()};
        double* out[2] = {out0.data(), out1.data()};
        shifted.monitor->CheckBlock(in, out, 40);
        ASSERT_GE(shifted.monitor->Events().Count(), 1u);
        // The first event is the lock at index 32, so its position is the whole host position plus
        // 32.
        EXPECT_EQ(c.expected + 32, shifted.monitor->Events().Events()[0].position) << c.position;
        EXPECT_EQ(1, shifted.host.positionCalls) << "fetched once per block, when needed";
    }
}

TEST_P(DetectorTest, RateOfZeroTurnsEveryErrorIntoAGapAtOnce)
{
    // Each of these rates gives a whole rate of 0, so the break sets no hold-off and the very next
    // unlocked sample is already a gap.
    for (const double rate : {0.0, 0.5, -48000.0, std::numeric_limits<double>::quiet_NaN()})
    {
        MonitorRig slow(GetParam());
        slow.host.rate = rate;
        slow.Encoder(0).FlipAt(100);
        slow.Run(101);
        EXPECT_EQ(0, slow.Detector(0).holdOff);
        slow.Run(1);
        EXPECT_THAT(
            DescribeEvents(slow.monitor->Events(), 0),
            ElementsAre("MarkingFound@32 ch0 len0", "ErrorStart@100 ch0 len0", "GapFound@100 ch0 len0"))
            << rate;
        // Events carry the whole rate, here 0.
        EXPECT_EQ(0u, slow.monitor->Events().Events()[0].rate);
        slow.Run(100);
        // The gap returned the state to MarkingNone, so the relock is a plain MarkingOk, not
        // MarkingOkAfterErrors.
        EXPECT_EQ(MarkingOk, slow.Detector(0).state);
    }
}

TEST_P(DetectorTest, FullListDropsEventsButCountsAndStatesGoOn)
{
    rig.Encoder(0).FlipAt(100);
    rig.Encoder(0).FlipAt(200);
    rig.Run(101);
    // Fill the list so that one slot is left for the closing pair.
    KestrumEventList& events = rig.monitor->Events();
    // Stop events fill the list up to one slot short of capacity. Of the closing error and its
    // find, only the error then fits.
    while (events.Count() < KestrumEventList::kCapacity - 1)
        events.AddEvent(KestrumEvent{EventStop, 0, {}, 0, kNoChannel, 0});
    rig.Run(33);
    ASSERT_EQ(KestrumEventList::kCapacity, events.Count());
    EXPECT_EQ(EventError, events.Events().back().type) << "the error is kept, its marking-found dropped";
    EXPECT_EQ(100u, events.Events().back().position);
    EXPECT_EQ(1u, rig.Detector(0).errorCount);
    EXPECT_EQ(MarkingOkAfterErrors, rig.Detector(0).state);

    // The second error's start, error and find are all dropped, but the counts and the state still
    // move on.
    rig.Run(100);
    EXPECT_EQ(KestrumEventList::kCapacity, events.Count());
    EXPECT_EQ(EventError, events.Events().back().type);
    EXPECT_EQ(2u, rig.Detector(0).errorCount);
    EXPECT_EQ(2u, rig.Detector(0).totalErrors);
    EXPECT_EQ(MarkingOkAfterErrors, rig.Detector(0).state);
}

TEST(StereoDetectorTest, ChannelsAreCheckedApartIntoOneList)
{
    MonitorRig rig(CheckerKind::Stereo);
    rig.Encoder(1).FlipAt(50);
    // Channel 0 loses its marking over 0 to 9, so it locks at 9 + 32 = 41 with length 41 - 0 - 32
    // = 9. Channel 1 locks at 32 and breaks at 50.
    rig.Encoder(0).DropMarking(0, 10);
    EXPECT_TRUE(rig.Run(60));
    // Within a block, channel 0's events come first.
    EXPECT_THAT(
        DescribeEvents(rig.monitor->Events()),
        ElementsAre("MarkingFound@41 ch0 len9", "MarkingFound@32 ch1 len0", "ErrorStart@50 ch1 len0"));
    EXPECT_EQ(MarkingOk, rig.Detector(0).state);
    EXPECT_EQ(MarkingError, rig.Detector(1).state);
    // Channel 1 relocks over 51 to 82 and closes its error at 83.
    EXPECT_FALSE(rig.Run(23));
    EXPECT_TRUE(rig.Run(1));
    EXPECT_EQ(1u, rig.Detector(1).errorCount);
    EXPECT_EQ(0u, rig.Detector(0).errorCount);
}

TEST(StereoDetectorTest, UpdateIsReportedForAChangeOnEitherChannel)
{
    MonitorRig rig(CheckerKind::Stereo);
    // Channel 1 locks at 32, within the first run. Channel 0's last inconsistent sample is 999, so
    // it locks at 1031, inside the third run.
    rig.Encoder(0).DropMarking(0, 1000);
    EXPECT_TRUE(rig.Run(40)) << "channel 1 locked";
    EXPECT_FALSE(rig.Run(900));
    EXPECT_TRUE(rig.Run(100)) << "channel 0 locked";
    EXPECT_EQ(MarkingOk, rig.Detector(0).state);
}

} // namespace
} // namespace kestrum_test
