// The pump's cost per URB on the model that streams the highest rate the driver knows (Sefira: 2
// capture and 2 playback channels of 4-byte subslots, one transaction per microframe, 2 frames per
// URB), with 1, 4 or 16 clients at 48, 96, 192 or 384 kHz. Each client takes every channel of both
// sides, as the ASIO driver registers them. Beside it, plain loops and copies over the same bytes, so
// that the cost reads as a ratio.
//
// - WholePumpPerUrb: the real driver over the simulated bus in stepped time. One iteration steps the
//   bus over one URB period; its time is the time the driver's completion routines and DPC ran in it
//   (the bus measures them): the capture and playback completions with their pool lock, the pump with
//   its locks, the URB rebuild, the packet sizing, the clients' 64-bit mix and its conversion, the
//   sends through the framework and the USB stack, the copy into the clients' buffers, the poll tick.
// - DataPathPerUrb: the audio work alone on a hand-built context, at dispatch level as the pump's DPC
//   runs it: packet sizing, mix and conversion of one playback URB, and the copy of one capture URB
//   into the clients.
// - ExactLoopPerUrb: straight loops over the same client rings that compute the same bytes: each
//   client's capture channels shifted into its ring, and each wire sample the clamped 64-bit sum of
//   the clients' playback samples, in the wire's interleaved subslots. Its set-up checks that they are
//   the bytes the driver writes.
// - RingCopyPerUrb: a plain copy of the same bytes through client rings: each client's channels, one
//   run each, from a URB into its capture block and from its playback block into a URB, at a position
//   that moves on by a URB's frames and wraps at the end of the ring, as the driver's.
// - PlainCopyPerUrb: memcpy of each client's capture bytes from a URB and its playback bytes to one,
//   between the same buffers every time.
// Both copies run over two allocations (argument allocation 0 and 1: the same buffers placed at
// another offset), since where the buffers lie alone changes what a copy costs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <halvex/ControlCodes.h>
#include <vq/sim/TestBench.h>

#include "bench/ScalingTable.h"
#include "tests/EngineContext.h"

namespace
{

using driver_test::EngineContext;
using driver_test::EngineSetup;
using driver_test::EngineUrb;

constexpr ULONG CaptureChannels = 2;
constexpr ULONG PlaybackChannels = 2;
constexpr ULONG SubslotBytes = 4;
constexpr ULONG PacketCount = 16; // 8 packets per frame, 2 frames per URB
constexpr ULONG FramesPerHalf = 8192;
constexpr ULONG Allocations = 2;
constexpr size_t StreamLogEntries = 64;

// One stream of the benchmarks' grid: clients and rate from the arguments {clients, kHz}.
struct Stream
{
    explicit Stream(const benchmark::State& state)
        : clients(static_cast<ULONG>(state.range(0))), rate(static_cast<ULONG>(state.range(1)) * 1000)
    {
    }

    ULONG FramesPerPacket() const { return rate / 8000; }
    ULONG UrbFrames() const { return FramesPerPacket() * PacketCount; }
    size_t CaptureBytesPerClient() const
    {
        return static_cast<size_t>(UrbFrames()) * CaptureChannels * sizeof(LONG);
    }
    size_t PlaybackBytesPerClient() const
    {
        return static_cast<size_t>(UrbFrames()) * PlaybackChannels * sizeof(LONG);
    }
    int64_t BytesPerUrb() const
    {
        return clients * static_cast<int64_t>(CaptureBytesPerClient() + PlaybackBytesPerClient());
    }

    ULONG clients;
    ULONG rate;
};

void Grid(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"clients", "khz"});
    for (const int clients : {1, 4, 16})
        for (const int khz : {48, 96, 192, 384})
            benchmark->Args({clients, khz});
}

void Largest(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"allocation"});
    for (ULONG allocation = 0; allocation < Allocations; ++allocation)
        benchmark->Arg(allocation);
}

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

