// The capture side of every pump: the packets of the completed capture URB are converted once into
// the staging, channel by channel, and go from there into each started client's capture block in
// place; the crossing of the block's end is stamped with an estimated USB frame, and a client's
// playback position is kept a fixed distance behind its capture position.
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

constexpr LONG InSyncLow = -4;
constexpr ULONG HistoryDepth = 4;

// A subslot's audio as the client's left-justified 32-bit sample: its first three bytes as a 24-bit
// value (a subslot narrower than three bytes gives what it has, at the top).
LONG ReadSubslot(const UCHAR* Subslot, ULONG SubslotSize)
{
    switch (SubslotSize)
    {
    case 1:
        return static_cast<LONG>(static_cast<ULONG>(Subslot[0]) << 24);
    case 2:
        return static_cast<LONG>((static_cast<ULONG>(Subslot[0]) << 16) |
                                 (static_cast<ULONG>(Subslot[1]) << 24));
    default:
        return static_cast<LONG>((static_cast<ULONG>(Subslot[0]) << 8) |
                                 (static_cast<ULONG>(Subslot[1]) << 16) |
                                 (static_cast<ULONG>(Subslot[2]) << 24));
    }
}

ULONG SelectableMask(const ClientSide& Side)
{
    return Side.DeviceChannels >= 32 ? Side.Mask : Side.Mask & ((ULONG{1} << Side.DeviceChannels) - 1);
}

// One capture URB as the clients read it: device channel c's sample of the URB-wide frame s is
// Samples[c * Stride + s]. The packets that carry frames (status success, length not 0) follow one
// another without gaps; Packets counts them, also those too short for a whole frame.
struct CaptureStage
{
    const LONG* Samples = nullptr;
    ULONG Stride = 0;
    ULONG Frames = 0;
    ULONG Packets = 0;
    // The channel layout it was converted for; 0 channels: not converted yet.
    ULONG DeviceChannels = 0;
    ULONG SubslotSize = 0;
};

// The frames of a packet as a side of this layout reads them: no more packets than the URB has
// descriptors for, no more bytes of a packet than its slot of the buffer.
template <typename Visit> VOID ForEachCapturePacket(PISOC_CONTEXT Isoc, ULONG BytesPerFrame, Visit&& visit)
{
    const _URB_ISOCH_TRANSFER& urb = Isoc->Urb->UrbIsochronousTransfer;
    const ULONG packets = urb.NumberOfPackets < Isoc->PacketCount ? urb.NumberOfPackets : Isoc->PacketCount;
    for (ULONG packet = 0; packet < packets; ++packet)
    {
        const USBD_ISO_PACKET_DESCRIPTOR& descriptor = urb.IsoPacket[packet];
        if (!USBD_SUCCESS(descriptor.Status) || descriptor.Length == 0)
            continue;
        const ULONG length = descriptor.Length < Isoc->MaxPacket ? descriptor.Length : Isoc->MaxPacket;
        visit(Isoc->Buffer + static_cast<size_t>(packet) * Isoc->MaxPacket, length / BytesPerFrame);
    }
}

// Converts every channel of the URB's packets into the staging for the side's layout.
VOID StageCaptureUrb(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, const ClientSide& Side, CaptureStage& Stage)
{
    const ULONG bytesPerFrame = Side.BytesPerFrame;
    const ULONG subslotSize = Side.SubslotSize;
    const ULONG channels = Side.DeviceChannels;
    Stage.Stride = Isoc->PacketCount * (Isoc->MaxPacket / bytesPerFrame);
    // Staging of a URB's buffer size holds every layout: a frame of n channels takes n bytes or more.
    NT_ASSERT(static_cast<size_t>(channels) * Stage.Stride * sizeof(LONG) <= Context->CaptureStagingBytes);
    LONG* const staging = Context->CaptureStaging;
    ULONG frames = 0;
    ULONG packets = 0;
    ForEachCapturePacket(Isoc, bytesPerFrame, [&](const UCHAR* data, ULONG packetFrames) {
        for (ULONG channel = 0; channel < channels; ++channel)
        {
            const UCHAR* source = data + static_cast<size_t>(channel) * subslotSize;
            LONG* destination = staging + static_cast<size_t>(channel) * Stage.Stride + frames;
            if (subslotSize >= 4)
            {
                for (ULONG frame = 0; frame < packetFrames; ++frame, source += bytesPerFrame)
                {
                    ULONG word;
                    RtlCopyMemory(&word, source, sizeof(word));
                    destination[frame] = static_cast<LONG>(word << 8);
                }
            }
            else
            {
                for (ULONG frame = 0; frame < packetFrames; ++frame, source += bytesPerFrame)
                    destination[frame] = ReadSubslot(source, subslotSize);
            }
        }
        frames += packetFrames;
        ++packets;
    });
    Stage.Samples = staging;
    Stage.Frames = frames;
    Stage.Packets = packets;
    Stage.DeviceChannels = channels;
    Stage.SubslotSize = subslotSize;
}

