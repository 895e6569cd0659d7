// The playback mix against a per-sample reference over random layouts: device channels, subslots of
// 2, 3 and 4 bytes, 1 to 16 clients clocked by either side, both buffer layouts, masks reaching past
// the device's channels, buffers whose halves wrap inside a URB, and extreme samples whose sums clamp.
// The wire's bytes and the clients' positions must come out the same, URB after URB.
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

struct Layout
{
    EngineSetup setup;
    struct Client
    {
        ULONG captureMask;
        ULONG playbackMask;
        ULONG framesPerHalf;
        bool interleaved;
        ULONG position;
    };
    std::vector<Client> clients;
};

LONG RandomSample(std::mt19937& random)
{
    switch (random() % 4)
    {
    case 0:
        return 0x7FFFFFFF;
    case 1:
        return static_cast<LONG>(0x80000000u);
    default:
        return static_cast<LONG>(random());
    }
}

Layout RandomLayout(std::mt19937& random)
{
    Layout layout;
    EngineSetup& setup = layout.setup;
    setup.captureChannels = 1 + random() % 4;
    setup.playbackChannels = 1 + random() % 10;
    setup.subslotSize = 2 + random() % 3;
    setup.framesPerUrb = static_cast<USHORT>(1 + random() % 4);
    // 1 to 12 frames per microframe with a fraction, so that packet sizes vary.
    setup.samplesPerMicroframe = ((1 + random() % 12) << 16) | (random() & 0xFFFF);
    setup.captureMaxPacket = 13 * setup.captureChannels * setup.subslotSize;
    setup.playbackMaxPacket = 13 * setup.playbackChannels * setup.subslotSize;
    const ULONG clients = 1 + random() % 16;
    for (ULONG client = 0; client < clients; ++client)
    {
        // A third of the clients have no capture channels and are clocked by their playback side.
        const ULONG captureMask = random() % 3 == 0 ? 0 : 1 + random() % 15;
        // Bits up to channel 11: some past the device's channels.
        const ULONG playbackMask = 1 + random() % 0xFFF;
        // Halves of 3 frames upwards: the buffer's end falls inside most URBs, several times in some.
        const ULONG framesPerHalf = 3 + random() % 120;
        layout.clients.push_back({captureMask, playbackMask, framesPerHalf, random() % 2 == 0,
                                  static_cast<ULONG>(random() % (2 * framesPerHalf))});
    }
    return layout;
}

ULONG SelectedChannels(ULONG mask)
{
    return static_cast<ULONG>(__builtin_popcount(mask));
}

// The bytes of one subslot as the conversion writes a clamped sample.
void StoreSubslot(UCHAR* out, LONG value, ULONG subslot)
{
    const ULONG sample = static_cast<ULONG>(value);
    for (ULONG byte = 0; byte < subslot; ++byte)
        out[byte] = static_cast<UCHAR>(sample >> (8 * (byte + 4 - subslot)));
}

struct Expected
{
    std::vector<UCHAR> wire;
    std::vector<ULONG> positions;
};

// Sample by sample: each device channel of each frame is the 64-bit sum of every mixed client's k-th
// selected channel from its position before the URB (Before), clamped to 32 bits.
Expected Reference(EngineContext& engine, const std::vector<ULONG>& before, ULONG frames)
{
    DEVICE_CONTEXT& context = *engine.Context();
    const ULONG channels = context.MixChannels;
    const ULONG subslot = engine.Setup().subslotSize;
    Expected expected;
    expected.wire.assign(static_cast<size_t>(frames) * channels * subslot, 0);
    for (ULONG channel = 0; channel < channels; ++channel)
        for (ULONG frame = 0; frame < frames; ++frame)
        {
            int64_t sum = 0;
            for (ULONG index = 0; index < context.ClientCount; ++index)
            {
                const ClientSlot& slot = context.Clients[index];
                const ClientSide& side = slot.PlaybackSide;
                if ((side.Mask & (1u << channel)) == 0 || channel >= side.DeviceChannels)
                    continue;
                const ULONG k = SelectedChannels(side.Mask & ((1u << channel) - 1));
                const ULONG size = 2 * slot.FramesPerHalf;
                sum += EngineContext::Sample(side, k, (before[index] + frame) % size);
            }
            const LONG clamped = sum > INT32_MAX   ? INT32_MAX
                                 : sum < INT32_MIN ? INT32_MIN
                                                   : static_cast<LONG>(sum);
            StoreSubslot(&expected.wire[(static_cast<size_t>(frame) * channels + channel) * subslot], clamped,
                         subslot);
        }
    for (ULONG index = 0; index < context.ClientCount; ++index)
    {
        const ClientSlot& slot = context.Clients[index];
        expected.positions.push_back((before[index] + frames) % (2 * slot.FramesPerHalf));
    }
    return expected;
}

TEST(MixDifferentialTest, TheBlockMixWritesTheBytesOfASampleBySampleSum)
{
    vq::sim::TestBench bench;
    std::mt19937 random(20261213);
    for (int trial = 0; trial < 300; ++trial)
    {
        const Layout layout = RandomLayout(random);
        EngineContext engine(layout.setup);
        for (const auto& client : layout.clients)
        {
            ClientSlot& slot = engine.AddClient(client.captureMask, client.playbackMask, client.framesPerHalf,
                                                client.interleaved);
            // A pending half-1 request keeps a client clocked by playback running; with half 0 expected
            // it is never completed.
            slot.HalfRequest[1] = reinterpret_cast<WDFREQUEST>(&slot);
            slot.PlaybackSide.Position = client.position;
            const ULONG size = 2 * client.framesPerHalf;
            for (ULONG k = 0; k < SelectedChannels(client.playbackMask); ++k)
                for (ULONG position = 0; position < size; ++position)
                    EngineContext::SetSample(slot.PlaybackSide, k, position, RandomSample(random));
        }
        auto urb = engine.PlaybackUrb();
        for (ULONG pass = 0; pass < 3; ++pass)
        {
            SCOPED_TRACE(testing::Message()
                         << "trial " << trial << ", URB " << pass << ": " << layout.clients.size()
                         << " clients, " << layout.setup.playbackChannels << " channels, subslot "
                         << layout.setup.subslotSize);
            std::vector<ULONG> before;
            for (ULONG index = 0; index < engine.Context()->ClientCount; ++index)
                before.push_back(engine.Context()->Clients[index].PlaybackSide.Position);
            FillPlaybackPackets(engine.Context(), urb.Isoc(), 1000 + pass * layout.setup.framesPerUrb);
            const ULONG frames = urb.Transfer().TransferBufferLength /
                                 (layout.setup.playbackChannels * layout.setup.subslotSize);
            ASSERT_GT(frames, 0u);
            const Expected expected = Reference(engine, before, frames);
            const std::vector<UCHAR> wire(urb.Data(), urb.Data() + urb.Transfer().TransferBufferLength);
            ASSERT_EQ(wire, expected.wire);
            for (ULONG index = 0; index < engine.Context()->ClientCount; ++index)
                ASSERT_EQ(engine.Context()->Clients[index].PlaybackSide.Position, expected.positions[index]);
        }
    }
}

} // namespace
} // namespace driver_test
