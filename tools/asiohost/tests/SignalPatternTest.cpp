/*
 * Tests the test signal and its checker. PatternSample packs a 16-bit counter and a channel tag
 * into the top 24 bits of a 32-bit sample, and leaves the low byte clear. FillPattern writes
 * consecutive counters for one channel. LoopbackChecker is sized by Reset and takes blocks of
 * received samples per input, each with the host frame it starts at. From these it locks on to the
 * output the samples came from, measures the round trip, and counts errors, silence and glitches,
 * all read back through Report.
 */
#include <asiohost/SignalPattern.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace Vorq::AsioHost;

TEST(SignalPattern, SamplesCarryCounterAndChannelIn24LeftJustifiedBits)
{
    EXPECT_EQ(PatternSample(0, 0), 0x00000100);
    // The counter 0x1234 fills the top 16 bits, channel 3 is tagged 0x04 in bits 8–15, and the low
    // byte is 0.
    EXPECT_EQ(PatternSample(3, 0x1234), 0x12340400);
    EXPECT_EQ(PatternSample(1, 0x1FFFF), static_cast<int32_t>(0xFFFF0200u)); // the counter wraps at 16 bits
    // The tag is the channel modulo 255, plus 1: both 254 and 509 give 255.
    EXPECT_EQ(PatternSample(254, 5), PatternSample(509, 5));                 // 255 channel names
    EXPECT_TRUE(IsPatternSample(PatternSample(7, 99)));
    EXPECT_FALSE(IsPatternSample(0));
    EXPECT_FALSE(IsPatternSample(0x12340401)); // low byte must stay clear
}

std::vector<int32_t> Played(uint32_t channel, uint64_t first, std::size_t count)
{
    std::vector<int32_t> samples(count);
    FillPattern(channel, first, samples.data(), count);
    return samples;
}

// The first block is 64 silent frames. The second, at host frame 128, starts with 10 zeros, giving
// 74 frames of leading silence. Its first pattern sample locks the checker and is not counted,
// leaving 53 + 64 checked. Counter 64 arrived at host frame 138, so the round trip is 74; the
// third block, counter 118 at frame 192, agrees.
TEST(LoopbackChecker, LocksAfterSilenceAndFollowsTheStream)
{
    LoopbackChecker checker;
    checker.Reset(2);
    std::vector<int32_t> block(64, 0);
    checker.Check(1, block.data(), block.size(), 0); // nothing arrived yet
    // Period 2 receives what output 3 played in period 1, with 10 samples of silence first.
    std::vector<int32_t> arrived = Played(3, 64, 54);
    arrived.insert(arrived.begin(), 10, 0);
    checker.Check(1, arrived.data(), arrived.size(), 128);
    const std::vector<int32_t> next = Played(3, 118, 64);
    checker.Check(1, next.data(), next.size(), 192);

    const LoopbackChecker::Channel report = checker.Report(1);
    EXPECT_TRUE(report.locked);
    EXPECT_EQ(report.source, 3u);
    EXPECT_EQ(report.leadingSilence, 74u);
    EXPECT_EQ(report.framesChecked, 53u + 64u);
    EXPECT_EQ(report.errors, 0u);
    EXPECT_EQ(report.roundTrip, (128 + 10) - 64);
    EXPECT_EQ(report.Prevailing(), (std::pair<int64_t, uint64_t>{report.roundTrip, report.framesChecked}));
    EXPECT_EQ(report.glitches, 0u);
    EXPECT_FALSE(checker.Report(0).locked);
}