// Frames frames from the staging's frame First on, each selected channel as one run of the client's
// block (or one stride, interleaved).
VOID CopyCaptureFrames(const ClientSide& Side, const CaptureStage& Stage, ULONG First, ULONG Frames)
{
    const size_t frameStep = Side.FrameStep;
    const size_t channelStep = Side.ChannelStep;
    LONG* const first = Side.Block + static_cast<size_t>(Side.Position) * frameStep;
    size_t k = 0;
    for (ULONG channels = SelectableMask(Side); channels != 0; channels &= channels - 1, ++k)
    {
        const LONG* source =
            Stage.Samples + static_cast<size_t>(__builtin_ctz(channels)) * Stage.Stride + First;
        LONG* destination = first + k * channelStep;
        if (frameStep == 1)
            RtlCopyMemory(destination, source, static_cast<size_t>(Frames) * sizeof(LONG));
        else
            for (ULONG frame = 0; frame < Frames; ++frame)
                destination[frame * frameStep] = source[frame];
    }
}

// (Position + Adjust) modulo Size, for any signed adjustment.
ULONG AdjustPosition(ULONG Position, LONG Adjust, ULONG Size)
{
    const LONGLONG size = Size;
    LONGLONG moved = (static_cast<LONGLONG>(Position) + Adjust) % size;
    if (moved < 0)
        moved += size;
    return static_cast<ULONG>(moved);
}

VOID TrackClientPosition(PDEVICE_CONTEXT Context, ClientSlot& Slot)
{
    const ULONG generation = ReadULongNoFence(&Context->RateReply.Generation);
    if (generation != Slot.GenerationSeen)
    {
        Slot.Record.Generation = Slot.GenerationSeen;
        RealignClient(Context, &Slot);
        return;
    }
    const BoundaryStamp* capture = Slot.CaptureSide.History;
    const BoundaryStamp* playback = Slot.PlaybackSide.History;
    ULONG j = 0;
    ULONG i = 0;
    for (;;)
    {
        if (capture[j].Frame == 0 || playback[i].Frame == 0)
            return;
        const LONG d = static_cast<LONG>((playback[i].Frame - capture[j].Frame) * Context->SamplesPerMs +
                                         playback[i].Offset - capture[j].Offset);
        BOOLEAN exhausted;
        if (d < InSyncLow)
            exhausted = ++j >= HistoryDepth;
        else if (d <= 0)
        {
            Slot.Record.InSync = 1;
            LogEvent(EventClientInSync, Slot.ClientId, static_cast<ULONG>(d));
            if (Slot.PendingAdjust != 0)
            {
                Slot.CaptureSide.Position =
                    AdjustPosition(Slot.CaptureSide.Position, Slot.PendingAdjust, 2 * Slot.FramesPerHalf);
                LogEvent(EventClientAdjusted, Slot.ClientId, static_cast<ULONG>(Slot.PendingAdjust));
                Slot.PendingAdjust = 0;
                RealignClient(Context, &Slot);
            }
            return;
        }
        else
            exhausted = ++i >= HistoryDepth;
        if (exhausted)
        {
            Slot.Record.InSync = 0;
            RealignClient(Context, &Slot);
            return;
        }
    }
}

VOID LogCaptureRamp(const ClientSide& Side, const CaptureStage& Stage, ULONG Frame)
{
    const ULONG channel = DriverDebugSettings.DebugDIRampChannel;
    if (channel < Side.DeviceChannels)
        LogEvent(EventCaptureRamp,
                 static_cast<ULONG>(Stage.Samples[static_cast<size_t>(channel) * Stage.Stride + Frame]));
}

