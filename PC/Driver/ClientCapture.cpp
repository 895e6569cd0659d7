// The capture side of every pump: the packets of the completed capture URB are converted once into
// the staging, channel by channel, and go from there into each started client's capture block in
// place. A packet that was not transferred keeps its place as silence, so that no later sample moves
// against the time line; the crossing of the block's end is stamped with an estimated USB frame, and a
// client's playback position is kept a fixed distance behind its capture position.
#include <emmintrin.h>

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

constexpr ULONG FractionBits = 16;
constexpr LONGLONG FractionMask = 0xFFFF;
// Eight packets a frame, eight frames a URB.
constexpr ULONG MaximumCapturePackets = 64;

// A packet of the URB as the clients take it: Frames sample frames from Data, or, when Data is null
// (the packet was not transferred), Frames frames of silence.
struct CapturePacket
{
    const UCHAR* Data;
    ULONG Frames;
};

// The packets of one capture URB that carry frames, in order, without gaps between them.
struct CapturePlan
{
    CapturePacket Packets[MaximumCapturePackets];
    ULONG Count = 0;
    ULONG Frames = 0;
};

// Reads the URB's packets (no more than it has descriptors for, no more bytes of a packet than its slot
// of the buffer) and moves the capture clock on by each: a packet received tells how many frames the
// interface's clock produced in its microframes, a packet whose status is an error (late, never
// accessed, failed) keeps its place with as many frames of silence as the clock gives it, no more
// than its slot holds. A packet received empty adds nothing.
VOID PlanCaptureUrb(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, CapturePlan& Plan)
{
    CaptureClockEstimate& clock = Context->CaptureClock;
    const ULONG bytesPerFrame = clock.BytesPerFrame;
    if (bytesPerFrame == 0)
        return;
    const _URB_ISOCH_TRANSFER& urb = Isoc->Urb->UrbIsochronousTransfer;
    if (!clock.Running || urb.StartFrame != clock.NextFrame)
    {
        clock.Low = 0;
        clock.High = FractionMask;
    }
    clock.Running = TRUE;
    clock.NextFrame = urb.StartFrame + static_cast<ULONG>(Isoc->PacketCount) * Isoc->MicroframesPerPacket / 8;
    // The measured rate is cut to 16 fractional bits: the clock may run up to a unit ahead of it in
    // every microframe.
    const LONGLONG step =
        static_cast<LONGLONG>(ReadULongNoFence(&Context->SamplesPerMicroframe)) * Isoc->MicroframesPerPacket;
    const LONGLONG slack = Isoc->MicroframesPerPacket;
    const ULONG slotFrames = Isoc->MaxPacket / bytesPerFrame;
    ULONG packets = urb.NumberOfPackets < Isoc->PacketCount ? urb.NumberOfPackets : Isoc->PacketCount;
    if (packets > MaximumCapturePackets)
        packets = MaximumCapturePackets;
    for (ULONG packet = 0; packet < packets; ++packet)
    {
        const USBD_ISO_PACKET_DESCRIPTOR& descriptor = urb.IsoPacket[packet];
        LONGLONG low = clock.Low + step;
        LONGLONG high = clock.High + step + slack;
        const UCHAR* data = nullptr;
        ULONG frames;
        if (USBD_SUCCESS(descriptor.Status))
        {
            const ULONG length = descriptor.Length < Isoc->MaxPacket ? descriptor.Length : Isoc->MaxPacket;
            frames = length / bytesPerFrame;
            data = Isoc->Buffer + static_cast<size_t>(packet) * Isoc->MaxPacket;
            const LONGLONG produced = static_cast<LONGLONG>(frames) << FractionBits;
            low = low > produced ? low : produced;
            high = high < produced + FractionMask ? high : produced + FractionMask;
            if (low > high)
            {
                // A clock that no longer fits the range (a new rate, an interface that sizes its
                // packets otherwise): what this packet shows is all that is known.
                low = produced;
                high = produced + FractionMask;
            }
        }
        else
        {
            const LONGLONG middle = (low + high) / 2;
            const LONGLONG estimate = middle > 0 ? middle >> FractionBits : 0;
            frames = estimate < slotFrames ? static_cast<ULONG>(estimate) : slotFrames;
        }
        clock.Low = low - (static_cast<LONGLONG>(frames) << FractionBits);
        clock.High = high - (static_cast<LONGLONG>(frames) << FractionBits);
        if (frames != 0)
        {
            Plan.Packets[Plan.Count++] = {data, frames};
            Plan.Frames += frames;
        }
    }
}

