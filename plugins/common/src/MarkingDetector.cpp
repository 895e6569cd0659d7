#include "kestrum/MarkingDetector.h"

#include "kestrum/MarkingConstants.h"
#include "kestrum/SampleConversion.h"

#include <emmintrin.h>

#include <array>
#include <climits>

namespace Vorq
{
namespace
{

namespace K = KestrumConstants;

constexpr uint32_t kAudioBits = 0xFFFFFE;

// The block's surroundings as one channel's samples see them. The host position is asked for once,
// when the block's first event needs it.
class BlockContext
{
public:
    BlockContext(const MarkingCheckTarget& target, uint32_t rate) : target_(target), rate_(rate) {}

    uint32_t Rate() const { return rate_; }

    uint64_t PositionOf(int32_t index)
    {
        if (!havePosition_)
        {
            blockPosition_ = WholeSamplePosition(target_.host.SamplePosition());
            havePosition_ = true;
        }
        return blockPosition_ + static_cast<uint64_t>(index);
    }

    SystemTime LocalTime() { return target_.clock.LocalTime(); }

    void AddEvent(KestrumEventType type, int32_t channel, uint64_t position, const SystemTime& time,
                  int32_t length)
    {
        target_.events.AddEvent(KestrumEvent{type, position, time, rate_, channel, length});
    }

private:
    const MarkingCheckTarget& target_;
    uint32_t rate_;
    bool havePosition_ = false;
    uint64_t blockPosition_ = 0;
};

void StepLockedConsistent(ChannelDetector& detector, int32_t index, int32_t channel, BlockContext& block)
{
    if (detector.state == MarkingNone)
    {
        const uint64_t now = block.PositionOf(index);
        block.AddEvent(EventMarkingFound, channel, now, block.LocalTime(),
                       LengthSinceLoss(now, detector.lossPosition));
        detector.state = MarkingOk;
    }
    else if (detector.state == MarkingError)
    {
        const uint64_t now = block.PositionOf(index);
        block.AddEvent(EventError, channel, detector.lossPosition, detector.lossTime,
                       LengthSinceLoss(now, detector.lossPosition));
        block.AddEvent(EventMarkingFound, channel, now, block.LocalTime(), 0);
        ++detector.errorCount;
        ++detector.totalErrors;
        detector.state = MarkingOkAfterErrors;
    }
    detector.lossCount = 0;
}

void StepLockedInconsistent(ChannelDetector& detector, int32_t index, int32_t channel, BlockContext& block)
{
    detector.sync = kSamplesToLock;
    if (detector.state == MarkingNone)
    {
        // The lock broke on its first sample, before any marking was reported: the marking was
        // never confirmed, so there is no error to record and nothing to show. Treating it as an
        // error would report a loss position and time that belong to an earlier lock, or that were
        // never set.
        return;
    }
    if (detector.state != MarkingError)
    {
        // A second break before the error closed keeps the error's first start.
        detector.lossPosition = block.PositionOf(index);
        detector.lossTime = block.LocalTime();
        block.AddEvent(EventErrorStart, channel, detector.lossPosition, detector.lossTime, 0);
    }
    detector.holdOff = static_cast<int32_t>(block.Rate());
    detector.state = MarkingError;
}

// The six group tables folded into two of 4096 entries: kLowGroups by bits 0-11 of the 24-bit sample
// (bit 0, the marking bit, ignored), kHighGroups by bits 12-23, so that two lookups give the XOR of all
// six.
constexpr std::array<uint8_t, 4096> FoldGroups(unsigned firstGroup)
{
    std::array<uint8_t, 4096> folded{};
    for (uint32_t index = 0; index < 4096; ++index)
    {
        const uint32_t bits = firstGroup == 0 ? index & 0xFFE : index;
        folded[index] = static_cast<uint8_t>(K::kGroupTables[firstGroup][bits & 0xF] ^
                                             K::kGroupTables[firstGroup + 1][(bits >> 4) & 0xF] ^
                                             K::kGroupTables[firstGroup + 2][(bits >> 8) & 0xF]);
    }
    return folded;
}
constexpr std::array<uint8_t, 4096> kLowGroups = FoldGroups(0);
constexpr std::array<uint8_t, 4096> kHighGroups = FoldGroups(3);

// The XOR of the six group tables for a 24-bit sample.
constexpr uint32_t GroupValue(uint32_t bits)
{
    return kLowGroups[bits & 0xFFF] ^ kHighGroups[bits >> 12];
}
// The flag bit goes with audio bits all 0 or all 1; the constants carry it already in the combined
// value of exactly those two, so the lookups need no test for them.
static_assert((GroupValue(0) & K::kFlagBit) != 0 && (GroupValue(kAudioBits) & K::kFlagBit) != 0);

// Samples checked together: the check register runs over them first, then the lock state over runs
// of them, one bit per sample. The check register's window (PredictChunk) holds 8 bits more than a
// chunk in a 64-bit word.
constexpr int32_t kChunk = 56;

// The marking bits as the chunks carry them on: a 64-bit word, the newest at bit 0 and the one k
// samples back at bit k - 1, so that a sample goes in with one shift and an add. The shift register
// holds the 23 latest the other way round (its bit j is the bit 23 - j samples back); its 6 lowest bits,
// kShiftTable's index, are bits 17 to 22 of the word, read newest first.
constexpr uint32_t kShiftRegisterBits = K::kShiftRegisterTop + 1;
// The taps as samples back: the previous sample and the one 14 back.
constexpr uint32_t kNewestTapBack = kShiftRegisterBits - K::kTapNewest;
constexpr uint32_t kOlderTapBack = kShiftRegisterBits - K::kTapOlder;
static_assert(kNewestTapBack == 1 && kOlderTapBack == 14);
constexpr uint32_t kTableIndexInWord = kShiftRegisterBits - 6;

constexpr uint64_t Reverse(uint64_t value, uint32_t bits)
{
    uint64_t reversed = 0;
    for (uint32_t bit = 0; bit < bits; ++bit)
        reversed |= ((value >> bit) & 1) << (bits - 1 - bit);
    return reversed;
}

constexpr std::array<uint8_t, 64> NewestFirstShiftTable()
{
    std::array<uint8_t, 64> table{};
    for (uint32_t index = 0; index < 64; ++index)
        table[index] = K::kShiftTable[Reverse(index, 6)];
    return table;
}
// kShiftTable indexed by its 6 bits read newest first.
constexpr std::array<uint8_t, 64> kShiftTableNewestFirst = NewestFirstShiftTable();

template <size_t N> constexpr std::array<uint8_t, N> ReversedValues(const std::array<uint8_t, N>& table)
{
    std::array<uint8_t, N> reversed{};
    for (size_t index = 0; index < N; ++index)
        reversed[index] = static_cast<uint8_t>(Reverse(table[index], 8));
    return reversed;
}
// The check register's inputs with their 8 bits in reverse order.
constexpr std::array<uint8_t, 4096> kLowGroupsReversed = ReversedValues(kLowGroups);
constexpr std::array<uint8_t, 4096> kHighGroupsReversed = ReversedValues(kHighGroups);
constexpr std::array<uint8_t, 64> kShiftTableReversed = ReversedValues(kShiftTableNewestFirst);

// The order of a word's 64 bits reversed.
uint64_t ReverseWord(uint64_t word)
{
    word = ((word >> 1) & 0x5555555555555555) | ((word & 0x5555555555555555) << 1);
    word = ((word >> 2) & 0x3333333333333333) | ((word & 0x3333333333333333) << 2);
    word = ((word >> 4) & 0x0F0F0F0F0F0F0F0F) | ((word & 0x0F0F0F0F0F0F0F0F) << 4);
    return __builtin_bswap64(word);
}

// The check register and the marking bits of one channel between chunks.
struct Registers
{
    uint32_t check;
    uint64_t marks;
};

// SampleBits24 with the range test left to the conversion: out of range, and for NaN, it gives the
// integer indefinite, -2^63, which sends the rare sample the slow way (-2^63 itself too, to the same
// bits).
inline uint32_t ChunkSampleBits(double sample)
{
    const double scaled = sample * 8388608.0;
    const long long whole = _mm_cvttsd_si64(_mm_set_sd(scaled));
    if (whole != LLONG_MIN) [[likely]]
        return static_cast<uint32_t>(whole) & 0xFFFFFF;
    return SampleBits24Slow(scaled);
}

// Copies the chunk's samples to the output (each read before it is written, in order, as a plain copy
// would) and runs the check register over them. Bit i of the result is set when sample i's marking bit
// differs from the prediction: the XOR of the taps and bit 0 of the check register, which the words of
// marking bits and the register's window give for the whole chunk at once. The register takes an 8-bit
// value a sample and moves one bit towards bit 0, so its bit 0 before sample i is bit k of the value
// taken k + 1 samples earlier (k = 0 to 7), XORed together, and bit i of the register at the chunk's
// start. The window takes each value with its bits reversed and moves left by one a sample: its bit
// 8 + (count - 1 - i) is then that bit 0 before sample i, newest first as the marking bits, and its low 8
// bits reversed are the register after the chunk. Kept out of line, so that it holds its values in
// processor registers, which the surroundings of CheckBlock would spill around the rare call for an
// out-of-range sample.
[[gnu::noinline]] uint64_t PredictChunk(Registers& registers, const double* in, double* out, int32_t count)
{
    uint64_t window = Reverse(registers.check, 8);
    uint64_t marks = registers.marks;
    for (int32_t i = 0; i < count; ++i)
    {
        const double sample = in[i];
        out[i] = sample;
        const uint32_t bits = ChunkSampleBits(sample);
        const uint32_t value = kLowGroupsReversed[bits & 0xFFF] ^ kHighGroupsReversed[bits >> 12] ^
                               kShiftTableReversed[(marks >> kTableIndexInWord) & 0x3F];
        window = window * 2 ^ value;
        marks = marks * 2 + (bits & 1);
    }
    const uint64_t before = registers.marks;
    registers = {static_cast<uint32_t>(Reverse(window & 0xFF, 8)), marks};
    // Sample i at bit count - 1 - i: its own marking bit, the ones 1 and 14 samples back (the older
    // ones from before the chunk), and the check register's bit 0 before it.
    const auto n = static_cast<uint32_t>(count);
    const uint64_t checks = window >> 8;
    const uint64_t newestTap = (marks >> kNewestTapBack) | (before << (n - kNewestTapBack));
    const uint64_t olderTap = (marks >> kOlderTapBack) | (n >= kOlderTapBack ? before << (n - kOlderTapBack)
                                                                             : before >> (kOlderTapBack - n));
    const uint64_t differs = marks ^ newestTap ^ olderTap ^ checks;
    return ReverseWord(differs) >> (64 - n);
}

// The lock state of one channel stepped over a chunk whose predictions are known: runs of samples that
// change nothing but counters go at once, and a sample is stepped alone only where something happens
// (a lock found, an error started, continued or closed).
class ChunkStepper
{
public:
    ChunkStepper(ChannelDetector& detector, int32_t channel, BlockContext& block)
        : detector_(detector), channel_(channel), block_(block)
    {
    }