// Copies Frames frames of the staging from SampleIndex on into the client's block, wrapping at its end
// as often as they reach it, and completes each half as the position passes it. SampleIndex is the
// URB-wide index of the first frame.
VOID CaptureIntoClient(PDEVICE_CONTEXT Context, ClientSlot& Slot, const CaptureStage& Stage,
                       ULONG SampleIndex, ULONG Frames, ULONG UrbFrame, BOOLEAN Recording)
{
    if (!Slot.CaptureStarted || Slot.AttachRequest == nullptr)
        return;
    ClientSide& side = Slot.CaptureSide;
    const ULONG half = Slot.FramesPerHalf;
    const ULONG size = 2 * half;
    side.Position %= size;
    if (Recording && Frames != 0)
        LogCaptureRamp(side, Stage, SampleIndex + Frames - 1);
    do
    {
        const ULONG boundary = side.Position < half ? half : size;
        const ULONG chunk = Frames < boundary - side.Position ? Frames : boundary - side.Position;
        CopyCaptureFrames(side, Stage, SampleIndex, chunk);
        side.Position += chunk;
        Frames -= chunk;
        SampleIndex += chunk;
        if (side.Position == size)
        {
            side.Position = 0;
            StampHalfBoundary(Context, side, UrbFrame, SampleIndex);
            Slot.Record.BoundaryFrame = side.History[0].Frame;
            Slot.Record.BoundaryOffset = side.History[0].Offset;
            CompleteHalfRequest(&Slot, 1);
        }
        else if (Slot.ExpectedHalf == 0 && side.Position >= half)
            CompleteHalfRequest(&Slot, 0);
    } while (Frames != 0);
}

VOID CaptureUrbForClient(PDEVICE_CONTEXT Context, ClientSlot& Slot, PISOC_CONTEXT Isoc, LONGLONG Counter,
                         CaptureStage& Stage, BOOLEAN Recording)
{
    if (!ClientHasCapture(Context, Slot))
        return;
    const ULONG startFrame = Isoc->Urb->UrbIsochronousTransfer.StartFrame;
    Slot.Record.PerformanceCount = Counter;
    Slot.Record.UrbStartFrame = startFrame;
    const ClientSide& side = Slot.CaptureSide;
    if (Stage.DeviceChannels != side.DeviceChannels || Stage.SubslotSize != side.SubslotSize)
        StageCaptureUrb(Context, Isoc, side, Stage);
    if (Recording)
    {
        // Packet by packet, so that the log holds each packet's last sample among the half completions.
        ULONG sampleIndex = 0;
        ForEachCapturePacket(Isoc, side.BytesPerFrame, [&](const UCHAR*, ULONG frames) {
            CaptureIntoClient(Context, Slot, Stage, sampleIndex, frames, startFrame, TRUE);
            sampleIndex += frames;
        });
    }
    else if (Stage.Packets != 0)
    {
        // The whole URB at once: a copy, a wrap and a half completion depend on the positions only,
        // not on the packets the frames came in.
        CaptureIntoClient(Context, Slot, Stage, 0, Stage.Frames, startFrame, FALSE);
    }
    const ULONG newest = Slot.CaptureSide.History[0].Frame;
    if (newest != 0 && FrameReached(startFrame, newest))
        TrackClientPosition(Context, Slot);
}

} // namespace

// Places the sample at index SampleIndex of a URB that starts at Frame: 0 <= Offset <= SamplesPerMs (an
// exact multiple stays at the end of the earlier millisecond). Without a rate the index is the offset.
VOID StampBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG Frame, ULONG SampleIndex)
{
    for (ULONG entry = HistoryDepth - 1; entry > 0; --entry)
        Side.History[entry] = Side.History[entry - 1];
    const ULONG samplesPerMs = Context->SamplesPerMs;
    BoundaryStamp stamp = {Frame, SampleIndex};
    if (samplesPerMs != 0 && SampleIndex > samplesPerMs)
    {
        const ULONG whole = (SampleIndex - 1) / samplesPerMs;
        stamp = {Frame + whole, SampleIndex - whole * samplesPerMs};
    }
    Side.History[0] = stamp;
}

VOID StampHalfBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex)
{
    StampBoundary(Context, Side, UrbFrame + 3 * Context->FramesPerUrb, SampleIndex);
}

VOID StampPlaybackBoundary(PDEVICE_CONTEXT Context, ClientSide& Side, ULONG UrbFrame, ULONG SampleIndex)
{
    StampBoundary(Context, Side, UrbFrame, SampleIndex);
}

VOID DistributeCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, BOOLEAN Recording)
{
    DistributeCapturePackets(Context, GetIsocContext(Request), Recording);
}

VOID DistributeCapturePackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, BOOLEAN Recording)
{
    const LONGLONG counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    const ULONG next = Context->NextUrbFrame;
    // Converted for the first client that takes capture, and again only for a client of another layout.
    CaptureStage stage;
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
    {
        ClientSlot& slot = Context->Clients[index];
        if (!slot.CaptureStarted && slot.StartFrame != 0 && FrameReached(slot.StartFrame, next))
            slot.CaptureStarted = TRUE;
        if (slot.CaptureStarted)
            CaptureUrbForClient(Context, slot, Isoc, counter, stage, Recording);
    }
}
