// CheckBlock on 512-frame stereo blocks of marked and of unmarked audio, and a plain pass that only
// copies the same samples and reads their marking bit, as tight a loop as the compiler makes of it.
// Items are samples (frames times channels).
#include "FakeServices.h"
#include "MarkingEncoder.h"

#include "kestrum/KestrumMonitor.h"
#include "kestrum/SampleConversion.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

using namespace Vorq;
using namespace kestrum_test;

constexpr int32_t kBlock = 512;
// Four seconds, cycled through block by block; the jump back to the start breaks the marking, so the
// marked run meets an error (and relocks) once every 375 blocks, as a real recording might.
constexpr int32_t kFrames = 48000 * 4;

struct StereoAudio
{
    explicit StereoAudio(bool marked)
    {
        for (uint32_t c = 0; c < 2; ++c)
        {
            MarkingEncoder encoder(NoiseAudio(c + 1));
            if (!marked)
                encoder.DropMarking(0, kFrames);
            input[c] = encoder.Take(kFrames);
            output[c].resize(kBlock);
        }
    }

    std::vector<double> input[2];
    std::vector<double> output[2];
};

void RunCheckBlock(benchmark::State& state, bool marked)
{
    StereoAudio audio(marked);
    FakeHost host;
    host.rate = 48000;
    FakeClock clock;
    auto monitor = std::make_unique<KestrumMonitor>(CheckerKind::Stereo, host, clock);
    double* outputs[2] = {audio.output[0].data(), audio.output[1].data()};
    int32_t at = 0;
    for (auto _ : state)
    {
        const double* inputs[2] = {audio.input[0].data() + at, audio.input[1].data() + at};
        benchmark::DoNotOptimize(monitor->CheckBlock(inputs, outputs, kBlock));
        benchmark::ClobberMemory();
        at = (at + kBlock) % (kFrames - kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}

void BM_CheckBlockMarked(benchmark::State& state)
{
    RunCheckBlock(state, true);
}

void BM_CheckBlockUnmarked(benchmark::State& state)
{
    RunCheckBlock(state, false);
}

// Copies one channel's block and counts its marking bits. Out of line, so that the count stays in a
// processor register across the rare call for an out-of-range sample.
[[gnu::noinline]] uint32_t PassChannel(const double* in, double* out, int32_t frames)
{
    uint32_t ones = 0;
    for (int32_t i = 0; i < frames; ++i)
    {
        const double sample = in[i];
        out[i] = sample;
        ones += SampleBits24(sample) & 1;
    }
    return ones;
}

void BM_PlainPass(benchmark::State& state)
{
    StereoAudio audio(true);
    int32_t at = 0;
    for (auto _ : state)
    {
        uint32_t ones = 0;
        for (int c = 0; c < 2; ++c)
            ones += PassChannel(audio.input[c].data() + at, audio.output[c].data(), kBlock);
        benchmark::DoNotOptimize(ones);
        benchmark::ClobberMemory();
        at = (at + kBlock) % (kFrames - kBlock);
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 2);
}

BENCHMARK(BM_CheckBlockMarked);
BENCHMARK(BM_CheckBlockUnmarked);
BENCHMARK(BM_PlainPass);

} // namespace

BENCHMARK_MAIN();