    bool HoldOffEnded() const { return holdOffEnded_; }

    // `first` is the block index of the chunk's sample 0.
    void Step(uint64_t inconsistent, int32_t first, int32_t count)
    {
        int32_t i = 0;
        while (i < count)
        {
            if (detector_.sync != 0)
                i = Unlocked(inconsistent, i, count);
            else if (detector_.state == MarkingOk || detector_.state == MarkingOkAfterErrors)
                i = LockedWithMarking(inconsistent, i, count, first);
            else
            {
                AdvanceHoldOff(1);
                if (((inconsistent >> i) & 1) == 0)
                    StepLockedConsistent(detector_, first + i, channel_, block_);
                else
                    StepLockedInconsistent(detector_, first + i, channel_, block_);
                ++i;
            }
        }
    }

private:
    // The hold-off counts down once per sample and stays at 0.
    void AdvanceHoldOff(uint32_t samples)
    {
        if (detector_.holdOff <= 0)
            return;
        if (static_cast<uint32_t>(detector_.holdOff) <= samples)
        {
            detector_.holdOff = 0;
            holdOffEnded_ = true;
        }
        else
            detector_.holdOff -= static_cast<int32_t>(samples);
    }

    // `samples` samples while not locked: the loss counter goes on, and the gap test fires when any of
    // them finds it at the rate or beyond (past 2^32 - 1 it wraps to 0, and 2^32 - 1 passes every rate).
    void ConsumeUnlocked(uint32_t samples)
    {
        AdvanceHoldOff(samples);
        const uint32_t lost = detector_.lossCount;
        const uint32_t last = lost + samples - 1;
        if (last < lost || last >= block_.Rate())
        {
            if (detector_.state != MarkingNone)
                block_.AddEvent(EventGapFound, channel_, detector_.lossPosition, detector_.lossTime, 0);
            detector_.state = MarkingNone;
        }
        detector_.lossCount = lost + samples;
    }