// A Sefira streaming at the stream's rate with its clients attached and started.
class StreamingSefira
{
public:
    explicit StreamingSefira(const Stream& stream)
    {
        bench.SetFrame(1000);
        auto description = vq::sim::Preset("sefira");
        description.sampleRate = stream.rate;
        device = &bench.Plug(description);
        // Nothing here reads what the interface logs; a log that grew through the run would put the
        // simulated bus's allocations into the time of the driver's sends.
        device->SetStreamLogLimit(StreamLogEntries);
        control = bench.Open(*device);
        requests = bench.Open(*device, true);
        buffers.assign(
            stream.clients,
            std::vector<int32_t>(static_cast<size_t>(CaptureChannels + PlaybackChannels) * 2 * FramesPerHalf,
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
    const Stream stream(state);
    StreamingSefira sefira(stream);
    for (auto _ : state)
        state.SetIterationTime(std::chrono::duration<double>(sefira.OneUrbPeriod()).count());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.BytesPerUrb());
}
BENCHMARK(WholePumpPerUrb)->Apply(Grid)->UseManualTime();

EngineSetup SetupFor(const Stream& stream)
{
    EngineSetup setup;
    setup.captureChannels = CaptureChannels;
    setup.playbackChannels = PlaybackChannels;
    setup.subslotSize = SubslotBytes;
    setup.framesPerUrb = 2;
    setup.samplesPerMs = stream.rate / 1000;
    setup.samplesPerMicroframe = stream.FramesPerPacket() << 16;
    setup.captureMaxPacket = stream.FramesPerPacket() * CaptureChannels * SubslotBytes;
    setup.playbackMaxPacket = (stream.FramesPerPacket() + 1) * PlaybackChannels * SubslotBytes;
    return setup;
}

// The hand-built context's clients and URBs: a full capture URB, and playback rings of random samples
// with full-scale runs, so that sums clamp.
struct DataPathFixture
{
    explicit DataPathFixture(const Stream& stream)
        : engine(SetupFor(stream)), capture(engine.CaptureUrb()), playback(engine.PlaybackUrb())
    {
        std::mt19937 random(stream.clients * 1000 + stream.rate);
        for (ULONG client = 0; client < stream.clients; ++client)
        {
            ClientSlot& slot =
                engine.AddClient((1u << CaptureChannels) - 1, (1u << PlaybackChannels) - 1, FramesPerHalf);
            for (ULONG k = 0; k < PlaybackChannels; ++k)
                for (ULONG position = 0; position < 2 * FramesPerHalf; ++position)
                    EngineContext::SetSample(slot.PlaybackSide, k, position,
                                             position % 64 < 8 ? 0x7FFFFF00 : static_cast<LONG>(random()));
        }
        std::vector<UCHAR> bytes(static_cast<size_t>(stream.UrbFrames()) * CaptureChannels * SubslotBytes);
        for (size_t byte = 0; byte < bytes.size(); ++byte)
            bytes[byte] = static_cast<UCHAR>(byte * 7);
        capture.Complete(
            1000, std::vector<ULONG>(PacketCount, stream.FramesPerPacket() * CaptureChannels * SubslotBytes),
            bytes);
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

// The pump's DPC runs at dispatch level, where the client lock's raise and lower cost nothing. The
// loops and copies beside it run there too, so that all of them run at the priority the stand-in
// gives a DPC.
class DispatchLevel
{
public:
    DispatchLevel() { KeRaiseIrql(DISPATCH_LEVEL, &previous); }
    ~DispatchLevel() { KeLowerIrql(previous); }
    DispatchLevel(const DispatchLevel&) = delete;
    DispatchLevel& operator=(const DispatchLevel&) = delete;

private:
    KIRQL previous = PASSIVE_LEVEL;
};

void DataPathPerUrb(benchmark::State& state)
{
    const Stream stream(state);
    // The stand-in's kernel services (performance counter, spin locks) need a bus; each run has its own,
    // so that the benchmarks run alone and in any order.
    vq::sim::TestBench bench;
    DataPathFixture fixture(stream);
    {
        DispatchLevel dispatch;
        for (auto _ : state)
        {
            fixture.Pump();
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.BytesPerUrb());
}
BENCHMARK(DataPathPerUrb)->Apply(Grid);

// The same bytes as the driver's pump in straight loops over the fixture's rings (channel after
// channel, as its clients attach them) and URBs: each client's positions move on by the URB's frames
// and wrap at the ring's end.
class ExactLoop
{
public:
    ExactLoop(DataPathFixture& fixture, const Stream& stream)
        : context(*fixture.engine.Context()), frames(stream.UrbFrames()), urb(fixture.capture.Data()),
          wire(static_cast<size_t>(stream.UrbFrames()) * PlaybackChannels * SubslotBytes)
    {
        for (ULONG index = 0; index < context.ClientCount; ++index)
        {
            capturePositions.push_back(context.Clients[index].CaptureSide.Position);
            playbackPositions.push_back(context.Clients[index].PlaybackSide.Position);
        }
    }

    void Pump()
    {
        const ULONG size = 2 * FramesPerHalf;
        for (ULONG index = 0; index < context.ClientCount; ++index)
        {
            const ClientSide& side = context.Clients[index].CaptureSide;
            for (ULONG channel = 0; channel < CaptureChannels; ++channel)
            {
                LONG* ring = side.Block + static_cast<size_t>(channel) * side.ChannelStep;
                ForEachRun(capturePositions[index], [&](ULONG position, ULONG first, ULONG count) {
                    LONG* out = ring + position;
                    const UCHAR* in =
                        urb + (static_cast<size_t>(first) * CaptureChannels + channel) * SubslotBytes;
                    for (ULONG frame = 0; frame < count; ++frame)
                    {
                        ULONG word;
                        std::memcpy(&word, in + static_cast<size_t>(frame) * CaptureChannels * SubslotBytes,
                                    sizeof(word));
                        out[frame] = static_cast<LONG>(word << 8);
                    }
                });
            }
        }
        std::fill(sums.begin(), sums.end(), 0);
        for (ULONG index = 0; index < context.ClientCount; ++index)
        {
            const ClientSide& side = context.Clients[index].PlaybackSide;
            for (ULONG channel = 0; channel < PlaybackChannels; ++channel)
            {
                const LONG* ring = side.Block + static_cast<size_t>(channel) * side.ChannelStep;
                int64_t* sum = sums.data() + static_cast<size_t>(channel) * frames;
                ForEachRun(playbackPositions[index], [&](ULONG position, ULONG first, ULONG count) {
                    const LONG* in = ring + position;
                    int64_t* out = sum + first;
                    for (ULONG frame = 0; frame < count; ++frame)
                        out[frame] += in[frame];
                });
            }
        }
        for (ULONG frame = 0; frame < frames; ++frame)
            for (ULONG channel = 0; channel < PlaybackChannels; ++channel)
            {
                const int64_t sum = sums[static_cast<size_t>(channel) * frames + frame];
                const ULONG sample = static_cast<ULONG>(sum > INT32_MAX   ? INT32_MAX
                                                        : sum < INT32_MIN ? INT32_MIN
                                                                          : static_cast<LONG>(sum));
                UCHAR* out =
                    wire.data() + (static_cast<size_t>(frame) * PlaybackChannels + channel) * SubslotBytes;
                out[0] = static_cast<UCHAR>(sample);
                out[1] = static_cast<UCHAR>(sample >> 8);
                out[2] = static_cast<UCHAR>(sample >> 16);
                out[3] = static_cast<UCHAR>(sample >> 24);
            }
        for (ULONG index = 0; index < context.ClientCount; ++index)
        {
            capturePositions[index] = (capturePositions[index] + frames) % size;
            playbackPositions[index] = (playbackPositions[index] + frames) % size;
        }
    }

    const std::vector<UCHAR>& Wire() const { return wire; }

private:
    // The URB's frames as runs of the ring from Position: Visit(ring position, first frame, frames).
    template <typename Visit> void ForEachRun(ULONG Position, Visit&& visit) const
    {
        const ULONG size = 2 * FramesPerHalf;
        for (ULONG first = 0; first < frames;)
        {
            const ULONG count = std::min(frames - first, size - Position);
            visit(Position, first, count);
            first += count;
            Position = 0;
        }
    }

    DEVICE_CONTEXT& context;
    const ULONG frames;
    const UCHAR* const urb;
    std::vector<UCHAR> wire;
    std::vector<int64_t> sums = std::vector<int64_t>(static_cast<size_t>(frames) * PlaybackChannels);
    std::vector<ULONG> capturePositions;
    std::vector<ULONG> playbackPositions;
};

// Every client's whole buffer, as the pump left it.
std::vector<std::vector<LONG>> ClientBuffers(DataPathFixture& fixture)
{
    std::vector<std::vector<LONG>> buffers;
    const DEVICE_CONTEXT& context = *fixture.engine.Context();
    for (ULONG index = 0; index < context.ClientCount; ++index)
    {
        const LONG* block = context.Clients[index].CaptureSide.Block;
        buffers.emplace_back(block, block + static_cast<size_t>(CaptureChannels + PlaybackChannels) * 2 *
                                                FramesPerHalf);
    }
    return buffers;
}

// Whether the loops write what the driver writes over a few URBs from the same start.
bool ExactLoopMatchesTheDriver(const Stream& stream)
{
    constexpr int Urbs = 3;
    DataPathFixture driver(stream);
    DataPathFixture loops(stream);
    ExactLoop exact(loops, stream);
    for (int urb = 0; urb < Urbs; ++urb)
    {
        {
            DispatchLevel dispatch;
            driver.Pump();
        }
        exact.Pump();
        const UCHAR* sent = driver.playback.Data();
        if (driver.playback.Transfer().TransferBufferLength != exact.Wire().size() ||
            !std::equal(exact.Wire().begin(), exact.Wire().end(), sent) ||
            ClientBuffers(driver) != ClientBuffers(loops))
            return false;
    }
    return true;
}

void ExactLoopPerUrb(benchmark::State& state)
{
    const Stream stream(state);
    vq::sim::TestBench bench;
    if (!ExactLoopMatchesTheDriver(stream))
    {
        state.SkipWithError("the loops' bytes differ from the driver's");
        return;
    }
    DataPathFixture fixture(stream);
    ExactLoop exact(fixture, stream);
    {
        DispatchLevel dispatch;
        for (auto _ : state)
        {
            exact.Pump();
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.BytesPerUrb());
}
BENCHMARK(ExactLoopPerUrb)->Apply(Grid);

constexpr ULONG LargestClients = 16;
constexpr ULONG LargestFrames = 384000 / 8000 * PacketCount;
constexpr size_t LargestCaptureBytes = static_cast<size_t>(LargestFrames) * CaptureChannels * sizeof(int32_t);
constexpr size_t LargestPlaybackBytes =
    static_cast<size_t>(LargestFrames) * PlaybackChannels * sizeof(int32_t);
constexpr int64_t LargestBytesPerUrb =
    LargestClients * static_cast<int64_t>(LargestCaptureBytes + LargestPlaybackBytes);

// Buffers of `samples` samples each; allocation 1 places each 1088 bytes (17 cache lines) further into
// its memory than allocation 0.
class Buffers
{
public:
    Buffers(size_t count, size_t samples, int64_t allocation)
    {
        const size_t offset = static_cast<size_t>(allocation) * 1088 / sizeof(int32_t);
        for (size_t buffer = 0; buffer < count; ++buffer)
        {
            memory.emplace_back(samples + 2048 / sizeof(int32_t), 0x100);
            starts.push_back(memory.back().data() + offset);
        }
    }

    int32_t* operator[](size_t buffer) { return starts[buffer]; }

private:
    std::vector<std::vector<int32_t>> memory;
    std::vector<int32_t*> starts;
};

void PlainCopyPerUrb(benchmark::State& state)
{
    const size_t samples = static_cast<size_t>(LargestFrames) * (CaptureChannels + PlaybackChannels);
    Buffers wire(1, samples, state.range(0));
    Buffers clients(LargestClients, samples, state.range(0));
    vq::sim::TestBench bench;
    DispatchLevel dispatch;
    for (auto _ : state)
    {
        for (ULONG client = 0; client < LargestClients; ++client)
        {
            std::memcpy(clients[client], wire[0], LargestCaptureBytes);
            std::memcpy(wire[0] + LargestCaptureBytes / sizeof(int32_t),
                        clients[client] + LargestCaptureBytes / sizeof(int32_t), LargestPlaybackBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LargestBytesPerUrb);
}
BENCHMARK(PlainCopyPerUrb)->Apply(Largest);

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
    Buffers capture(1, static_cast<size_t>(LargestFrames) * CaptureChannels, state.range(0));
    Buffers playback(1, static_cast<size_t>(LargestFrames) * PlaybackChannels, state.range(0));
    // Each client's ring as it attaches it: its capture channels' runs, then its playback channels'.
    Buffers rings(LargestClients, (CaptureChannels + PlaybackChannels) * RingFrames, state.range(0));
    vq::sim::TestBench bench;
    size_t position = 0;
    DispatchLevel dispatch;
    for (auto _ : state)
    {
        for (ULONG client = 0; client < LargestClients; ++client)
        {
            int32_t* ring = rings[client];
            for (size_t channel = 0; channel < CaptureChannels; ++channel)
                CopyIntoRing(ring + channel * RingFrames, capture[0] + channel * LargestFrames, position,
                             LargestFrames, RingFrames);
            for (size_t channel = 0; channel < PlaybackChannels; ++channel)
                CopyOutOfRing(playback[0] + channel * LargestFrames,
                              ring + (CaptureChannels + channel) * RingFrames, position, LargestFrames,
                              RingFrames);
        }
        position = (position + LargestFrames) % RingFrames;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LargestBytesPerUrb);
}
BENCHMARK(RingCopyPerUrb)->Apply(Largest);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    driver_bench::ScalingTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
