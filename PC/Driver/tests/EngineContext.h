#pragma once
// A device context as a running start leaves it, built by hand, for the tests and the benchmark that
// call the engine's data path directly: capture URBs handed to the clients, playback URBs sized, mixed
// and converted. Clients are started and attached; no half request is pending, so nothing completes.
// The stand-in's kernel services that the data path calls need a bus (a TestBench) to exist.
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "Driver.h"

namespace driver_test
{

struct EngineSetup
{
    ULONG captureChannels = 8;
    ULONG playbackChannels = 10;
    ULONG subslotSize = 4;
    USHORT framesPerUrb = 2;
    ULONG samplesPerMs = 48;
    ULONG samplesPerMicroframe = 6 << 16;
    ULONG packetsPerFrame = 8;
    ULONG captureMaxPacket = 1024;
    ULONG playbackMaxPacket = 1024;
};

// One URB with its data buffer as the pools lay them out.
class EngineUrb
{
public:
    EngineUrb(ULONG packets, ULONG maxPacket, ULONG microframesPerPacket)
        : urb_((GET_ISO_URB_SIZE(packets) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
          data_(static_cast<size_t>(maxPacket) * packets)
    {
        isoc_.Buffer = data_.data();
        isoc_.Urb = reinterpret_cast<PURB>(urb_.data());
        isoc_.UrbSize = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
        isoc_.BufferSize = static_cast<USHORT>(data_.size());
        isoc_.PacketCount = static_cast<USHORT>(packets);
        isoc_.MaxPacket = static_cast<USHORT>(maxPacket);
        isoc_.MicroframesPerPacket = static_cast<USHORT>(microframesPerPacket);
    }

    EngineUrb(const EngineUrb&) = delete;
    EngineUrb& operator=(const EngineUrb&) = delete;

    PISOC_CONTEXT Isoc() { return &isoc_; }
    _URB_ISOCH_TRANSFER& Transfer() { return isoc_.Urb->UrbIsochronousTransfer; }
    UCHAR* Data() { return data_.data(); }

    // A completed capture URB: packet i carries lengths[i] bytes with USBD status statuses[i] (success
    // when not given); the bytes come from `bytes`, packet after packet.
    void Complete(ULONG startFrame, const std::vector<ULONG>& lengths, const std::vector<UCHAR>& bytes,
                  const std::vector<USBD_STATUS>& statuses = {})
    {
        _URB_ISOCH_TRANSFER& transfer = Transfer();
        transfer.StartFrame = startFrame;
        transfer.NumberOfPackets = isoc_.PacketCount;
        size_t next = 0;
        for (ULONG packet = 0; packet < isoc_.PacketCount; ++packet)
        {
            const ULONG length = packet < lengths.size() ? lengths[packet] : 0;
            transfer.IsoPacket[packet].Offset = packet * isoc_.MaxPacket;
            transfer.IsoPacket[packet].Length = length;
            transfer.IsoPacket[packet].Status =
                packet < statuses.size() ? statuses[packet] : USBD_STATUS_SUCCESS;
            for (ULONG byte = 0; byte < length; ++byte)
                data_[static_cast<size_t>(packet) * isoc_.MaxPacket + byte] =
                    next < bytes.size() ? bytes[next++] : 0;
        }
    }

private:
    std::vector<std::max_align_t> urb_;
    std::vector<UCHAR> data_;
    ISOC_CONTEXT isoc_{};
};

class EngineContext
{
public:
    explicit EngineContext(const EngineSetup& setup = {}) : setup_(setup)
    {
        context_ = std::make_unique<DEVICE_CONTEXT>();
        std::memset(context_.get(), 0, sizeof(DEVICE_CONTEXT));
        DEVICE_CONTEXT& context = *context_;
        context.FramesPerUrb = setup.framesPerUrb;
        context.SamplesPerMs = setup.samplesPerMs;
        context.SampleRate = setup.samplesPerMs * 1000;
        context.SamplesPerMicroframe = setup.samplesPerMicroframe;
        context.Driving = setup.captureChannels != 0 ? DrivingSide::Capture : DrivingSide::Playback;
        context.MixChannels = setup.playbackChannels;
        context.ClientsOpen = TRUE;
        mix_.resize(static_cast<size_t>(setup.framesPerUrb) * setup.playbackChannels * 480);
        context.MixBuffer = mix_.data();
        // The capture staging a start makes beside the accumulator, for URBs of the capture sizes.
        ISOC_CONTEXT captureSizes{};
        captureSizes.BufferSize = static_cast<USHORT>(setup.captureMaxPacket * PacketCount());
        staging_.resize(CaptureStagingBytesFor(captureSizes) / sizeof(LONG));
        context.CaptureStaging = staging_.data();
        context.CaptureStagingBytes = staging_.size() * sizeof(LONG);
        context.CaptureClock.BytesPerFrame = setup.captureChannels * setup.subslotSize;
        format_[0] = sizeof(format_);
        format_[4] = static_cast<UCHAR>(setup.subslotSize);
        context.Playback.Format = format_;
    }

    DEVICE_CONTEXT* Context() { return context_.get(); }
    const EngineSetup& Setup() const { return setup_; }

    // A started, attached client of m frames per half; returns its slot.
    ClientSlot& AddClient(ULONG captureMask, ULONG playbackMask, ULONG framesPerHalf,
                          bool interleaved = false)
    {
        DEVICE_CONTEXT& context = *context_;
        const ULONG captureSelected = Count(captureMask);
        const ULONG playbackSelected = Count(playbackMask);
        buffers_.emplace_back(static_cast<size_t>(captureSelected + playbackSelected) * 2 * framesPerHalf, 0);
        LONG* buffer = buffers_.back().data();
        ClientSlot& slot = context.Clients[context.ClientCount];
        std::memset(&slot, 0, sizeof(slot));
        slot.ClientId = context.ClientCount + 1;
        // Never dereferenced on the data path: it only has to be there for the pages to be touched.
        slot.AttachRequest = reinterpret_cast<WDFREQUEST>(buffer);
        slot.FramesPerHalf = framesPerHalf;
        slot.StartFrame = 1;
        slot.CaptureStarted = TRUE;
        slot.PlaybackStarted = TRUE;
        slot.ExpectedHalf = 0;
        SetSide(slot.CaptureSide, captureMask, setup_.captureChannels, captureSelected, buffer, framesPerHalf,
                interleaved);
        SetSide(slot.PlaybackSide, playbackMask, setup_.playbackChannels, playbackSelected,
                buffer + static_cast<size_t>(captureSelected) * 2 * framesPerHalf, framesPerHalf,
                interleaved);
        ++context.ClientCount;
        return slot;
    }

    EngineUrb CaptureUrb()
    {
        return EngineUrb(PacketCount(), setup_.captureMaxPacket, MicroframesPerPacket());
    }
    EngineUrb PlaybackUrb()
    {
        return EngineUrb(PacketCount(), setup_.playbackMaxPacket, MicroframesPerPacket());
    }

    // The client's sample of its k-th selected channel at position p.
    static LONG Sample(const ClientSide& side, ULONG k, ULONG position)
    {
        return side.Block[static_cast<size_t>(position) * side.FrameStep +
                          static_cast<size_t>(k) * side.ChannelStep];
    }
    static void SetSample(ClientSide& side, ULONG k, ULONG position, LONG value)
    {
        side.Block[static_cast<size_t>(position) * side.FrameStep +
                   static_cast<size_t>(k) * side.ChannelStep] = value;
    }

private:
    static ULONG Count(ULONG mask)
    {
        ULONG count = 0;
        for (; mask != 0; mask &= mask - 1)
            ++count;
        return count;
    }

    ULONG PacketCount() const { return setup_.packetsPerFrame * setup_.framesPerUrb; }
    ULONG MicroframesPerPacket() const { return 8 / setup_.packetsPerFrame; }

    void SetSide(ClientSide& side, ULONG mask, ULONG deviceChannels, ULONG selected, LONG* block,
                 ULONG framesPerHalf, bool interleaved) const
    {
        side.Mask = mask;
        side.DeviceChannels = deviceChannels;
        side.Block = block;
        side.FrameStep = interleaved ? selected : 1;
        side.ChannelStep = interleaved ? 1 : 2 * framesPerHalf;
        side.SubslotSize = setup_.subslotSize;
        side.BytesPerFrame = deviceChannels * setup_.subslotSize;
    }

    EngineSetup setup_;
    std::unique_ptr<DEVICE_CONTEXT> context_;
    std::vector<LONGLONG> mix_;
    std::vector<LONG> staging_;
    std::deque<std::vector<LONG>> buffers_;
    UCHAR format_[6] = {};
};

} // namespace driver_test
