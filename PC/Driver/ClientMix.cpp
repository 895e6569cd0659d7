// The playback side of every pump: each started client's playback samples are added, in 64 bits, into
// the mix accumulator of the outgoing URB, read from the client's pages in place, one channel's run
// after another.
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

VOID MixClientChannels(PDEVICE_CONTEXT Context, const ClientSide& Side, const LONG* Source, ULONG FirstFrame,
                       ULONG Frames)
{
    const ULONG mixChannels = Context->MixChannels;
    if (Context->MixBuffer == nullptr)
        return;
    // The k-th selected channel is counted over every set bit; bits beyond the device's channels (or
    // the accumulator's) select no data.
    const ULONG usable = Side.DeviceChannels < mixChannels ? Side.DeviceChannels : mixChannels;
    const ULONG mixed = usable >= 32 ? Side.Mask : Side.Mask & ((ULONG{1} << usable) - 1);
    const size_t mixStride = MixFramesPerUrb(Context);
    const size_t frameStep = Side.FrameStep;
    ULONG k = 0;
    for (ULONG selected = Side.Mask; selected != 0; selected &= selected - 1, ++k)
    {
        const ULONG channel = static_cast<ULONG>(__builtin_ctz(selected));
        if ((mixed & (ULONG{1} << channel)) == 0)
            continue;
        const LONG* sample = Source + static_cast<size_t>(k) * Side.ChannelStep;
        LONGLONG* value = Context->MixBuffer + channel * mixStride + FirstFrame;
        if (frameStep == 1)
        {
            for (ULONG frame = 0; frame < Frames; ++frame)
                value[frame] += sample[frame];
        }
        else
        {
            for (ULONG frame = 0; frame < Frames; ++frame)
                value[frame] += sample[frame * frameStep];
        }
    }
}

VOID LogPlaybackRamp(const ClientSide& Side, const LONG* Source, ULONG Frames)
{
    const ULONG k = DriverDebugSettings.DebugDORampChannel;
    ULONG selected = 0;
    for (ULONG mask = Side.Mask; mask != 0; mask &= mask - 1)
        ++selected;
    if (Frames == 0 || k >= selected)
        return;
    const LONG* first = Source + static_cast<size_t>(k) * Side.ChannelStep;
    const LONG* last = first + static_cast<size_t>(Frames - 1) * Side.FrameStep;
    LogEvent(EventPlaybackRamp, Frames, static_cast<ULONG>(*first), static_cast<ULONG>(*last));
}

VOID MixClientPlayback(PDEVICE_CONTEXT Context, ClientSlot& Slot, ULONG Frames, ULONG UrbFrame,
                       BOOLEAN Recording)
{
    if (!ClientHasPlayback(Slot) || Slot.AttachRequest == nullptr)
        return;
    if (!Slot.PlaybackStarted)
    {
        if (Slot.StartFrame == 0 || !FrameReached(Slot.StartFrame, Context->NextUrbFrame))
            return;
        Slot.PlaybackStarted = TRUE;
    }
    const BOOLEAN clockedByPlayback = !ClientHasCapture(Context, Slot);
    if (clockedByPlayback && Slot.HalfRequest[0] == nullptr && Slot.HalfRequest[1] == nullptr)
    {
        // No one waits for this client's playback: it stops and starts again at its next arm.
        Slot.CaptureStarted = FALSE;
        Slot.PlaybackStarted = FALSE;
        Slot.StartFrame = 0;
        return;
    }
    ClientSide& side = Slot.PlaybackSide;
    const ULONG half = Slot.FramesPerHalf;
    const ULONG size = 2 * half;
    side.Position %= size;
    if (Recording)
        LogPlaybackRamp(side, side.Block + static_cast<size_t>(side.Position) * side.FrameStep,
                        Frames < size - side.Position ? Frames : size - side.Position);
    ULONG mixed = 0;
    while (mixed < Frames)
    {
        // A URB longer than the client's buffer wraps it as often as it needs.
        const ULONG boundary = clockedByPlayback && side.Position < half ? half : size;
        const ULONG remaining = Frames - mixed;
        const ULONG chunk = remaining < boundary - side.Position ? remaining : boundary - side.Position;
        MixClientChannels(Context, side, side.Block + static_cast<size_t>(side.Position) * side.FrameStep,
                          mixed, chunk);
        side.Position += chunk;
        mixed += chunk;
        if (side.Position == size)
        {
            side.Position = 0;
            StampPlaybackBoundary(Context, side, UrbFrame, mixed);
            if (clockedByPlayback)
                CompleteHalfRequest(&Slot, 1);
        }
        else if (clockedByPlayback && Slot.ExpectedHalf == 0 && side.Position >= half)
            CompleteHalfRequest(&Slot, 0);
    }
}

} // namespace

VOID MixPlayback(PDEVICE_CONTEXT Context, ULONG Frames, ULONG UrbFrame, BOOLEAN Recording)
{
    if (Context->MixBuffer != nullptr)
    {
        const size_t mixStride = MixFramesPerUrb(Context);
        for (ULONG channel = 0; channel < Context->MixChannels; ++channel)
            RtlZeroMemory(Context->MixBuffer + channel * mixStride,
                          static_cast<size_t>(Frames) * sizeof(LONGLONG));
    }
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
        MixClientPlayback(Context, Context->Clients[index], Frames, UrbFrame, Recording);
}
