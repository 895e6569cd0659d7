// The test encoder's own promises, which other tests build on: marked samples agree with the marking
// from the first one on, and exactly the chosen samples do not.
#include "MarkingEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrum_test
{

namespace
{

TEST(MarkingEncoderTest, BreaksTheMarkingExactlyWhereAsked)
{
    MarkingEncoder encoder;
    encoder.FlipAt(3);
    encoder.DropMarking(10, 3);
    encoder.DropMarking(12, 4); // overlaps the first stretch
    encoder.DropMarking(16, 1); // touches it
    encoder.DropMarking(30, 2);
    encoder.DropMarking(29, 5); // covers the previous one
    encoder.FlipAt(40);
    const std::vector<int64_t> expected = {3, 10, 11, 12, 13, 14, 15, 16, 29, 30, 31, 32, 33, 40};
    EXPECT_EQ(expected, InconsistentFromReset(encoder.Take(200)));
}

TEST(MarkingEncoderTest, KeepsTheAudioBitsAndReplacesOnlyTheMarkingBit)
{
    MarkingEncoder encoder(ConstantAudio(0x123457));
    for (const double sample : encoder.Take(100))
    {
        const auto bits = static_cast<uint32_t>(static_cast<int32_t>(sample * 8388608.0)) & 0xFFFFFF;
        EXPECT_EQ(0x123456u, bits & 0xFFFFFE);
    }
}

TEST(MarkingEncoderTest, SkippedSamplesAdvanceTheStream)
{
    MarkingEncoder skipped;
    skipped.Skip(1000);
    MarkingEncoder taken;
    taken.Take(1000);
    EXPECT_EQ(1000, skipped.NextIndex());
    EXPECT_EQ(taken.Take(50), skipped.Take(50));
}

TEST(MarkingEncoderTest, ToSampleScalesSigned24BitValues)
{
    EXPECT_EQ(0.0, ToSample(0));
    EXPECT_EQ(-1.0, ToSample(0x800000));
    EXPECT_EQ(-1.0 / 8388608.0, ToSample(0xFFFFFF));
    EXPECT_EQ(8388607.0 / 8388608.0, ToSample(0x7FFFFF));
}

} // namespace
} // namespace kestrum_test
