/*
 * Generates 24-bit test samples whose bit 0 carries the marking, and checks received samples
 * against it. Next asks the shared MarkingPredictor for the expected bit and inverts it when the
 * index is flipped or dropped. It combines the result with the audio bits and advances the
 * predictor with the emitted word. InconsistentFromReset runs a fresh predictor over such samples
 * and lists those whose bit 0 disagrees. Dropped stretches are kept as disjoint half-open ranges
 * keyed by their first index.
 */
#include "MarkingEncoder.h"

#include "kestrum/MarkingConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrum_test
{

using namespace Vorq;

namespace K = KestrumConstants;

uint32_t MarkingPredictor::Predict() const
{
    const uint32_t newest = (shiftRegister_ >> K::kTapNewest) & 1;
    const uint32_t older = (shiftRegister_ >> K::kTapOlder) & 1;
    // Each prediction is the XOR of two earlier marking bits in the shift register and bit 0 of
    // the check word.
    return newest ^ older ^ (check_ & 1);
}

void MarkingPredictor::Advance(uint32_t bits24)
{
    // Bit 0 is the marking itself, so only the audio bits feed the tables; the six 4-bit groups
    // cover bits 0 to 23.
    const uint32_t cleared = bits24 & 0xFFFFFE;
    uint32_t combined = 0;
    for (unsigned group = 0; group < 6; ++group)
        combined ^= K::kGroupTables[group][(cleared >> (4 * group)) & 0xF];
    if (cleared == 0 || cleared == 0xFFFFFE)
        combined |= K::kFlagBit;
    combined ^= K::kShiftTable[shiftRegister_ & 63];
    check_ = combined ^ (check_ >> 1);
    // The emitted marking bit enters at bit 22 while bit 0 falls out, so the register holds the
    // last 23 marking bits.
    shiftRegister_ = (shiftRegister_ >> 1) | ((bits24 & 1) << 22);
}

AudioSource NoiseAudio(uint32_t seed)
{
    return [seed](int64_t index) {
        uint64_t x = static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull + seed;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        // Keeps bits 40 to 63 of the mixed value, so an equal seed and index give equal audio.
        return static_cast<uint32_t>(x >> 40) & 0xFFFFFF;
    };
}

AudioSource ConstantAudio(uint32_t value24)
{
    return [value24](int64_t) { return value24 & 0xFFFFFF; };
}

double ToSample(uint32_t bits24)
{
    // Shifting up and back sign-extends bit 23: 0xFFFFFF becomes -1, so the sample is -2^-23.
    const auto value = static_cast<int32_t>(bits24 << 8) >> 8;
    return std::ldexp(static_cast<double>(value), -23);
}

MarkingEncoder::MarkingEncoder(AudioSource audio) : audio_(std::move(audio)) {}

void MarkingEncoder::FlipAt(int64_t index)
{
    broken_.insert(index);
}

void MarkingEncoder::DropMarking(int64_t first, int64_t count)
{
    // Overlapping and touching stretches merge, so that each index has at most one candidate.
    int64_t end = first + count;
    // Merge example: with [10,13) stored, DropMarking(12,4) finds that stretch reaching 12 and
    // makes [10,16); DropMarking(16,1) then touches it and makes [10,17).
    auto next = drops_.upper_bound(first);
    if (next != drops_.begin() && std::prev(next)->second >= first)
    {
        --next;
        first = next->first;
        end = std::max(end, next->second);
        next = drops_.erase(next);
    }
    while (next != drops_.end() && next->first <= end)
    {
        end = std::max(end, next->second);
        next = drops_.erase(next);
    }
    drops_.emplace(first, end);
}

bool MarkingEncoder::Dropped(int64_t index) const
{
    const auto after = drops_.upper_bound(index);
    return after != drops_.begin() && index < std::prev(after)->second;
}

void MarkingEncoder::Skip(int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        Next();
}

std::vector<double> MarkingEncoder::Take(int32_t count)
{
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        samples.push_back(ToSample(Next()));
    return samples;
}

uint32_t MarkingEncoder::Next()
{
    const int64_t index = next_++;
    const bool broken = broken_.count(index) != 0 || Dropped(index);
    // A flipped index inside a dropped stretch is inverted once, not twice.
    const uint32_t bit = predictor_.Predict() ^ (broken ? 1u : 0u);
    const uint32_t bits = (audio_(index) & 0xFFFFFE) | bit;
    // The predictor follows what was emitted, as the detector will see it.
    predictor_.Advance(bits);
    return bits;
}

std::vector<int64_t> InconsistentFromReset(const std::vector<double>& samples)
{
    MarkingPredictor predictor;
    std::vector<int64_t> inconsistent;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // ToSample's values are exact multiples of 2^-23, so scaling back, truncating and masking
        // recovers the 24 bits.
        const auto bits = static_cast<uint32_t>(static_cast<int64_t>(std::ldexp(samples[i], 23))) & 0xFFFFFF;
        if ((bits & 1) != predictor.Predict())
            inconsistent.push_back(static_cast<int64_t>(i));
        // Advancing with the received bits keeps a single flipped sample from making the later
        // ones disagree.
        predictor.Advance(bits);
    }
    return inconsistent;
}

} // namespace kestrum_test