// One capture URB as the clients read it: device channel c's sample of the URB-wide frame s is
// Samples[c * Stride + s], silence where a packet was not transferred.
struct CaptureStage
{
    const LONG* Samples = nullptr;
    ULONG Stride = 0;
    // The channel layout it was converted for; 0 channels: not converted yet.
    ULONG DeviceChannels = 0;
    ULONG SubslotSize = 0;
};

// One channel of subslots of 4 bytes or more, Frames frames from Source on: the first four bytes of
// each, moved up by 8 bits.
VOID StageWords(const UCHAR* Source, ULONG BytesPerFrame, ULONG Frames, LONG* Destination)
{
    for (ULONG frame = 0; frame < Frames; ++frame, Source += BytesPerFrame)
    {
        ULONG word;
        RtlCopyMemory(&word, Source, sizeof(word));
        Destination[frame] = static_cast<LONG>(word << 8);
    }
}

// Two neighbouring channels of 4-byte subslots, Frames frames from Source on, into their staging rows
// (the second Stride samples after the first): four frames' pairs of subslots, an 8-byte load each, are
// transposed into a quad of each channel in SSE2 registers; the frames after the last whole four go one
// at a time.
VOID StageChannelPair(const UCHAR* Source, ULONG BytesPerFrame, ULONG Frames, LONG* Destination, ULONG Stride)
{
    const ULONG whole = Frames - Frames % 4;
    const size_t step = BytesPerFrame;
    LONG* const second = Destination + Stride;
    for (ULONG frame = 0; frame < whole; frame += 4, Source += 4 * step)
    {
        // [first0 second0 first1 second1] and [first2 second2 first3 second3], then each as
        // [first first second second].
        const __m128i early = _mm_shuffle_epi32(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source + step))),
            _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i late = _mm_shuffle_epi32(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source + 2 * step)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Source + 3 * step))),
            _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Destination + frame),
                         _mm_slli_epi32(_mm_unpacklo_epi64(early, late), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + frame),
                         _mm_slli_epi32(_mm_unpackhi_epi64(early, late), 8));
    }
    StageWords(Source, BytesPerFrame, Frames - whole, Destination + whole);
    StageWords(Source + 4, BytesPerFrame, Frames - whole, second + whole);
}

