// The playback side of every pump: each started client's playback samples are added, in 64 bits, into
// the mix accumulator of the outgoing URB, read from the client's pages in place. A client clocked by
// its playback side is mixed in its turn, one channel's run after another, since its half completions
// follow its reads. The clients clocked by capture complete nothing here: their positions move first,
// and then each channel of theirs is summed a block of frames at a time, the block's sums kept in SSE2
// registers over every client and added to the 64-bit accumulator once. SSE2 is part of every x64
// processor, and kernel code may use its registers without saving extended processor state.
#include <emmintrin.h>

#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

constexpr ULONG BlockFrames = 16;
// How far ahead of a run's block its cache lines are asked for: the runs of every client are read side
// by side, more streams than a processor's prefetcher follows.
constexpr ULONG PrefetchBytes = 512;

// A capture-clocked client's channel as the block mix reads it: the sample at ring position p is
// Channel[p * FrameStep], and the next frame to mix is at Position of a ring of Size frames.
struct ChannelRun
{
    const LONG* Channel;
    size_t FrameStep;
    ULONG Position;
    ULONG Size;
};

// A capture-clocked client taken into the block mix, with its playback position before the URB.
struct BlockClient
{
    const ClientSlot* Slot;
    ULONG Position;
};

// The device channels whose data a side's mask selects: bits beyond the device's channels (or the
// accumulator's) select none.
ULONG MixedChannels(const ClientSide& Side, ULONG MixChannels)
{
    const ULONG usable = Side.DeviceChannels < MixChannels ? Side.DeviceChannels : MixChannels;
    return usable >= 32 ? Side.Mask : Side.Mask & ((ULONG{1} << usable) - 1);
}

VOID MixClientChannels(PDEVICE_CONTEXT Context, const ClientSide& Side, const LONG* Source, ULONG FirstFrame,
                       ULONG Frames)
{
    if (Context->MixBuffer == nullptr)
        return;
    // The k-th selected channel is counted over every set bit.
    const ULONG mixed = MixedChannels(Side, Context->MixChannels);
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

// A block's sums as two 32-bit sums per frame: the samples' wrapping sum W and the sum H of the
// samples shifted right by 16 (arithmetic). The exact sum is H * 2^16 + L, where L, the sum of the low
// 16 bits, lies in 0 .. clients * 0xFFFF: less than 2^32, so L = W - H * 2^16 modulo 2^32. Two additions
// and a shift a sample, and no widening until the block is done.
static_assert(MaximumClients * 0xFFFFull < (1ull << 32) && MaximumClients * 0x8000ull < (1ull << 31));

struct BlockSums
{
    __m128i Wrapped[BlockFrames / 4];
    __m128i High[BlockFrames / 4];
};

// One block of a run as BlockFrames / 4 quads of samples; the run moves on by the block.
inline void LoadBlock(ChannelRun& Run, __m128i (&Quads)[BlockFrames / 4])
{
    if (Run.FrameStep == 1 && Run.Size - Run.Position >= BlockFrames)
    {
        const LONG* sample = Run.Channel + Run.Position;
        _mm_prefetch(reinterpret_cast<const char*>(sample) + PrefetchBytes, _MM_HINT_T0);
        for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
            Quads[quad] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + 4 * quad));
        Run.Position += BlockFrames;
        if (Run.Position == Run.Size)
            Run.Position = 0;
        return;
    }
    // Interleaved, or the ring's end inside the block.
    alignas(16) LONG samples[BlockFrames];
    for (ULONG frame = 0; frame < BlockFrames; ++frame)
    {
        samples[frame] = Run.Channel[Run.Position * Run.FrameStep];
        if (++Run.Position == Run.Size)
            Run.Position = 0;
    }
    for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
        Quads[quad] = _mm_load_si128(reinterpret_cast<const __m128i*>(samples + 4 * quad));
}

