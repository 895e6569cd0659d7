// Proof that signals without information never look like a marking with our integrity constants:
// every constant value (all 2^24 of them), any alternation of two values, any signal that holds each
// value for 32 samples or more, and a screened set of short periodic signals and ramps.
#include "FakeServices.h"
#include "MarkingEncoder.h"

#include "kestrum/MarkingConstants.h"
#include "kestrum/MarkingDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrum_test
{

using namespace Vorq;

namespace
{

namespace K = KestrumConstants;

uint32_t Parity(uint32_t value)
{
    return static_cast<uint32_t>(std::popcount(value)) & 1;
}

uint32_t CombinedGroups(uint32_t audio)
{
    uint32_t combined = 0;
    for (unsigned group = 0; group < 6; ++group)
        combined ^= K::kGroupTables[group][(audio >> (4 * group)) & 0xF];
    return combined;
}

TEST(MarkingConstantsTest, TablesHaveTheParityStructureThatRulesOutTrivialSignals)
{
    for (unsigned group = 0; group < 6; ++group)
    {
        const auto& table = K::kGroupTables[group];
        const std::set<uint8_t> distinct(table.begin(), table.end());
        EXPECT_EQ(16u, distinct.size()) << "every audio value of a group changes the check, table " << group;
        for (const uint8_t entry : table)
        {
            EXPECT_EQ(Parity(table[0] & 0x55), Parity(entry & 0x55)) << "table " << group;
            EXPECT_EQ(Parity(table[0] & 0xAA), Parity(entry & 0xAA)) << "table " << group;
        }
    }
    const uint32_t evenParity = Parity(CombinedGroups(0) & 0x55);
    const uint32_t oddParity = Parity(CombinedGroups(0) & 0xAA);
    EXPECT_NE(Parity(K::kShiftTable[0]), evenParity ^ oddParity);
    EXPECT_EQ(Parity(K::kShiftTable[63]), evenParity ^ oddParity);
    EXPECT_NE(0u, CombinedGroups(0x000000) & K::kFlagBit);
    EXPECT_NE(0u, CombinedGroups(0xFFFFFE) & K::kFlagBit);
    EXPECT_NE(K::kTapNewest, K::kTapOlder);
    EXPECT_LE(K::kTapNewest, K::kShiftRegisterTop);
}

// Many detectors side by side, one signal each, through the real CheckBlock.
class DetectorBank
{
public:
    explicit DetectorBank(size_t count) : detectors_(count), inputs_(count), outputs_(count) {}

    size_t Size() const { return detectors_.size(); }

    void Reset()
    {
        for (ChannelDetector& detector : detectors_)
            ResetDetector(detector);
        events_->ClearEvents();
    }

    // Detector d holds the value `value(d)` for `frames` samples.
    void RunConstant(const std::function<uint32_t(size_t)>& value, int32_t frames)
    {
        for (size_t d = 0; d < Size(); ++d)
            inputs_[d].assign(static_cast<size_t>(frames), ToSample(value(d)));
        Run(frames);
    }

    // Runs frames samples of signal(detector index, sample index), starting at sample `first`.
    void RunSignal(const std::function<uint32_t(size_t, int64_t)>& signal, int64_t first, int32_t frames)
    {
        for (size_t d = 0; d < Size(); ++d)
        {
            inputs_[d].resize(static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i)
                inputs_[d][static_cast<size_t>(i)] = ToSample(signal(d, first + i));
        }
        Run(frames);
    }

    const ChannelDetector& operator[](size_t index) const { return detectors_[index]; }
    uint32_t EventCount() const { return events_->Count(); }

private:
    void Run(int32_t frames)
    {
        std::vector<const double*> in(Size());
        std::vector<double*> out(Size());
        for (size_t d = 0; d < Size(); ++d)
        {
            outputs_[d].resize(static_cast<size_t>(frames));
            in[d] = inputs_[d].data();
            out[d] = outputs_[d].data();
        }
        CheckBlock(MarkingCheckTarget{detectors_, *events_, host_, clock_}, in.data(), out.data(), frames);
    }

    std::vector<ChannelDetector> detectors_;
    std::vector<std::vector<double>> inputs_;
    std::vector<std::vector<double>> outputs_;
    std::unique_ptr<KestrumEventList> events_ = std::make_unique<KestrumEventList>();
    FakeHost host_;
    FakeClock clock_;
};

struct Snapshot
{
    uint32_t check;
    uint32_t shiftRegister;
    int32_t sync;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const ChannelDetector& detector)
{
    return {detector.check, detector.shiftRegister, detector.sync};
}

// Every constant, or every KESTRUM_CONSTANT_STRIDE-th where the build makes each step slow.
#ifndef KESTRUM_CONSTANT_STRIDE
#define KESTRUM_CONSTANT_STRIDE 1
#endif

TEST(MarkingConstantsTest, NoConstantValueEverLocks)
{
    // A constant settles within 31 samples; if the 32nd sample is inconsistent and the 33rd leaves
    // the detector exactly as the 32nd did, every later sample repeats it and the lock never comes.
    constexpr uint32_t kStride = KESTRUM_CONSTANT_STRIDE;
    DetectorBank bank(8192);
    for (uint32_t base = 0; base < 0x1000000; base += static_cast<uint32_t>(bank.Size()) * kStride)
    {
        bank.Reset();
        const auto constant = [base](size_t d) {
            // The last value, all ones, is always among those taken.
            return std::min<uint32_t>(base + static_cast<uint32_t>(d) * kStride, 0xFFFFFF);
        };
        bank.RunConstant(constant, 32);
        std::vector<Snapshot> settled;
        for (size_t d = 0; d < bank.Size(); ++d)
            settled.push_back(Take(bank[d]));
        bank.RunConstant(constant, 1);
        for (size_t d = 0; d < bank.Size(); ++d)
        {
            ASSERT_EQ(kSamplesToRelock, settled[d].sync) << std::hex << constant(d);
            ASSERT_EQ(settled[d], Take(bank[d])) << std::hex << constant(d);
            ASSERT_EQ(MarkingNone, bank[d].state);
        }
        ASSERT_EQ(0u, bank.EventCount());
    }
}

TEST(MarkingConstantsTest, NoAlternationOfTwoValuesEverLocks)
{
    // Settled within 64 samples, the detector repeats every two samples, at least one of which is
    // inconsistent (both, when the two values share their marking bit).
    DetectorBank bank(4096);
    const AudioSource first = NoiseAudio(101);
    const AudioSource second = NoiseAudio(202);
    for (int round = 0; round < 4; ++round)
    {
        bank.Reset();
        const auto pair = [&, round](size_t d, int64_t i) {
            const auto key = static_cast<int64_t>(d) + round * 4096;
            if (round == 0 && d < 4)
                return (i % 2 == 0 ? std::array{0u, 0xFFFFFFu, 0x7FFFFFu, 1u}
                                   : std::array{1u, 0xFFFFFEu, 0x800000u, 0xFFFFFFu})[d];
            return i % 2 == 0 ? first(key) : second(key);
        };
        bank.RunSignal(pair, 0, 64);
        std::vector<Snapshot> settled;
        for (size_t d = 0; d < bank.Size(); ++d)
            settled.push_back(Take(bank[d]));
        bank.RunSignal(pair, 64, 1);
        std::vector<int32_t> firstSync;
        for (size_t d = 0; d < bank.Size(); ++d)
            firstSync.push_back(bank[d].sync);
        bank.RunSignal(pair, 65, 1);
        for (size_t d = 0; d < bank.Size(); ++d)
        {
            const bool sameBit = ((pair(d, 0) ^ pair(d, 1)) & 1) == 0;
            if (sameBit)
                ASSERT_TRUE(firstSync[d] == kSamplesToRelock && bank[d].sync == kSamplesToRelock)
                    << round << " " << d;
            else
                ASSERT_TRUE(firstSync[d] == kSamplesToRelock || bank[d].sync == kSamplesToRelock)
                    << round << " " << d;
            ASSERT_EQ(settled[d], Take(bank[d])) << round << " " << d;
            ASSERT_EQ(MarkingNone, bank[d].state);
        }
        ASSERT_EQ(0u, bank.EventCount());
    }
}

TEST(MarkingConstantsTest, SignalsHoldingEachValueFor32SamplesNeverLock)
{
    // Each value settles by its 32nd sample, so no run of consistent samples can reach 32.
    DetectorBank bank(64);
    bank.Reset();
    const AudioSource values = NoiseAudio(303);
    const auto held = [&](size_t d, int64_t i) {
        const int64_t hold = 32 + static_cast<int64_t>(d);
        return values(static_cast<int64_t>(d) * 1000003 + i / hold);
    };
    for (int64_t at = 0; at < 200000; at += 5000)
        bank.RunSignal(held, at, 5000);
    EXPECT_EQ(0u, bank.EventCount());
}

struct ScreenedSignal
{
    std::string name;
    std::function<uint32_t(int64_t)> value;
};

std::vector<ScreenedSignal> ScreenedSignals()
{
    std::vector<ScreenedSignal> signals;
    for (int64_t half = 2; half < 32; ++half)
        signals.push_back({"24-bit square, half period " + std::to_string(half),
                           [half](int64_t i) { return (i / half) % 2 == 0 ? 0x7FFFFFu : 0x800000u; }});
    for (int64_t half = 2; half < 8; ++half)
        signals.push_back({"16-bit square, half period " + std::to_string(half),
                           [half](int64_t i) { return (i / half) % 2 == 0 ? 0x7FFF00u : 0x800000u; }});
    for (int64_t period = 3; period <= 32; ++period)
        signals.push_back({"24-bit impulses, period " + std::to_string(period),
                           [period](int64_t i) { return i % period == 0 ? 0x7FFFFFu : 0u; }});
    for (int64_t period = 3; period <= 8; ++period)
        signals.push_back({"16-bit impulses, period " + std::to_string(period),
                           [period](int64_t i) { return i % period == 0 ? 0x7FFF00u : 0u; }});
    signals.push_back({"rising ramp", [](int64_t i) { return static_cast<uint32_t>(i) & 0xFFFFFF; }});
    signals.push_back({"falling ramp", [](int64_t i) { return static_cast<uint32_t>(-i) & 0xFFFFFF; }});
    signals.push_back({"16-bit ramp", [](int64_t i) { return static_cast<uint32_t>(i << 8) & 0xFFFFFF; }});
    return signals;
}

TEST(MarkingConstantsTest, ScreenedPeriodicSignalsAndRampsNeverLock)
{
    // 30000 samples cover every state that a period of up to 64 samples can reach (256 check values
    // per phase, after 31 samples to settle).
    const std::vector<ScreenedSignal> signals = ScreenedSignals();
    DetectorBank bank(signals.size());
    bank.Reset();
    const auto signal = [&](size_t d, int64_t i) { return signals[d].value(i); };
    for (int64_t at = 0; at < 30000; at += 3000)
        bank.RunSignal(signal, at, 3000);
    for (size_t d = 0; d < signals.size(); ++d)
        EXPECT_EQ(MarkingNone, bank[d].state) << signals[d].name;
    EXPECT_EQ(0u, bank.EventCount());
}

} // namespace
} // namespace kestrum_test