// Converts every channel of the URB's packets into the staging for the side's layout.
VOID StageCaptureUrb(PDEVICE_CONTEXT Context, PISOC_CONTEXT Isoc, const CapturePlan& Plan,
                     const ClientSide& Side, CaptureStage& Stage)
{
    const ULONG bytesPerFrame = Side.BytesPerFrame;
    const ULONG subslotSize = Side.SubslotSize;
    const ULONG channels = Side.DeviceChannels;
    Stage.Stride = Isoc->PacketCount * (Isoc->MaxPacket / bytesPerFrame);
    // Staging of a URB's buffer size holds every layout: a frame of n channels takes n bytes or more.
    NT_ASSERT(static_cast<size_t>(channels) * Stage.Stride * sizeof(LONG) <= Context->CaptureStagingBytes);
    LONG* const staging = Context->CaptureStaging;
    ULONG frames = 0;
    for (ULONG packet = 0; packet < Plan.Count; ++packet)
    {
        const UCHAR* const data = Plan.Packets[packet].Data;
        const ULONG packetFrames = Plan.Packets[packet].Frames;
        for (ULONG channel = 0; channel < channels; ++channel)
        {
            LONG* destination = staging + static_cast<size_t>(channel) * Stage.Stride + frames;
            if (data == nullptr)
            {
                RtlZeroMemory(destination, static_cast<size_t>(packetFrames) * sizeof(LONG));
                continue;
            }
            const UCHAR* source = data + static_cast<size_t>(channel) * subslotSize;
            if (subslotSize == 4 && channel + 1 < channels)
            {
                StageChannelPair(source, bytesPerFrame, packetFrames, destination, Stage.Stride);
                ++channel;
            }
            else if (subslotSize >= 4)
            {
                StageWords(source, bytesPerFrame, packetFrames, destination);
            }
            else
            {
                for (ULONG frame = 0; frame < packetFrames; ++frame, source += bytesPerFrame)
                    destination[frame] = ReadSubslot(source, subslotSize);
            }
        }
        frames += packetFrames;
    }
    Stage.Samples = staging;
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
        else if (chunk != 0 && side.Position == half && Slot.ExpectedHalf == 0)
        {
            // Only as the position passes the middle: a client whose request was not pending then
            // would otherwise learn of the half while the driver is already on its way back into it.
            CompleteHalfRequest(&Slot, 0);
        }
    } while (Frames != 0);
}

VOID CaptureUrbForClient(PDEVICE_CONTEXT Context, ClientSlot& Slot, PISOC_CONTEXT Isoc, LONGLONG Counter,
                         const CapturePlan& Plan, CaptureStage& Stage, BOOLEAN Recording)
{
    // The packets were read in the interface's sample frames; a side of any other frame has nothing
    // to take from them.
    if (!ClientHasCapture(Context, Slot) ||
        Slot.CaptureSide.BytesPerFrame != Context->CaptureClock.BytesPerFrame)
        return;
    const ULONG startFrame = Isoc->Urb->UrbIsochronousTransfer.StartFrame;
    Slot.Record.PerformanceCount = Counter;
    Slot.Record.UrbStartFrame = startFrame;
    const ClientSide& side = Slot.CaptureSide;
    if (Stage.DeviceChannels != side.DeviceChannels || Stage.SubslotSize != side.SubslotSize)
        StageCaptureUrb(Context, Isoc, Plan, side, Stage);
    if (Recording)
    {
        // Packet by packet, so that the log holds each packet's last sample among the half completions.
        ULONG sampleIndex = 0;
        for (ULONG packet = 0; packet < Plan.Count; ++packet)
        {
            CaptureIntoClient(Context, Slot, Stage, sampleIndex, Plan.Packets[packet].Frames, startFrame,
                              TRUE);
            sampleIndex += Plan.Packets[packet].Frames;
        }
    }
    else if (Plan.Frames != 0)
    {
        // The whole URB at once: a copy, a wrap and a half completion depend on the positions only,
        // not on the packets the frames came in.
        CaptureIntoClient(Context, Slot, Stage, 0, Plan.Frames, startFrame, FALSE);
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
    // Every URB moves the capture clock on, whether or not a client takes it.
    CapturePlan plan;
    PlanCaptureUrb(Context, Isoc, plan);
    // Converted for the first client that takes capture, and again only for a client of another layout.
    CaptureStage stage;
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
    {
        ClientSlot& slot = Context->Clients[index];
        // Both sides of a client start in one pump: a client armed after this pump's mix and before
        // this copy has its playback still stopped, and starts both at the next pump.
        if (!slot.CaptureStarted && slot.StartFrame != 0 && FrameReached(slot.StartFrame, next) &&
            (slot.PlaybackStarted || !ClientHasPlayback(slot)))
            slot.CaptureStarted = TRUE;
        if (slot.CaptureStarted)
            CaptureUrbForClient(Context, slot, Isoc, counter, plan, stage, Recording);
    }
}