// Writes a quad's exact sums, widened to 64 bits, into four accumulator values, or adds them to the
// values there (Add).
inline void PutIntoMix(LONGLONG* Value, __m128i Wrapped, __m128i High, BOOLEAN Add)
{
    const __m128i low = _mm_sub_epi32(Wrapped, _mm_slli_epi32(High, 16));
    const __m128i sign = _mm_srai_epi32(High, 31);
    const __m128i zero = _mm_setzero_si128();
    const __m128i first =
        _mm_add_epi64(_mm_slli_epi64(_mm_unpacklo_epi32(High, sign), 16), _mm_unpacklo_epi32(low, zero));
    const __m128i second =
        _mm_add_epi64(_mm_slli_epi64(_mm_unpackhi_epi32(High, sign), 16), _mm_unpackhi_epi32(low, zero));
    __m128i* value = reinterpret_cast<__m128i*>(Value);
    if (Add)
    {
        _mm_storeu_si128(value, _mm_add_epi64(_mm_loadu_si128(value), first));
        _mm_storeu_si128(value + 1, _mm_add_epi64(_mm_loadu_si128(value + 1), second));
    }
    else
    {
        _mm_storeu_si128(value, first);
        _mm_storeu_si128(value + 1, second);
    }
}

// The whole blocks of frames from the runs' positions on that every run holds in one piece (channels in
// runs of their own, no ring end among them), summed with nothing but a pointer per run; returns the
// frames done, by which each run has moved on.
ULONG MixContiguousBlocks(ChannelRun* Runs, ULONG RunCount, LONGLONG* Value, ULONG Frames, BOOLEAN Add)
{
    ULONG frames = Frames;
    const LONG* samples[MaximumClients];
    for (ULONG run = 0; run < RunCount; ++run)
    {
        if (Runs[run].FrameStep != 1)
            return 0;
        const ULONG whole = Runs[run].Size - Runs[run].Position;
        frames = whole < frames ? whole : frames;
        samples[run] = Runs[run].Channel + Runs[run].Position;
    }
    frames -= frames % BlockFrames;
    for (ULONG frame = 0; frame < frames; frame += BlockFrames)
    {
        BlockSums sums;
        for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
        {
            sums.Wrapped[quad] = _mm_setzero_si128();
            sums.High[quad] = _mm_setzero_si128();
        }
        for (ULONG run = 0; run < RunCount; ++run)
        {
            const LONG* sample = samples[run] + frame;
            _mm_prefetch(reinterpret_cast<const char*>(sample) + PrefetchBytes, _MM_HINT_T0);
            for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
            {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + 4 * quad));
                sums.Wrapped[quad] = _mm_add_epi32(sums.Wrapped[quad], four);
                sums.High[quad] = _mm_add_epi32(sums.High[quad], _mm_srai_epi32(four, 16));
            }
        }
        for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
            PutIntoMix(Value + frame + 4 * quad, sums.Wrapped[quad], sums.High[quad], Add);
    }
    for (ULONG run = 0; run < RunCount; ++run)
    {
        Runs[run].Position += frames;
        if (Runs[run].Position == Runs[run].Size)
            Runs[run].Position = 0;
    }
    return frames;
}

// One device channel of every capture-clocked client that selects it, written into the accumulator's
// channel or added to what the clients clocked by playback put there (Add).
VOID MixChannelBlocks(ChannelRun* Runs, ULONG RunCount, LONGLONG* Value, ULONG Frames, BOOLEAN Add)
{
    ULONG frame = MixContiguousBlocks(Runs, RunCount, Value, Frames, Add);
    for (; Frames - frame >= BlockFrames; frame += BlockFrames)
    {
        BlockSums sums;
        for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
        {
            sums.Wrapped[quad] = _mm_setzero_si128();
            sums.High[quad] = _mm_setzero_si128();
        }
        for (ULONG run = 0; run < RunCount; ++run)
        {
            __m128i quads[BlockFrames / 4];
            LoadBlock(Runs[run], quads);
            for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
            {
                sums.Wrapped[quad] = _mm_add_epi32(sums.Wrapped[quad], quads[quad]);
                sums.High[quad] = _mm_add_epi32(sums.High[quad], _mm_srai_epi32(quads[quad], 16));
            }
        }
        for (ULONG quad = 0; quad < BlockFrames / 4; ++quad)
            PutIntoMix(Value + frame + 4 * quad, sums.Wrapped[quad], sums.High[quad], Add);
    }
    for (; frame < Frames; ++frame)
    {
        LONGLONG sum = 0;
        for (ULONG run = 0; run < RunCount; ++run)
        {
            ChannelRun& channel = Runs[run];
            sum += channel.Channel[channel.Position * channel.FrameStep];
            if (++channel.Position == channel.Size)
                channel.Position = 0;
        }
        Value[frame] = Add ? Value[frame] + sum : sum;
    }
}

