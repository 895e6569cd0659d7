#include "kestrum/MarkingDetector.h"

#include "kestrum/MarkingConstants.h"
#include "kestrum/SampleConversion.h"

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

uint32_t PredictedMarkingBit(const ChannelDetector& detector)
{
    return ((detector.shiftRegister >> K::kTapNewest) ^ (detector.shiftRegister >> K::kTapOlder) ^
            detector.check) &
           1;
}

void AdvanceCheck(ChannelDetector& detector, uint32_t bits)
{
    const uint32_t audio = bits & kAudioBits;
    uint32_t combined = K::kGroupTables[0][audio & 0xF] ^ K::kGroupTables[1][(audio >> 4) & 0xF] ^
                        K::kGroupTables[2][(audio >> 8) & 0xF] ^ K::kGroupTables[3][(audio >> 12) & 0xF] ^
                        K::kGroupTables[4][(audio >> 16) & 0xF] ^ K::kGroupTables[5][(audio >> 20) & 0xF];
    if (audio == 0 || audio == kAudioBits)
        combined |= K::kFlagBit;
    combined ^= K::kShiftTable[detector.shiftRegister & 0x3F];
    detector.check = combined ^ (detector.check >> 1);
    detector.shiftRegister = (detector.shiftRegister >> 1) | ((bits & 1) << K::kShiftRegisterTop);
}

void StepUnlocked(ChannelDetector& detector, bool consistent, int32_t channel, BlockContext& block)
{
    const uint32_t lost = detector.lossCount;
    detector.lossCount = lost + 1;
    if (lost >= block.Rate())
    {
        if (detector.state != MarkingNone)
            block.AddEvent(EventGapFound, channel, detector.lossPosition, detector.lossTime, 0);
        detector.state = MarkingNone;
    }
    if (consistent)
        --detector.sync;
    else
        detector.sync = kSamplesToRelock;
}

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

// Returns true when the hold-off ran out at this sample.
bool StepSample(ChannelDetector& detector, uint32_t bits, int32_t index, int32_t channel, BlockContext& block)
{
    bool holdOffEnded = false;
    if (detector.holdOff > 0)
        holdOffEnded = --detector.holdOff == 0;

    const bool consistent = (bits & 1) == PredictedMarkingBit(detector);
    if (detector.sync != 0)
        StepUnlocked(detector, consistent, channel, block);
    else if (consistent)
        StepLockedConsistent(detector, index, channel, block);
    else
        StepLockedInconsistent(detector, index, channel, block);

    AdvanceCheck(detector, bits);
    return holdOffEnded;
}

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
        const auto channel = static_cast<int32_t>(c);
        bool holdOffEnded = false;
        for (int32_t i = 0; i < frameCount; ++i)
        {
            const double sample = in[i];
            out[i] = sample;
            holdOffEnded |= StepSample(detector, SampleBits24(sample), i, channel, block);
        }
        const ChannelDetector& before = target.detectors[c];
        changed |= holdOffEnded || detector.state != before.state || detector.errorCount != before.errorCount;
        target.detectors[c] = detector;
    }
    return changed;
}

} // namespace Vorq
