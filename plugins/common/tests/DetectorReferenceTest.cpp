// CheckBlock works on chunks of samples; here it runs beside a straightforward detector that steps
// every sample as the marking's definition does, on random and crafted audio, detector states, rates
// and host positions, for one and two channels. Both must leave the same output, detectors, events,
// result and calls of the host and the clock, sample for sample.
#include "FakeServices.h"
#include "MarkingEncoder.h"

#include "kestrum/MarkingConstants.h"
#include "kestrum/MarkingDetector.h"
#include "kestrum/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace kestrum_test
{
namespace
{

namespace K = KestrumConstants;

// ---- The reference: one sample at a time, as written in the marking's definition ----

struct ReferenceBlock
{
    HostTransport& host;
    LocalClock& clock;
    KestrumEventList& events;
    uint32_t rate;
    // The host position is fetched lazily and at most once per block, on the first event that
    // needs a position, and the chunked CheckBlock must call the host exactly as often.
    bool havePosition = false;
    uint64_t position = 0;

    // Position of sample `index` in the block: the whole host position plus the index, so host
    // position 1000.75 and index 32 give 1032.
    uint64_t Now(int32_t index)
    {
        if (!havePosition)
        {
            position = WholeSamplePosition(host.SamplePosition());
            havePosition = true;
        }
        return position + static_cast<uint64_t>(index);
    }

    // Every event carries the block's whole rate, which is read once per block.
    void Add(KestrumEventType type, int32_t channel, uint64_t at, const SystemTime& time, int32_t length)
    {
        events.AddEvent(KestrumEvent{type, at, time, rate, channel, length});
    }
};

// Returns true when the hold-off ran out at this sample.
bool ReferenceStep(ChannelDetector& d, double x, int32_t index, int32_t channel, ReferenceBlock& block)
{
    // The lowest of the sample's 24 bits is the marking bit `m`; the other 23 feed the check.
    const uint32_t v = SampleBits24(x);
    const uint32_t m = v & 1;
    bool holdOffEnded = false;
    // The hold-off counts down one per sample and reports true only on the sample where it reaches
    // 0, never while it stays at 0.
    if (d.holdOff != 0)
    {
        --d.holdOff;
        holdOffEnded = d.holdOff == 0;
    }
    // The prediction uses the shift register and check as they stood before this sample, so the
    // update at the end of the step must come after it.
    const uint32_t p = ((d.shiftRegister >> K::kTapNewest) ^ (d.shiftRegister >> K::kTapOlder) ^ d.check) & 1;
    const bool consistent = m == p;
    // Unlocked: lossCount counts unlocked samples since the last consistent locked one, and once
    // it has already reached the rate the detector drops to MarkingNone. With a whole rate of 0
    // this happens on the first unlocked sample.
    if (d.sync != 0)
    {
        const uint32_t n = d.lossCount;
        d.lossCount = n + 1;
        if (n >= block.rate)
        {
            // The gap is reported at the position and time of the loss that began it, and only
            // once, because the state is then MarkingNone.
            if (d.state != MarkingNone)
                block.Add(EventGapFound, channel, d.lossPosition, d.lossTime, 0);
            d.state = MarkingNone;
        }
        // An inconsistent sample while unlocked sets 31, so a lock follows 32 samples after the
        // last inconsistent one: a last break at 1999 locks at 2031.
        if (consistent)
            --d.sync;
        else
            d.sync = 31;
    }
    else if (consistent)
    {
        // A first lock after MarkingNone reports one event whose length runs from the last loss
        // position, 0 on a fresh detector, to this sample, less the lock samples.
        if (d.state == MarkingNone)
        {
            const uint64_t now = block.Now(index);
            block.Add(EventMarkingFound, channel, now, block.clock.LocalTime(),
                      LengthSinceLoss(now, d.lossPosition));
            d.state = MarkingOk;
        }
        else if (d.state == MarkingError)
        {
            const uint64_t now = block.Now(index);
            block.Add(EventError, channel, d.lossPosition, d.lossTime, LengthSinceLoss(now, d.lossPosition));
            block.Add(EventMarkingFound, channel, now, block.clock.LocalTime(), 0);
            ++d.errorCount;
            ++d.totalErrors;
            d.state = MarkingOkAfterErrors;
        }
        // Any consistent sample while locked resets the loss count, so a gap needs a full rate of
        // samples without lock.
        d.lossCount = 0;
    }
    else
    {
        d.sync = 32;
        // The detector's choice: a lock broken on its first sample in MarkingNone records nothing.
        if (d.state != MarkingNone)
        {
            // A second break before the error closes keeps the first loss position and time, but
            // restarts the hold-off.
            if (d.state != MarkingError)
            {
                const uint64_t now = block.Now(index);
                d.lossPosition = now;
                d.lossTime = block.clock.LocalTime();
                block.Add(EventErrorStart, channel, now, d.lossTime, 0);
            }
            d.holdOff = static_cast<int32_t>(block.rate);
            d.state = MarkingError;
        }
    }
    // The check folds the 23 audio bits, with the marking bit masked off, through one table per
    // 4-bit group.
    const uint32_t e = v & 0xFFFFFE;
    uint32_t t = 0;
    for (unsigned group = 0; group < 6; ++group)
        t ^= K::kGroupTables[group][(e >> (4 * group)) & 0xF];
    // The flag bit marks audio bits that are all 0 or all 1.
    if ((v & 0xFFFFFE) == 0 || (v & 0xFFFFFE) == 0xFFFFFE)
        t |= K::kFlagBit;
    t ^= K::kShiftTable[d.shiftRegister & 0x3F];
    d.check = t ^ (d.check >> 1);
    // The marking bit enters at the top of the shift register as the oldest bits leave at the
    // bottom.
    d.shiftRegister = (d.shiftRegister >> 1) | (m << K::kShiftRegisterTop);
    return holdOffEnded;
}

// Walks each channel through every frame before the next channel, so channel 0's events come first
// within a block. The result is true when any hold-off ended or any channel's state or error count
// differs at the end of the block. A state that changes and then returns within the block does not
// count.
bool ReferenceCheckBlock(const MarkingCheckTarget& target, const double* const* inputs,
                         double* const* outputs, int32_t frameCount)
{
    // A block of zero or fewer frames touches nothing, so the host, clock, outputs and detectors
    // stay as they were.
    if (frameCount <= 0)
        return false;
    ReferenceBlock block{target.host, target.clock, target.events, WholeSampleRate(target.host.SampleRate())};
    bool changed = false;
    for (size_t c = 0; c < target.detectors.size(); ++c)
    {
        ChannelDetector& d = target.detectors[c];
        const MarkingState state = d.state;
        const uint32_t errors = d.errorCount;
        for (int32_t i = 0; i < frameCount; ++i)
        {
            const double x = inputs[c][i];
            // Every input value is copied through unchanged, including NaN and -0.0.
            outputs[c][i] = x;
            changed |= ReferenceStep(d, x, i, static_cast<int32_t>(c), block);
        }
        changed |= d.state != state || d.errorCount != errors;
    }
    return changed;
}

// ---- Two worlds, the same inputs ----

// A clock whose every reading differs, so that a reading taken more, less or elsewhere shows.
class TickingClock final : public LocalClock
{
public:
    // Each reading bumps the call count and derives the seconds, milliseconds and minutes from it.
    // Call 61, for example, gives minute 1, second 1 and millisecond 61.
    SystemTime LocalTime() override
    {
        ++calls;
        SystemTime time{2025, 1, 3, 9, 12, 0, 0, 0};
        time.wSecond = static_cast<uint16_t>(calls % 60);
        time.wMilliseconds = static_cast<uint16_t>(calls % 1000);
        time.wMinute = static_cast<uint16_t>((calls / 60) % 60);
        return time;
    }
    int calls = 0;
};

struct World
{
    // Starts with one default detector per channel and an empty event list.
    explicit World(size_t channels) : detectors(channels) {}

    std::vector<ChannelDetector> detectors;
    std::unique_ptr<KestrumEventList> events = std::make_unique<KestrumEventList>();
    FakeHost host;
    TickingClock clock;
    std::vector<std::vector<double>> outputs;

    // The target refers to this World's members, so the World must outlive every call made through
    // it.
    MarkingCheckTarget Target() { return {detectors, *events, host, clock}; }
};

// Compares every field, so a difference in any counter, time or position shows at the block where
// it appears.
void ExpectSameDetector(const ChannelDetector& a, const ChannelDetector& b, const std::string& where)
{
    EXPECT_EQ(a.check, b.check) << where;
    EXPECT_EQ(a.shiftRegister, b.shiftRegister) << where;
    EXPECT_EQ(a.sync, b.sync) << where;
    EXPECT_EQ(a.state, b.state) << where;
    EXPECT_EQ(a.errorCount, b.errorCount) << where;
    EXPECT_EQ(a.lossCount, b.lossCount) << where;
    EXPECT_EQ(a.totalErrors, b.totalErrors) << where;
    EXPECT_EQ(a.lossPosition, b.lossPosition) << where;
    EXPECT_EQ(a.lossTime, b.lossTime) << where;
    EXPECT_EQ(a.holdOff, b.holdOff) << where;
}

void ExpectSameEvents(const KestrumEventList& a, const KestrumEventList& b, const std::string& where)
{
    // ASSERT ends this function on a count mismatch before the loop indexes past the shorter list.
    ASSERT_EQ(a.Count(), b.Count()) << where;
    for (uint32_t n = 0; n < a.Count(); ++n)
    {
        const KestrumEvent& x = a.Events()[n];
        const KestrumEvent& y = b.Events()[n];
        EXPECT_EQ(x.type, y.type) << where << " event " << n;
        EXPECT_EQ(x.position, y.position) << where << " event " << n;
        EXPECT_EQ(x.time, y.time) << where << " event " << n;
        EXPECT_EQ(x.rate, y.rate) << where << " event " << n;
        EXPECT_EQ(x.channel, y.channel) << where << " event " << n;
        EXPECT_EQ(x.length, y.length) << where << " event " << n;
    }
}

// Runs one block through both worlds and compares everything.
void RunBoth(World& chunked, World& reference, const std::vector<std::vector<double>>& input, int32_t frames,
             const std::string& where)
{
    std::vector<const double*> inputs;
    std::vector<double*> chunkedOut;
    std::vector<double*> referenceOut;
    // At least one slot per channel, so blocks of 0 or negative frames still have buffers. Their
    // -7.0 fill must be left alike in both worlds.
    const size_t room = frames > 0 ? static_cast<size_t>(frames) : 1;
    chunked.outputs.assign(input.size(), std::vector<double>(room, -7.0));
    reference.outputs.assign(input.size(), std::vector<double>(room, -7.0));
    for (size_t c = 0; c < input.size(); ++c)
    {
        inputs.push_back(input[c].data());
        chunkedOut.push_back(chunked.outputs[c].data());
        referenceOut.push_back(reference.outputs[c].data());
    }
    // The two worlds share nothing but the input pointers, so the order of the two calls does not
    // affect either result.
    const bool chunkedChanged = CheckBlock(chunked.Target(), inputs.data(), chunkedOut.data(), frames);
    const bool referenceChanged =
        ReferenceCheckBlock(reference.Target(), inputs.data(), referenceOut.data(), frames);
    EXPECT_EQ(chunkedChanged, referenceChanged) << where;
    for (size_t c = 0; c < input.size(); ++c)
    {
        // memcmp compares bit patterns, so a NaN or -0.0 passed through must match exactly, which
        // EXPECT_EQ on doubles could not check.
        EXPECT_EQ(0,
                  std::memcmp(chunked.outputs[c].data(), reference.outputs[c].data(), room * sizeof(double)))
            << where << " channel " << c;
        ExpectSameDetector(chunked.detectors[c], reference.detectors[c],
                           where + " channel " + std::to_string(c));
    }
    ExpectSameEvents(*chunked.events, *reference.events, where);
    // The host position and the clock must be read the same number of times in both worlds, which
    // pins down where CheckBlock takes its readings.
    EXPECT_EQ(chunked.host.positionCalls, reference.host.positionCalls) << where;
    EXPECT_EQ(chunked.clock.calls, reference.clock.calls) << where;
}

// A reachable detector state: sync 0 to 32, check 8 bits, shift register 23 bits; counters anywhere,
// the loss counter and the hold-off often near where they act.
ChannelDetector RandomDetector(std::mt19937& random, uint32_t rate)
{
    // sync % 33 gives 0 to 32. Error counts are sometimes within 3 of the uint32_t maximum, and
    // loss counts are sometimes just below the rate or just below the maximum, so the increments
    // and the gap test run near their limits.
    ChannelDetector d;
    d.check = random() & 0xFF;
    d.shiftRegister = random() & 0x7FFFFF;
    d.sync = static_cast<int32_t>(random() % 33);
    d.state = static_cast<MarkingState>(random() % 4);
    d.errorCount = random() % 3 == 0 ? 0xFFFFFFFF - random() % 4 : random() % 100;
    d.totalErrors = d.errorCount + random() % 100;
    switch (random() % 4)
    {
    case 0:
        d.lossCount = 0;
        break;
    case 1:
        d.lossCount = rate - std::min<uint32_t>(rate, random() % 200);
        break;
    case 2:
        d.lossCount = 0xFFFFFFFF - random() % 200;
        break;
    default:
        d.lossCount = random();
        break;
    }
    // Loss positions are 32-bit half the time and full 64-bit otherwise.
    d.lossPosition = random() % 2 == 0 ? random() : (uint64_t{random()} << 32) | random();
    d.lossTime = SystemTime{2020, 5, 1, 2, 3, 4, 5, static_cast<uint16_t>(random() % 1000)};
    // A third of the hold-offs are 0; the rest are under 300, so they often end within a block.
    d.holdOff = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 300);
    return d;
}

enum class Audio
{
    Marked,
    MarkedWithFlips,
    MarkedWithDrops,
    Unmarked,
    Silence,
    Constant,
    Awkward, // NaN, infinities, huge and negative values among marked audio
    // MidStream starts the encoder ahead of the detector, so the detector must catch up before it
    // can lock.
    MidStream,
};

// `frames` samples of one channel; the encoder carries on from block to block.
class Source
{
public:
    Source(Audio kind, uint32_t seed) : kind_(kind), random_(seed), encoder_(Make(kind, seed))
    {
        // Skips 1 to 97 samples, chosen by the seed.
        if (kind == Audio::MidStream)
            encoder_.Skip(1 + seed % 97);
    }

    std::vector<double> Take(int32_t frames)
    {
        const int64_t first = encoder_.NextIndex();
        // Flips and drops are placed at absolute indices within the coming block. The frames > 0
        // guard avoids a modulo by zero.
        if (kind_ == Audio::MarkedWithFlips)
            for (int32_t n = 0; n < 3; ++n)
                if (frames > 0)
                    encoder_.FlipAt(first + random_() % frames);
        if (kind_ == Audio::MarkedWithDrops && frames > 0 && random_() % 3 == 0)
            encoder_.DropMarking(first + random_() % frames, 1 + random_() % 120);
        // A negative block takes no samples.
        std::vector<double> samples = encoder_.Take(std::max(frames, 0));
        if (kind_ == Audio::Awkward)
        {
            const double awkward[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      1e300,
                                      -1e300,
                                      -256.0,
                                      255.99999,
                                      0x1p63 / 8388608.0,
                                      -0x1p63 / 8388608.0,
                                      -0.0};
            // About one sample in 16 is replaced by an awkward value.
            for (auto& sample : samples)
                if (random_() % 16 == 0)
                    sample = awkward[random_() % std::size(awkward)];
        }
        // At least one sample, so that data() points at a real element even for empty or negative
        // blocks.
        samples.resize(std::max<size_t>(samples.size(), 1));
        return samples;
    }

private:
    static MarkingEncoder Make(Audio kind, uint32_t seed)
    {
        switch (kind)
        {
        // Silence and Constant encode a fixed audio value; every other kind encodes seeded noise.
        case Audio::Silence:
            return MarkingEncoder(ConstantAudio(0));
        case Audio::Constant:
            return MarkingEncoder(ConstantAudio(0x123456 + seed));
        default:
            break;
        }
        MarkingEncoder encoder(NoiseAudio(seed));
        if (kind == Audio::Unmarked)
            encoder.DropMarking(0, std::numeric_limits<int64_t>::max() / 2);
        return encoder;
    }

    Audio kind_;
    std::mt19937 random_;
    MarkingEncoder encoder_;
};

// Includes empty and negative blocks, and sizes on each side of 32, 64 and 128.
const int32_t kBlockSizes[] = {0, -5, 1, 2, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 500, 512, 1000, 4096};
// 0 and 0.5 give a whole rate of 0, 33.3 truncates to 33, and 1e12 exceeds any uint32_t, so it
// takes the upper clamp.
const double kRates[] = {44100, 48000, 96, 1, 0, 0.5, 33.3, 1e12};
const Audio kAudio[] = {Audio::Marked,  Audio::MarkedWithFlips, Audio::MarkedWithDrops, Audio::Unmarked,
                        Audio::Silence, Audio::Constant,        Audio::Awkward,         Audio::MidStream};

class DetectorReferenceTest : public ::testing::TestWithParam<size_t>
{
};

INSTANTIATE_TEST_SUITE_P(Channels, DetectorReferenceTest, ::testing::Values(size_t{1}, size_t{2}),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

// From reset and from random states, every kind of audio, at every rate, in blocks of many sizes.
TEST_P(DetectorReferenceTest, ChunkedCheckMatchesTheSampleBySampleCheck)
{
    const size_t channels = GetParam();
    // A fixed seed per channel count makes every run draw the same blocks and states.
    std::mt19937 random(static_cast<uint32_t>(channels * 7919));
    int round = 0;
    for (const Audio audio : kAudio)
        for (const double rate : kRates)
            for (int start = 0; start < 2; ++start, ++round)
            {
                World chunked(channels);
                World reference(channels);
                chunked.host.rate = reference.host.rate = rate;
                const uint32_t wholeRate = WholeSampleRate(rate);
                // On the second start both worlds get identical copies of the same random
                // detectors.
                if (start == 1)
                    for (size_t c = 0; c < channels; ++c)
                        chunked.detectors[c] = reference.detectors[c] = RandomDetector(random, wholeRate);
                std::vector<Source> sources;
                for (size_t c = 0; c < channels; ++c)
                    sources.emplace_back(
                        c == 0 ? audio : kAudio[(static_cast<size_t>(audio) + 3) % std::size(kAudio)],
                        static_cast<uint32_t>(round * 4 + c + 1));
                // The position advances by each block's frame count, so the samples stay
                // contiguous across blocks.
                double position = start == 1 ? 1e6 : 0;
                for (int block = 0; block < 24; ++block)
                {
                    const int32_t frames = kBlockSizes[random() % std::size(kBlockSizes)];
                    chunked.host.position = reference.host.position = position;
                    std::vector<std::vector<double>> input;
                    for (auto& source : sources)
                        input.push_back(source.Take(frames));
                    RunBoth(chunked, reference, input, frames,
                            "round " + std::to_string(round) + " block " + std::to_string(block) +
                                " frames " + std::to_string(frames));
                    // Stops at the first failing block so that one mismatch does not flood the
                    // output.
                    if (HasFailure())
                        return;
                    position += std::max(frames, 0);
                }
            }
}

// Long stretches: a lock held for many chunks, a loss longer than the rate that ends as a gap, a
// hold-off that runs out mid-chunk, and an event list that fills up on the way.
TEST_P(DetectorReferenceTest, LongRunsGapsHoldOffsAndAFullListMatch)
{
    const size_t channels = GetParam();
    for (const double rate : {100.0, 1000.0})
    {
        World chunked(channels);
        World reference(channels);
        chunked.host.rate = reference.host.rate = rate;
        // Leaves 40 free slots, so the list fills up part way through the run.
        for (uint32_t n = 0; n < KestrumEventList::kCapacity - 40; ++n)
        {
            chunked.events->AddEvent(KestrumEvent{});
            reference.events->AddEvent(KestrumEvent{});
        }
        std::vector<MarkingEncoder> encoders;
        for (size_t c = 0; c < channels; ++c)
        {
            encoders.emplace_back(NoiseAudio(static_cast<uint32_t>(c + 11)));
            // A flip every 997 samples, 5 samples later on channel 1. The drop at 6000 lasts three
            // times the rate, longer than the one rate of samples that ends a loss as a gap.
            for (int64_t at = 300; at < 20000; at += 997)
                encoders.back().FlipAt(at + static_cast<int64_t>(c) * 5);
            encoders.back().DropMarking(6000, static_cast<int64_t>(rate) * 3);
        }
        for (int block = 0; block < 40; ++block)
        {
            const int32_t frames = 500 + block % 3;
            // The host position steps by 501 per block whatever the frame count, and both worlds
            // see the same value.
            chunked.host.position = reference.host.position = block * 501.0;
            std::vector<std::vector<double>> input;
            for (auto& encoder : encoders)
                input.push_back(encoder.Take(frames));
            RunBoth(chunked, reference, input, frames,
                    "rate " + std::to_string(rate) + " block " + std::to_string(block));
            if (HasFailure())
                return;
        }
        // By the end the list has filled to capacity in the chunked world too.
        EXPECT_EQ(chunked.events->Count(), KestrumEventList::kCapacity);
    }
}

} // namespace
} // namespace kestrum_test
