// The capture side of every pump: the packets of the completed capture URB go into each started
// client's capture block in place, the crossing of the block's end is stamped with an estimated USB
// frame, and a client's playback position is kept a fixed distance behind its capture position.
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

// The frames go channel by channel: each selected channel's samples are one strided read of the
// packet and one run (or stride) of the client's block.
VOID CopyCaptureFrames(const ClientSide& Side, const UCHAR* Data, ULONG Frames)
{
    const size_t frameStep = Side.FrameStep;
    const size_t channelStep = Side.ChannelStep;
    const size_t bytesPerFrame = Side.BytesPerFrame;
    const ULONG subslotSize = Side.SubslotSize;
    LONG* const first = Side.Block + static_cast<size_t>(Side.Position) * frameStep;
    size_t k = 0;
    for (ULONG channels = SelectableMask(Side); channels != 0; channels &= channels - 1, ++k)
    {
        const UCHAR* source = Data + static_cast<size_t>(__builtin_ctz(channels)) * subslotSize;
        LONG* destination = first + k * channelStep;
        if (subslotSize >= 4)
        {
            for (ULONG frame = 0; frame < Frames; ++frame, source += bytesPerFrame, destination += frameStep)
            {
                ULONG word;
                RtlCopyMemory(&word, source, sizeof(word));
                *destination = static_cast<LONG>(word << 8);
            }
        }
        else
        {
            for (ULONG frame = 0; frame < Frames; ++frame, source += bytesPerFrame, destination += frameStep)
                *destination = ReadSubslot(source, subslotSize);
        }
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

VOID LogCaptureRamp(const ClientSide& Side, const UCHAR* LastFrame)
{
    const ULONG channel = DriverDebugSettings.DebugDIRampChannel;
    if (channel < Side.DeviceChannels)
        LogEvent(EventCaptureRamp,
                 static_cast<ULONG>(ReadSubslot(LastFrame + channel * Side.SubslotSize, Side.SubslotSize)));
}

// Copies Frames frames of one packet into the client's block, wrapping at its end as often as the
// packet reaches it, and completes each half as the position passes it. SampleIndex is the URB-wide
// index of the packet's first frame.
VOID CaptureIntoClient(PDEVICE_CONTEXT Context, ClientSlot& Slot, const UCHAR* Data, ULONG Frames,
                       ULONG SampleIndex, ULONG UrbFrame)
{
    if (!Slot.CaptureStarted || Slot.AttachRequest == nullptr)
        return;
    ClientSide& side = Slot.CaptureSide;
    const ULONG half = Slot.FramesPerHalf;
    const ULONG size = 2 * half;
    side.Position %= size;
    if (EventLogRecording() && Frames != 0)
        LogCaptureRamp(side, Data + static_cast<size_t>(Frames - 1) * side.BytesPerFrame);
    do
    {
        const ULONG boundary = side.Position < half ? half : size;
        const ULONG chunk = Frames < boundary - side.Position ? Frames : boundary - side.Position;
        CopyCaptureFrames(side, Data, chunk);
        side.Position += chunk;
        Data += static_cast<size_t>(chunk) * side.BytesPerFrame;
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

VOID CaptureUrbForClient(PDEVICE_CONTEXT Context, ClientSlot& Slot, PISOC_CONTEXT Isoc, LONGLONG Counter)
{
    if (!ClientHasCapture(Context, Slot))
        return;
    const _URB_ISOCH_TRANSFER& urb = Isoc->Urb->UrbIsochronousTransfer;
    Slot.Record.PerformanceCount = Counter;
    Slot.Record.UrbStartFrame = urb.StartFrame;
    const ULONG bytesPerFrame = Slot.CaptureSide.BytesPerFrame;
    ULONG sampleIndex = 0;
    const ULONG packets = urb.NumberOfPackets < Isoc->PacketCount ? urb.NumberOfPackets : Isoc->PacketCount;
    for (ULONG packet = 0; packet < packets; ++packet)
    {
        const USBD_ISO_PACKET_DESCRIPTOR& descriptor = urb.IsoPacket[packet];
        if (!USBD_SUCCESS(descriptor.Status) || descriptor.Length == 0)
            continue;
        // A packet is read only within its own slot of the buffer.
        const ULONG length = descriptor.Length < Isoc->MaxPacket ? descriptor.Length : Isoc->MaxPacket;
        const ULONG frames = length / bytesPerFrame;
        CaptureIntoClient(Context, Slot, Isoc->Buffer + static_cast<size_t>(packet) * Isoc->MaxPacket, frames,
                          sampleIndex, urb.StartFrame);
        sampleIndex += frames;
    }
    const ULONG newest = Slot.CaptureSide.History[0].Frame;
    if (newest != 0 && FrameReached(urb.StartFrame, newest))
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

VOID DistributeCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    DistributeCapturePackets(Context, GetIsocContext(Request));
}

VOID DistributeCapturePackets(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc)
{
    const LONGLONG counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    const ULONG next = Context->NextUrbFrame;
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
    {
        ClientSlot& slot = Context->Clients[index];
        if (!slot.CaptureStarted && slot.StartFrame != 0 && FrameReached(slot.StartFrame, next))
            slot.CaptureStarted = TRUE;
        if (slot.CaptureStarted)
            CaptureUrbForClient(Context, slot, Isoc, counter);
    }
}
