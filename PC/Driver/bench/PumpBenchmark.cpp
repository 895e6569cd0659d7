// The pump's audio work per URB with 16 clients at 384 kHz, the highest rate the driver knows: the
// capture URB copied into every client's buffer, the playback URB sized, mixed from every client and
// converted. Beside it, a plain copy of the same bytes, so that the cost reads as a ratio.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <vq/sim/TestBench.h>

#include "tests/EngineContext.h"

namespace
{

using driver_test::EngineContext;
using driver_test::EngineSetup;
using driver_test::EngineUrb;

constexpr ULONG CaptureChannels = 8;
constexpr ULONG PlaybackChannels = 10;
constexpr ULONG SubslotBytes = 4;
constexpr ULONG FramesPerPacket = 48; // 384 kHz: 48 samples per microframe
constexpr ULONG PacketCount = 16;     // 8 packets per frame, 2 frames per URB
constexpr ULONG UrbFrames = FramesPerPacket * PacketCount;
constexpr ULONG FramesPerHalf = 4096;

EngineSetup Setup384k()
{
    EngineSetup setup;
    setup.captureChannels = CaptureChannels;
    setup.playbackChannels = PlaybackChannels;
    setup.subslotSize = SubslotBytes;
    setup.framesPerUrb = 2;
    setup.samplesPerMs = 384;
    setup.samplesPerMicroframe = FramesPerPacket << 16;
    setup.captureMaxPacket = FramesPerPacket * CaptureChannels * SubslotBytes;
    setup.playbackMaxPacket = (FramesPerPacket + 1) * PlaybackChannels * SubslotBytes;
    return setup;
}

// Sixteen clients that take every channel of both sides, as the ASIO driver registers them.
struct PumpFixture
{
    PumpFixture() : engine(Setup384k()), capture(engine.CaptureUrb()), playback(engine.PlaybackUrb())
    {
        for (ULONG client = 0; client < MaximumClients; ++client)
            engine.AddClient((1u << CaptureChannels) - 1, (1u << PlaybackChannels) - 1, FramesPerHalf);
        std::vector<UCHAR> bytes(static_cast<size_t>(UrbFrames) * CaptureChannels * SubslotBytes);
        for (size_t byte = 0; byte < bytes.size(); ++byte)
            bytes[byte] = static_cast<UCHAR>(byte * 7);
        capture.Complete(
            1000, std::vector<ULONG>(PacketCount, FramesPerPacket * CaptureChannels * SubslotBytes), bytes);
        engine.Context()->NextUrbFrame = 1000;
    }

    void Pump()
    {
        FillPlaybackPackets(engine.Context(), playback.Isoc(), engine.Context()->NextUrbFrame);
        DistributeCapturePackets(engine.Context(), capture.Isoc());
    }

    EngineContext engine;
    EngineUrb capture;
    EngineUrb playback;
};

// The stand-in's kernel services (performance counter, spin locks) need a bus.
void EnsureBus()
{
    static vq::sim::TestBench bench;
}

constexpr size_t CaptureBytesPerClient = static_cast<size_t>(UrbFrames) * CaptureChannels * sizeof(LONG);
constexpr size_t PlaybackBytesPerClient = static_cast<size_t>(UrbFrames) * PlaybackChannels * sizeof(LONG);
constexpr int64_t BytesPerUrb =
    MaximumClients * static_cast<int64_t>(CaptureBytesPerClient + PlaybackBytesPerClient);

void PumpPerUrb(benchmark::State& state)
{
    EnsureBus();
    PumpFixture fixture;
    for (auto _ : state)
    {
        fixture.Pump();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BytesPerUrb);
}
BENCHMARK(PumpPerUrb);

// The same bytes moved by memcpy: each client's capture samples from the URB, its playback samples
// out to the wire.
void PlainCopyPerUrb(benchmark::State& state)
{
    EnsureBus();
    PumpFixture fixture;
    std::vector<LONG> wire(static_cast<size_t>(UrbFrames) * (CaptureChannels + PlaybackChannels));
    std::vector<std::vector<LONG>> clients(MaximumClients, std::vector<LONG>(wire.size()));
    for (auto _ : state)
    {
        for (auto& client : clients)
        {
            std::memcpy(client.data(), wire.data(), CaptureBytesPerClient);
            std::memcpy(wire.data() + CaptureBytesPerClient / sizeof(LONG),
                        client.data() + CaptureBytesPerClient / sizeof(LONG), PlaybackBytesPerClient);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BytesPerUrb);
}
BENCHMARK(PlainCopyPerUrb);

} // namespace

BENCHMARK_MAIN();
