// The pump's cost per URB with 16 clients at 384 kHz, the highest rate the driver knows, on the model
// that streams it (Sefira: 2 capture and 2 playback channels of 4-byte subslots, packets of 48 and 49
// frames, one transaction per microframe; 2 frames per URB, 768 frames). Each client takes every
// channel of both sides, as the ASIO driver registers them. Beside it, a plain copy of the same bytes,
// so that the cost reads as a ratio.
//
// - WholePumpPerUrb: the real driver over the simulated bus in stepped time. One iteration steps the
//   bus over one URB period; its time is the time the driver's completion routines and DPC ran in it
//   (the bus measures them): the capture and playback completions with their pool lock, the pump with
//   its locks, the URB rebuild, the packet sizing, the 16 clients' 64-bit mix and its conversion, the
//   sends through the framework and the USB stack, the copy into 16 clients' buffers, the poll tick.
// - DataPathPerUrb: the audio work alone on a hand-built context: packet sizing, mix and conversion of
//   one playback URB, and the copy of one capture URB into the 16 clients.
// - RingCopyPerUrb: a plain copy of the same bytes through the same client rings: each client's
//   channels, one run each, from a URB into its capture block and from its playback block into a URB,
//   at a position that moves on by a URB's frames and wraps at the end of the ring, as the driver's.
// - PlainCopyPerUrb: memcpy of each client's capture bytes from a URB and its playback bytes to one,
//   between the same two cached buffers every time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <halvex/ControlCodes.h>
#include <vq/sim/TestBench.h>

#include "tests/EngineContext.h"