    // Not locked at sample i (sync is 1 to 32): lock needs `sync` consistent samples in a row, and 31
    // after an inconsistent one. Returns the sample where stepping goes on.
    int32_t Unlocked(uint64_t inconsistent, int32_t i, int32_t count)
    {
        const uint64_t ahead = inconsistent >> i;
        const int32_t needed = detector_.sync;
        const int32_t firstInconsistent = ahead != 0 ? i + __builtin_ctzll(ahead) : count;
        if (firstInconsistent - i >= needed)
        {
            ConsumeUnlocked(static_cast<uint32_t>(needed));
            detector_.sync = 0;
            return i + needed;
        }
        if (firstInconsistent == count)
        {
            ConsumeUnlocked(static_cast<uint32_t>(count - i));
            detector_.sync -= count - i;
            return count;
        }
        // After the inconsistent sample the first run of 31 consistent samples locks: bit k of `runs` is
        // set when samples k to k + 30 of the chunk are all consistent.
        const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        uint64_t runs = ~inconsistent & valid;
        runs &= runs >> 1;
        runs &= runs >> 2;
        runs &= runs >> 4;
        runs &= runs >> 8;
        runs &= runs >> 15;
        runs &= ~uint64_t{0} << firstInconsistent;
        if (runs != 0)
        {
            const int32_t lockedFrom = __builtin_ctzll(runs) + kSamplesToRelock;
            ConsumeUnlocked(static_cast<uint32_t>(lockedFrom - i));
            detector_.sync = 0;
            return lockedFrom;
        }
        // Not locked by the chunk's end: the count goes on from its last inconsistent sample.
        const int32_t lastInconsistent = 63 - __builtin_clzll(inconsistent);
        ConsumeUnlocked(static_cast<uint32_t>(count - i));
        detector_.sync = kSamplesToRelock - (count - 1 - lastInconsistent);
        return count;
    }

