// Test code: makes 24-bit audio that carries a valid Kestrum marking, as an interface would embed
// it, and breaks the marking on purpose at chosen samples, so that tests can make the detector lock,
// err and lose the marking at exact samples. Any test target can compile MarkingEncoder.cpp (or link
// vq_kestrum_marking_encoder).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kestrum_test
{

// The marking's predictor, written from the marking's definition independently of the detector: the
// bit it predicts for the next sample, and its advance over a sample's 24 bits.
class MarkingPredictor
{
public:
    uint32_t Predict() const;
    void Advance(uint32_t bits24);

private:
    uint32_t check_ = 0;
    uint32_t shiftRegister_ = 0;
};

// The audio part of sample `index` as a 24-bit two's-complement value; its bit 0 is replaced by the
// marking.
using AudioSource = std::function<uint32_t(int64_t index)>;

// Full-range noise, the same for the same seed and index.
AudioSource NoiseAudio(uint32_t seed);
// Every sample the same 24-bit value (0 is digital silence).
AudioSource ConstantAudio(uint32_t value24);

// A 24-bit two's-complement value as the host's 64-bit sample (value / 2^23).
double ToSample(uint32_t bits24);

// Sample indexes count from the encoder's first sample, skipped ones included.
class MarkingEncoder
{
public:
    explicit MarkingEncoder(AudioSource audio = NoiseAudio(1));

    // The marking bit of that sample is inverted.
    void FlipAt(int64_t index);
    // Those samples carry no marking: each has the bit that the marking does not predict, so a
    // detector cannot lock by chance inside the stretch.
    void DropMarking(int64_t first, int64_t count);

    // Runs the stream on over samples that the detector never sees, so that the detector starts
    // mid-stream, its predictor out of step with the interface's.
    void Skip(int64_t count);
    std::vector<double> Take(int32_t count);

    int64_t NextIndex() const { return next_; }

private:
    uint32_t Next();
    bool Dropped(int64_t index) const;

    AudioSource audio_;
    MarkingPredictor predictor_;
    std::set<int64_t> broken_;
    std::map<int64_t, int64_t> drops_; // first index -> end index, stretches apart
    int64_t next_ = 0;
};

// The indexes of the samples that disagree with the marking as a detector reset before the first of
// them predicts it, in order; for finding where a detector that starts mid-stream locks.
std::vector<int64_t> InconsistentFromReset(const std::vector<double>& samples);

} // namespace kestrum_test