namespace
{

using driver_test::EngineContext;
using driver_test::EngineSetup;
using driver_test::EngineUrb;

constexpr ULONG Rate = 384000;
constexpr ULONG CaptureChannels = 2;
constexpr ULONG PlaybackChannels = 2;
constexpr ULONG SubslotBytes = 4;
constexpr ULONG FramesPerPacket = Rate / 8000; // 48
constexpr ULONG PacketCount = 16;              // 8 packets per frame, 2 frames per URB
constexpr ULONG UrbFrames = FramesPerPacket * PacketCount;
constexpr ULONG FramesPerHalf = 8192;
constexpr ULONG Clients = 16;

constexpr size_t CaptureBytesPerClient = static_cast<size_t>(UrbFrames) * CaptureChannels * sizeof(LONG);
constexpr size_t PlaybackBytesPerClient = static_cast<size_t>(UrbFrames) * PlaybackChannels * sizeof(LONG);
constexpr int64_t BytesPerUrb =
    Clients * static_cast<int64_t>(CaptureBytesPerClient + PlaybackBytesPerClient);

std::vector<uint8_t> Le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> Words(uint32_t first, uint32_t second)
{
    auto bytes = Le32(first);
    const auto more = Le32(second);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// A Sefira streaming at 384 kHz with 16 clients attached and started.
class StreamingSefira
{
public:
    StreamingSefira()
    {
        bench.SetFrame(1000);
        auto description = vq::sim::Preset("sefira");
        description.sampleRate = Rate;
        device = &bench.Plug(description);
        control = bench.Open(*device);
        requests = bench.Open(*device, true);
        buffers.assign(Clients, std::vector<int32_t>(static_cast<size_t>(CaptureChannels + PlaybackChannels) *
                                                         2 * FramesPerHalf,
                                                     0x100));
        for (auto& buffer : buffers)
        {
            const auto reply = control.Ioctl(IOCTL_REGISTER_CLIENT, Words(0x3, 0x3), 4);
            const uint32_t id = reply.output[0] | reply.output[1] << 8 | reply.output[2] << 16 |
                                static_cast<uint32_t>(reply.output[3]) << 24;
            pending.push_back(requests.StartInPlace(IOCTL_ATTACH_BUFFER, Words(id, 0), buffer.data(),
                                                    static_cast<uint32_t>(buffer.size() * sizeof(int32_t))));
            for (uint8_t half = 0; half < 2; ++half)
            {
                auto input = Le32(id);
                input.push_back(half);
                pending.push_back(requests.Start(IOCTL_WAIT_BUFFER_HALF, input, 25));
            }
        }
        bench.StepFrames(40);
    }

    // The time the driver's completions and pump of one URB period took.
    std::chrono::nanoseconds OneUrbPeriod()
    {
        const auto before = bench.Bus().DispatchTime();
        bench.StepFrames(2);
        return bench.Bus().DispatchTime() - before;
    }

    vq::sim::TestBench bench;
    vq::sim::Uac2Device* device = nullptr;
    vq::sim::File control;
    vq::sim::File requests;
    std::vector<std::vector<int32_t>> buffers;
    std::vector<std::unique_ptr<vq::sim::PendingIoctl>> pending;
};

void WholePumpPerUrb(benchmark::State& state)
{
    StreamingSefira sefira;
    for (auto _ : state)
        state.SetIterationTime(std::chrono::duration<double>(sefira.OneUrbPeriod()).count());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BytesPerUrb);
}
BENCHMARK(WholePumpPerUrb)->UseManualTime();

EngineSetup Setup384k()
{
    EngineSetup setup;
    setup.captureChannels = CaptureChannels;
    setup.playbackChannels = PlaybackChannels;
    setup.subslotSize = SubslotBytes;
    setup.framesPerUrb = 2;
    setup.samplesPerMs = Rate / 1000;
    setup.samplesPerMicroframe = FramesPerPacket << 16;
    setup.captureMaxPacket = FramesPerPacket * CaptureChannels * SubslotBytes;
    setup.playbackMaxPacket = (FramesPerPacket + 1) * PlaybackChannels * SubslotBytes;
    return setup;
}

// The hand-built context's clients and URBs.
struct DataPathFixture
{
    DataPathFixture() : engine(Setup384k()), capture(engine.CaptureUrb()), playback(engine.PlaybackUrb())
    {
        for (ULONG client = 0; client < Clients; ++client)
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

void DataPathPerUrb(benchmark::State& state)
{
    // The stand-in's kernel services (performance counter, spin locks) need a bus; each run has its own,
    // so that the benchmarks run alone and in any order.
    vq::sim::TestBench bench;
    DataPathFixture fixture;
    for (auto _ : state)
    {
        fixture.Pump();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BytesPerUrb);
}
BENCHMARK(DataPathPerUrb);

void PlainCopyPerUrb(benchmark::State& state)
{
    std::vector<LONG> wire(static_cast<size_t>(UrbFrames) * (CaptureChannels + PlaybackChannels));
    std::vector<std::vector<LONG>> clients(Clients, std::vector<LONG>(wire.size()));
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

// Copies a run of Frames samples between a URB's channel (linear) and a ring channel of RingFrames
// samples from Position, wrapping at the ring's end.
void CopyIntoRing(int32_t* ring, const int32_t* urb, size_t position, size_t frames, size_t ringFrames)
{
    const size_t first = std::min(frames, ringFrames - position);
    std::memcpy(ring + position, urb, first * sizeof(int32_t));
    std::memcpy(ring, urb + first, (frames - first) * sizeof(int32_t));
}

void CopyOutOfRing(int32_t* urb, const int32_t* ring, size_t position, size_t frames, size_t ringFrames)
{
    const size_t first = std::min(frames, ringFrames - position);
    std::memcpy(urb, ring + position, first * sizeof(int32_t));
    std::memcpy(urb + first, ring, (frames - first) * sizeof(int32_t));
}

void RingCopyPerUrb(benchmark::State& state)
{
    constexpr size_t RingFrames = 2 * FramesPerHalf;
    std::vector<int32_t> capture(static_cast<size_t>(UrbFrames) * CaptureChannels, 0x100);
    std::vector<int32_t> playback(static_cast<size_t>(UrbFrames) * PlaybackChannels);
    // Each client's ring as it attaches it: its capture channels' runs, then its playback channels'.
    std::vector<std::vector<int32_t>> rings(
        Clients, std::vector<int32_t>((CaptureChannels + PlaybackChannels) * RingFrames, 0x100));
    size_t position = 0;
    for (auto _ : state)
    {
        for (auto& ring : rings)
        {
            for (size_t channel = 0; channel < CaptureChannels; ++channel)
                CopyIntoRing(ring.data() + channel * RingFrames, capture.data() + channel * UrbFrames,
                             position, UrbFrames, RingFrames);
            for (size_t channel = 0; channel < PlaybackChannels; ++channel)
                CopyOutOfRing(playback.data() + channel * UrbFrames,
                              ring.data() + (CaptureChannels + channel) * RingFrames, position, UrbFrames,
                              RingFrames);
        }
        position = (position + UrbFrames) % RingFrames;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BytesPerUrb);
}
BENCHMARK(RingCopyPerUrb);

} // namespace

BENCHMARK_MAIN();