    // Locked with the marking present from sample i on: consistent samples only clear the loss counter,
    // an inconsistent one starts an error.
    int32_t LockedWithMarking(uint64_t inconsistent, int32_t i, int32_t count, int32_t first)
    {
        const uint64_t ahead = inconsistent >> i;
        const int32_t consistentRun = ahead != 0 ? __builtin_ctzll(ahead) : count - i;
        if (consistentRun > 0)
        {
            AdvanceHoldOff(static_cast<uint32_t>(consistentRun));
            detector_.lossCount = 0;
            return i + consistentRun;
        }
        AdvanceHoldOff(1);
        StepLockedInconsistent(detector_, first + i, channel_, block_);
        return i + 1;
    }

    ChannelDetector& detector_;
    int32_t channel_;
    BlockContext& block_;
    bool holdOffEnded_ = false;
};

} // namespace

bool CheckBlock(const MarkingCheckTarget& target, const double* const* inputs, double* const* outputs,
                int32_t frameCount)
{
    if (frameCount <= 0)
        return false;
    BlockContext block(target, WholeSampleRate(target.host.SampleRate()));
    bool changed = false;
    for (size_t c = 0; c < target.detectors.size(); ++c)
    {
        // A local copy keeps the detector in registers across the output stores.
        ChannelDetector detector = target.detectors[c];
        const double* in = inputs[c];
        double* out = outputs[c];
        ChunkStepper stepper(detector, static_cast<int32_t>(c), block);
        Registers registers{detector.check, Reverse(detector.shiftRegister, kShiftRegisterBits)};
        for (int32_t first = 0; first < frameCount;)
        {
            const int32_t count = frameCount - first < kChunk ? frameCount - first : kChunk;
            const uint64_t inconsistent = PredictChunk(registers, in + first, out + first, count);
            stepper.Step(inconsistent, first, count);
            first += count;
        }
        detector.check = registers.check;
        detector.shiftRegister = static_cast<uint32_t>(Reverse(registers.marks, kShiftRegisterBits));
        const ChannelDetector& before = target.detectors[c];
        changed |= stepper.HoldOffEnded() || detector.state != before.state ||
                   detector.errorCount != before.errorCount;
        target.detectors[c] = detector;
    }
    return changed;
}

} // namespace Vorq
