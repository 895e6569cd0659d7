// The capture copy against a per-sample reference over random layouts: device channels, subslots of 2,
// 3 and 4 bytes, 1 to 16 clients, both buffer layouts, masks reaching past the device's channels,
// packets of any length (also empty, or not a whole number of frames) and buffers whose ends fall
// inside a URB, several times in some. Every client's whole capture block and its position must come
// out the same, URB after URB.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vq/sim/TestBench.h>

#include "EngineContext.h"

namespace driver_test
{
namespace
{

struct CaptureClient
{
    ULONG mask;
    ULONG framesPerHalf;
    bool interleaved;
    ULONG position;
};

ULONG CountChannels(ULONG mask)
{
    return static_cast<ULONG>(__builtin_popcount(mask));
}

// A subslot as the client's left-justified sample: its first three bytes, or both of a 2-byte one, at
// the top.
LONG Decode(const UCHAR* subslot, ULONG size)
{
    if (size == 2)
        return static_cast<LONG>(static_cast<ULONG>(subslot[0]) << 16 | static_cast<ULONG>(subslot[1]) << 24);
    return static_cast<LONG>(static_cast<ULONG>(subslot[0]) << 8 | static_cast<ULONG>(subslot[1]) << 16 |
                             static_cast<ULONG>(subslot[2]) << 24);
}

// Every selected channel's samples of a client's whole buffer, channel after channel.
std::vector<LONG> CaptureBlock(const ClientSlot& slot)
{
    std::vector<LONG> samples;
    const ULONG size = 2 * slot.FramesPerHalf;
    for (ULONG k = 0; k < CountChannels(slot.CaptureSide.Mask); ++k)
        for (ULONG position = 0; position < size; ++position)
            samples.push_back(EngineContext::Sample(slot.CaptureSide, k, position));
    return samples;
}

// The URB's frames, packet after packet: frame s of device channel c is Frames[s][c].
std::vector<std::vector<LONG>> UrbFrames(const EngineSetup& setup, const std::vector<ULONG>& lengths,
                                         const UCHAR* data)
{
    const ULONG bytesPerFrame = setup.captureChannels * setup.subslotSize;
    std::vector<std::vector<LONG>> frames;
    for (size_t packet = 0; packet < lengths.size(); ++packet)
        for (ULONG frame = 0; frame < lengths[packet] / bytesPerFrame; ++frame)
        {
            std::vector<LONG> channels;
            for (ULONG channel = 0; channel < setup.captureChannels; ++channel)
                channels.push_back(Decode(data + packet * setup.captureMaxPacket + frame * bytesPerFrame +
                                              channel * setup.subslotSize,
                                          setup.subslotSize));
            frames.push_back(channels);
        }
    return frames;
}

TEST(CaptureDifferentialTest, EveryClientGetsTheSampleBySampleCopyOfItsChannels)
{
    vq::sim::TestBench bench;
    std::mt19937 random(20261214);
    for (int trial = 0; trial < 300; ++trial)
    {
        EngineSetup setup;
        setup.captureChannels = 1 + random() % 8;
        setup.playbackChannels = 0;
        setup.subslotSize = 2 + random() % 3;
        setup.framesPerUrb = static_cast<USHORT>(1 + random() % 4);
        setup.captureMaxPacket = 13 * setup.captureChannels * setup.subslotSize;
        std::vector<CaptureClient> clients(1 + random() % 16);
        for (CaptureClient& client : clients)
        {
            // Bits up to channel 9: some past the device's channels.
            client.mask = 1 + random() % 0x3FF;
            client.framesPerHalf = 3 + random() % 120;
            client.interleaved = random() % 2 == 0;
            client.position = static_cast<ULONG>(random() % (2 * client.framesPerHalf));
        }
        EngineContext engine(setup);
        for (const CaptureClient& client : clients)
        {
            ClientSlot& slot = engine.AddClient(client.mask, 0, client.framesPerHalf, client.interleaved);
            slot.CaptureSide.Position = client.position;
        }
        DEVICE_CONTEXT& context = *engine.Context();
        auto urb = engine.CaptureUrb();
        const ULONG packets = 8u * setup.framesPerUrb;
        for (ULONG pass = 0; pass < 3; ++pass)
        {
            SCOPED_TRACE(testing::Message()
                         << "trial " << trial << ", URB " << pass << ": " << clients.size() << " clients, "
                         << setup.captureChannels << " channels, subslot " << setup.subslotSize);
            std::vector<ULONG> lengths;
            for (ULONG packet = 0; packet < packets; ++packet)
                lengths.push_back(random() % (setup.captureMaxPacket + 1));
            std::vector<UCHAR> bytes(static_cast<size_t>(packets) * setup.captureMaxPacket);
            for (UCHAR& byte : bytes)
                byte = static_cast<UCHAR>(random());
            urb.Complete(1000 + pass * setup.framesPerUrb, lengths, bytes);
            const auto frames = UrbFrames(setup, lengths, urb.Data());

            std::vector<std::vector<LONG>> expected;
            std::vector<ULONG> positions;
            for (ULONG index = 0; index < context.ClientCount; ++index)
            {
                ClientSlot& slot = context.Clients[index];
                const ULONG size = 2 * slot.FramesPerHalf;
                const ULONG before = slot.CaptureSide.Position;
                struct Write
                {
                    ULONG k;
                    ULONG position;
                    LONG value;
                };
                std::vector<Write> writes;
                for (size_t frame = 0; frame < frames.size(); ++frame)
                    for (ULONG channel = 0; channel < setup.captureChannels; ++channel)
                        if ((slot.CaptureSide.Mask & (1u << channel)) != 0)
                            writes.push_back({CountChannels(slot.CaptureSide.Mask & ((1u << channel) - 1)),
                                              static_cast<ULONG>((before + frame) % size),
                                              frames[frame][channel]});
                // The reference writes into the client's own block, then scrambles what it wrote, so that
                // only the driver's copy can bring the samples back.
                for (const Write& write : writes)
                    EngineContext::SetSample(slot.CaptureSide, write.k, write.position, write.value);
                expected.push_back(CaptureBlock(slot));
                positions.push_back(static_cast<ULONG>((before + frames.size()) % size));
                for (const Write& write : writes)
                    EngineContext::SetSample(slot.CaptureSide, write.k, write.position,
                                             static_cast<LONG>(random()));
            }
            DistributeCapturePackets(&context, urb.Isoc());
            for (ULONG index = 0; index < context.ClientCount; ++index)
            {
                ASSERT_EQ(CaptureBlock(context.Clients[index]), expected[index]) << "client " << index;
                ASSERT_EQ(context.Clients[index].CaptureSide.Position, positions[index])
                    << "client " << index;
            }
        }
    }
}

} // namespace
} // namespace driver_test
