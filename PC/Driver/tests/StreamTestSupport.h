#pragma once
// What the streaming tests share: an interface plugged at a known bus frame in stepped time, its URB
// schedule per endpoint, and clients driven through the client codes exactly as a user-mode client
// drives them (register, attach a double buffer in place, arm half waits).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vq/sim/ClockLateness.h>
#include <vq/sim/DescriptorBuilder.h>

#include <RealTimeGate.h>

#include "DriverTestSupport.h"

namespace driver_test
{

constexpr uint8_t CaptureEndpoint = 0x82;
constexpr uint8_t PlaybackEndpoint = 0x01;

inline uint32_t ChannelCount(uint32_t mask)
{
    uint32_t count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

// A client's double buffer: capture block then playback block of 32-bit samples, m frames per half.
struct ClientBuffer
{
    ClientBuffer(uint32_t captureMask, uint32_t playbackMask, uint32_t framesPerHalf, bool interleaved)
        : captureChannels(ChannelCount(captureMask)), playbackChannels(ChannelCount(playbackMask)),
          m(framesPerHalf), interleaved(interleaved),
          samples(static_cast<size_t>(captureChannels + playbackChannels) * 2 * framesPerHalf, 0)
    {
    }

    uint32_t Bytes() const { return static_cast<uint32_t>(samples.size() * sizeof(int32_t)); }

    // The k-th selected channel at position p of a block, as the layout places it.
    size_t Index(uint32_t channels, uint32_t k, uint32_t position) const
    {
        return interleaved ? static_cast<size_t>(position) * channels + k
                           : static_cast<size_t>(k) * 2 * m + position;
    }
    int32_t& Capture(uint32_t k, uint32_t position) { return samples[Index(captureChannels, k, position)]; }
    int32_t& Playback(uint32_t k, uint32_t position)
    {
        return samples[static_cast<size_t>(captureChannels) * 2 * m + Index(playbackChannels, k, position)];
    }

    uint32_t captureChannels;
    uint32_t playbackChannels;
    uint32_t m;
    bool interleaved;
    std::vector<int32_t> samples;
};

// An interface plugged at bus frame 1000 with a synchronous and an overlapped file on it.
class StreamingTest : public ::testing::Test
{
public:
    static constexpr uint32_t StartFrame = 1000;

    vq::sim::Uac2Device& PlugAt(const vq::sim::Uac2Description& description, uint32_t frame = StartFrame)
    {
        bench.SetFrame(frame);
        device = &bench.Plug(description);
        file = bench.Open(*device);
        overlapped = bench.Open(*device, true);
        return *device;
    }

    // Start frames of the URBs sent to an endpoint, in submission order.
    std::vector<uint32_t> StartFrames(uint8_t endpoint) const
    {
        std::vector<uint32_t> frames;
        for (const auto& urb : device->Urbs())
            if (urb.transfer.endpoint == endpoint)
                frames.push_back(urb.transfer.startFrame);
        return frames;
    }

    std::vector<vq::sim::UrbRecord> UrbsOf(uint8_t endpoint) const
    {
        std::vector<vq::sim::UrbRecord> urbs;
        for (const auto& urb : device->Urbs())
            if (urb.transfer.endpoint == endpoint)
                urbs.push_back(urb);
        return urbs;
    }

    // The gate of a test that checks streaming in real time exactly: the bus runs in real time for a
    // second with what is plugged, then steps again; the reason to skip the test when the machine
    // kept its clock too late meanwhile (RealTimeGate.h).
    std::optional<std::string> TooBusyForRealTime()
    {
        bench.RunInRealTime(true, 2);
        const vq::sim::ClockLateness lateness =
            vq::sim::MeasureLateness(bench.Clock(), std::chrono::seconds(1));
        bench.RunInRealTime(false);
        return sim_test::TooBusyForRealTime(lateness);
    }

    // Steps until the bus frame reads `frame`; the completions and pumps of that frame have run.
    void StepToFrame(uint32_t frame) { bench.StepFrames(frame - bench.Frame()); }

    uint32_t Register(uint32_t captureMask, uint32_t playbackMask)
    {
        const auto reply = file.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(captureMask, playbackMask), 4);
        EXPECT_EQ(reply.status, vq::nt::Success);
        return reply.status == vq::nt::Success ? Le32(reply.output, 0) : 0;
    }

    std::unique_ptr<vq::sim::PendingIoctl> Attach(uint32_t clientId, ClientBuffer& buffer, uint32_t flags = 0,
                                                  vq::sim::IoctlResult* immediate = nullptr)
    {
        return overlapped.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(clientId, flags),
                                       buffer.samples.data(), buffer.Bytes(), immediate);
    }

    std::unique_ptr<vq::sim::PendingIoctl> Arm(uint32_t clientId, uint8_t half,
                                               std::optional<int32_t> adjust = std::nullopt,
                                               vq::sim::IoctlResult* immediate = nullptr)
    {
        return overlapped.Start(IOCTL_WAIT_BUFFER_HALF, HalfRequestBytes(clientId, half, adjust),
                                HalfRecordSize, immediate);
    }

    vq::sim::IoctlResult Unregister(uint32_t clientId)
    {
        return file.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(clientId));
    }

    uint32_t ClientCount() { return Le32(file.Ioctl(IOCTL_GET_CLIENT_COUNT, {}, 4).output, 0); }

    vq::sim::TestBench bench;
    vq::sim::Uac2Device* device = nullptr;
    vq::sim::File file;
    vq::sim::File overlapped;
};

} // namespace driver_test