TEST(LoopbackChecker, CountsEachGlitchOnce)
{
    struct Case
    {
        const char* what;
        std::size_t at;
        int32_t replacement; // 0 with remove: the sample is dropped
        bool remove;
        uint64_t errors;
        uint64_t silent;
        std::pair<int64_t, uint64_t> prevailing; // a dropped sample leaves the rest a frame early
    };
    // Each case breaks sample 100 of a 300-frame stream. For example, a changed value is two
    // errors: the bad sample and the step back into line after it. That leaves 300 − 1 locking
    // frame − 2 = 297 frames at offset 0.
    const Case cases[] = {
        // The bad sample and the resync.
        {"changed value", 100, PatternSample(0, 100) ^ 0x100000, false, 2, 0, {0, 297}},
        {"dropped sample", 100, 0, true, 1, 0, {0xFFFF, 198}},
        {"zero in the stream", 100, 0, false, 1, 1, {0, 298}},
        {"foreign channel", 100, PatternSample(1, 100), false, 1, 0, {0, 298}},
        {"low bits set", 100, PatternSample(0, 100) | 1, false, 1, 0, {0, 298}},
        // One sample from two packets of 48 frames later, its neighbours in place.
        {"displaced sample", 100, PatternSample(0, 196), false, 2, 0, {0, 297}},
    };
    for (const Case& c : cases)
    {
        // The whole stream is checked from host frame 0 as one block, so the round trip stays 0.
        std::vector<int32_t> samples = Played(0, 0, 300);
        if (c.remove)
            samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(c.at));
        else
            samples[c.at] = c.replacement;
        LoopbackChecker checker;
        checker.Reset(1);
        checker.Check(0, samples.data(), samples.size(), 0);
        EXPECT_EQ(checker.Report(0).errors, c.errors) << c.what;
        EXPECT_EQ(checker.Report(0).silent, c.silent) << c.what;
        // Errors that are not silent samples are the displaced ones, and each of them has a
        // firstWrong record.
        EXPECT_EQ(checker.Report(0).Displaced(), c.errors - c.silent) << c.what;
        // Each displaced or changed sample is kept with the frame it came in and the counter due there.
        const auto& wrong = checker.Report(0).firstWrong;
        ASSERT_EQ(wrong.size(), c.errors - c.silent) << c.what;
        if (!wrong.empty())
        {
            EXPECT_EQ(wrong[0].hostFrame, c.at) << c.what;
            EXPECT_EQ(wrong[0].expected, c.at) << c.what;
            EXPECT_EQ(wrong[0].sample, c.remove ? PatternSample(0, c.at + 1) : c.replacement) << c.what;
        }
        EXPECT_EQ(checker.Report(0).glitches, 1u) << c.what;
        EXPECT_EQ(checker.Report(0).source, 0u) << c.what;
        EXPECT_EQ(checker.Report(0).roundTrip, 0) << c.what;
        EXPECT_EQ(checker.Report(0).Prevailing(), c.prevailing) << c.what;
    }
}

TEST(LoopbackChecker, FollowsTheCounterAcrossItsWrap)
{
    LoopbackChecker checker;
    checker.Reset(1);
    // The counters start at 0xFFF0 and pass 0xFFFF into 0 within the block. This must give no
    // errors and 63 checked frames, since the first frame locks.
    const std::vector<int32_t> samples = Played(2, 0xFFF0, 64);
    checker.Check(0, samples.data(), samples.size(), 0xFFF0);
    EXPECT_EQ(checker.Report(0).errors, 0u);
    EXPECT_EQ(checker.Report(0).framesChecked, 63u);
    EXPECT_EQ(checker.Report(0).roundTrip, 0);
}

TEST(LoopbackChecker, IgnoresChannelsOutsideItsRange)
{
    LoopbackChecker checker;
    checker.Reset(1);
    const std::vector<int32_t> samples = Played(0, 0, 8);
    // Channel 5 is beyond the one channel set by Reset, so its block is ignored and its report
    // stays unlocked.
    checker.Check(5, samples.data(), samples.size(), 0);
    EXPECT_FALSE(checker.Report(5).locked);
    checker.Check(0, samples.data(), samples.size(), 0);
    // Reset clears the lock that channel 0 has just gained.
    checker.Reset(1);
    EXPECT_FALSE(checker.Report(0).locked);
}

} // namespace