// The capture-clocked clients' data, channel by channel, from the positions they had before the URB;
// Written gains the channels it writes.
VOID MixCaptureClockedClients(PDEVICE_CONTEXT Context, const BlockClient* Clients, ULONG ClientCount,
                              ULONG Frames, ULONG& Written)
{
    const size_t mixStride = MixFramesPerUrb(Context);
    ULONG mixed[MaximumClients];
    for (ULONG client = 0; client < ClientCount; ++client)
        mixed[client] = MixedChannels(Clients[client].Slot->PlaybackSide, Context->MixChannels);
    for (ULONG channel = 0; channel < Context->MixChannels && channel < 32; ++channel)
    {
        const ULONG bit = ULONG{1} << channel;
        ChannelRun runs[MaximumClients];
        ULONG runCount = 0;
        for (ULONG client = 0; client < ClientCount; ++client)
        {
            const ClientSlot& slot = *Clients[client].Slot;
            const ClientSide& side = slot.PlaybackSide;
            if ((mixed[client] & bit) == 0)
                continue;
            // The k-th selected channel, counted over every set bit below this one.
            const ULONG k = static_cast<ULONG>(__builtin_popcount(side.Mask & (bit - 1)));
            runs[runCount++] = {side.Block + static_cast<size_t>(k) * side.ChannelStep, side.FrameStep,
                                Clients[client].Position, 2 * slot.FramesPerHalf};
        }
        if (runCount == 0)
            continue;
        MixChannelBlocks(runs, runCount, Context->MixBuffer + channel * mixStride, Frames,
                         (Written & bit) != 0);
        Written |= bit;
    }
}

// Zeroes the accumulator's channels of Channels that hold no value of this URB yet.
VOID ClaimChannels(PDEVICE_CONTEXT Context, ULONG Channels, ULONG Frames, ULONG& Written)
{
    const size_t mixStride = MixFramesPerUrb(Context);
    for (ULONG fresh = Channels & ~Written; fresh != 0; fresh &= fresh - 1)
        RtlZeroMemory(Context->MixBuffer + static_cast<size_t>(__builtin_ctz(fresh)) * mixStride,
                      static_cast<size_t>(Frames) * sizeof(LONGLONG));
    Written |= Channels;
}

// Moves a client's playback position over the URB's frames, mixing its data as it goes when it is
// clocked by its playback side (its halves complete as the position passes them); the block mix reads
// a capture-clocked client's data afterwards.
VOID AdvancePlayback(PDEVICE_CONTEXT Context, ClientSlot& Slot, ULONG Frames, ULONG UrbFrame,
                     BOOLEAN ClockedByPlayback)
{
    ClientSide& side = Slot.PlaybackSide;
    const ULONG half = Slot.FramesPerHalf;
    const ULONG size = 2 * half;
    ULONG mixed = 0;
    while (mixed < Frames)
    {
        // A URB longer than the client's buffer wraps it as often as it needs.
        const ULONG boundary = ClockedByPlayback && side.Position < half ? half : size;
        const ULONG remaining = Frames - mixed;
        const ULONG chunk = remaining < boundary - side.Position ? remaining : boundary - side.Position;
        if (ClockedByPlayback)
            MixClientChannels(Context, side, side.Block + static_cast<size_t>(side.Position) * side.FrameStep,
                              mixed, chunk);
        side.Position += chunk;
        mixed += chunk;
        if (side.Position == size)
        {
            side.Position = 0;
            StampPlaybackBoundary(Context, side, UrbFrame, mixed);
            if (ClockedByPlayback)
                CompleteHalfRequest(&Slot, 1);
        }
        else if (ClockedByPlayback && chunk != 0 && side.Position == half && Slot.ExpectedHalf == 0)
        {
            // Only as the position passes the middle, as for capture: a request armed later completes
            // one buffer later rather than while the driver is already reading the half again.
            CompleteHalfRequest(&Slot, 0);
        }
    }
}

