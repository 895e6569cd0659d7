// One playback URB: packet sizes from the measured samples per microframe, the clients' mix, and its
// conversion into the subslots of the wire.
#include "Driver.h"
#include "EventLog.h"

namespace
{

constexpr ULONG FractionBits = 16;
constexpr ULONG FractionMask = 0xFFFF;

LONG Clamp32(LONGLONG Value)
{
    if (Value > 0x7FFFFFFFLL)
        return 0x7FFFFFFF;
    if (Value < -0x80000000LL)
        return static_cast<LONG>(-0x7FFFFFFF - 1);
    return static_cast<LONG>(Value);
}

} // namespace

VOID FillPlaybackPackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, ULONG Frame, BOOLEAN Recording)
{
    RtlZeroMemory(Isoc->Urb, Isoc->UrbSize);
    _URB_ISOCH_TRANSFER& urb = Isoc->Urb->UrbIsochronousTransfer;
    urb.Hdr.Length = Isoc->UrbSize;
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.TransferFlags = USBD_TRANSFER_DIRECTION_OUT;
    urb.StartFrame = Frame;
    urb.NumberOfPackets = Isoc->PacketCount;
    urb.TransferBuffer = Isoc->Buffer;
    urb.TransferBufferLength = 0;

    const StreamInterface& playback = Context->Playback;
    const ULONG subslotSize =
        playback.Format != nullptr ? DescriptorByte(playback.Format, FormatSubslotSizeOffset) : 0;
    const ULONG bytesPerFrame = subslotSize * Context->MixChannels;
    // A packet never outgrows the endpoint's packet or the mix accumulator, whatever the measured rate.
    const ULONG mixFrameLimit = MixFramesPerUrb(Context);
    const ULONG packetFrameLimit = bytesPerFrame != 0 ? Isoc->MaxPacket / bytesPerFrame : mixFrameLimit;
    // A packet of an endpoint polled less often than every microframe carries the samples of every
    // microframe of its interval.
    const ULONGLONG step =
        static_cast<ULONGLONG>(ReadULongNoFence(&Context->SamplesPerMicroframe)) * Isoc->MicroframesPerPacket;

    ULONG offset = 0;
    ULONG frames = 0;
    for (ULONG packet = 0; packet < Isoc->PacketCount; ++packet)
    {
        const ULONGLONG accumulated = Context->PacketAccumulator + step;
        Context->PacketAccumulator = static_cast<ULONG>(accumulated & FractionMask);
        ULONGLONG count = accumulated >> FractionBits;
        if (count > packetFrameLimit)
            count = packetFrameLimit;
        if (count > mixFrameLimit - frames)
            count = mixFrameLimit - frames;
        const ULONG length = static_cast<ULONG>(count) * bytesPerFrame;
        urb.IsoPacket[packet].Offset = offset;
        urb.IsoPacket[packet].Length = length;
        offset += length;
        frames += static_cast<ULONG>(count);
    }
    urb.TransferBufferLength = offset;

    MixPlayback(Context, frames, Frame, Recording);
    ConvertPlaybackSamples(Context, frames, subslotSize, Isoc->Buffer);
    if (Recording && frames * Context->MixChannels >= 4)
    {
        // The fourth value in the order of the wire.
        const ULONG channels = Context->MixChannels;
        LogEvent(EventPlaybackFourthValue,
                 static_cast<ULONG>(
                     Clamp32(Context->MixBuffer[(3 % channels) * MixFramesPerUrb(Context) + 3 / channels])));
    }
}

namespace
{

// Writes the accumulator's values in the order of the wire, each through Store (which writes one
// subslot): channel by channel, each channel's run of values into its place in every frame.
template <ULONG Subslot, typename Store>
VOID ConvertFrames(const DEVICE_CONTEXT* Context, ULONG Frames, PUCHAR Destination, ULONG SubslotSize,
                   Store store)
{
    const ULONG channels = Context->MixChannels;
    const size_t subslot = Subslot != 0 ? Subslot : SubslotSize;
    const size_t frameBytes = subslot * channels;
    for (ULONG channel = 0; channel < channels; ++channel)
    {
        const LONGLONG* values = Context->MixBuffer + channel * static_cast<size_t>(MixFramesPerUrb(Context));
        PUCHAR out = Destination + channel * subslot;
        for (ULONG frame = 0; frame < Frames; ++frame, out += frameBytes)
            store(out, Clamp32(values[frame]));
    }
}

} // namespace

VOID ConvertPlaybackSamples(PDEVICE_CONTEXT Context, ULONG Frames, ULONG SubslotSize, PUCHAR Destination)
{
    switch (SubslotSize)
    {
    case 4:
        ConvertFrames<4>(Context, Frames, Destination, SubslotSize, [](PUCHAR out, LONG value) {
            const ULONG sample = static_cast<ULONG>(value);
            out[0] = static_cast<UCHAR>(sample);
            out[1] = static_cast<UCHAR>(sample >> 8);
            out[2] = static_cast<UCHAR>(sample >> 16);
            out[3] = static_cast<UCHAR>(sample >> 24);
        });
        break;
    case 3:
        ConvertFrames<3>(Context, Frames, Destination, SubslotSize, [](PUCHAR out, LONG value) {
            const ULONG sample = static_cast<ULONG>(value >> 8);
            out[0] = static_cast<UCHAR>(sample);
            out[1] = static_cast<UCHAR>(sample >> 8);
            out[2] = static_cast<UCHAR>(sample >> 16);
        });
        break;
    default:
        // Other subslot sizes take the sample's most significant bytes; bytes below a 32-bit sample
        // in a wider subslot are zero. Every byte of every subslot is written.
        ConvertFrames<0>(Context, Frames, Destination, SubslotSize, [SubslotSize](PUCHAR out, LONG value) {
            const ULONG sample = static_cast<ULONG>(value);
            for (ULONG byte = 0; byte < SubslotSize; ++byte)
            {
                const LONG shift = 8 * (static_cast<LONG>(byte) + 4 - static_cast<LONG>(SubslotSize));
                out[byte] = shift < 0 ? 0 : static_cast<UCHAR>(sample >> shift);
            }
        });
        break;
    }
}