// Returns whether the client's data is left to the block mix (a started client clocked by capture),
// which then reads it from Start, the position the client had before the URB. Written: the
// accumulator's channels that hold values of this URB.
BOOLEAN MixClientPlayback(PDEVICE_CONTEXT Context, ClientSlot& Slot, ULONG Frames, ULONG UrbFrame,
                          BOOLEAN Recording, ULONG& Start, ULONG& Written)
{
    if (!ClientHasPlayback(Slot) || Slot.AttachRequest == nullptr)
        return FALSE;
    if (!Slot.PlaybackStarted)
    {
        if (Slot.StartFrame == 0 || !FrameReached(Slot.StartFrame, Context->NextUrbFrame))
            return FALSE;
        Slot.PlaybackStarted = TRUE;
    }
    const BOOLEAN clockedByPlayback = !ClientHasCapture(Context, Slot);
    if (clockedByPlayback && Slot.HalfRequest[0] == nullptr && Slot.HalfRequest[1] == nullptr)
    {
        // No one waits for this client's playback: it stops and starts again at its next arm.
        Slot.CaptureStarted = FALSE;
        Slot.PlaybackStarted = FALSE;
        Slot.StartFrame = 0;
        return FALSE;
    }
    ClientSide& side = Slot.PlaybackSide;
    const ULONG size = 2 * Slot.FramesPerHalf;
    side.Position %= size;
    Start = side.Position;
    if (Recording)
        LogPlaybackRamp(side, side.Block + static_cast<size_t>(side.Position) * side.FrameStep,
                        Frames < size - side.Position ? Frames : size - side.Position);
    if (clockedByPlayback && Context->MixBuffer != nullptr)
        ClaimChannels(Context, MixedChannels(side, Context->MixChannels), Frames, Written);
    AdvancePlayback(Context, Slot, Frames, UrbFrame, clockedByPlayback);
    return !clockedByPlayback;
}

} // namespace

VOID MixPlayback(PDEVICE_CONTEXT Context, ULONG Frames, ULONG UrbFrame, BOOLEAN Recording)
{
    // Each channel of the accumulator is zeroed or written whole by its first writer, and zeroed at the
    // end when no client wrote it.
    ULONG written = 0;
    {
        SharedSpinLockGuard guard(&Context->ClientLock);
        BlockClient blockClients[MaximumClients];
        ULONG blockCount = 0;
        for (ULONG index = 0; index < Context->ClientCount; ++index)
        {
            ClientSlot& slot = Context->Clients[index];
            ULONG start = 0;
            if (MixClientPlayback(Context, slot, Frames, UrbFrame, Recording, start, written))
                blockClients[blockCount++] = {&slot, start};
        }
        if (Context->MixBuffer != nullptr && blockCount != 0)
            MixCaptureClockedClients(Context, blockClients, blockCount, Frames, written);
    }
    if (Context->MixBuffer == nullptr)
        return;
    const size_t mixStride = MixFramesPerUrb(Context);
    for (ULONG channel = 0; channel < Context->MixChannels; ++channel)
        if (channel >= 32 || (written & (ULONG{1} << channel)) == 0)
            RtlZeroMemory(Context->MixBuffer + channel * mixStride,
                          static_cast<size_t>(Frames) * sizeof(LONGLONG));
}
