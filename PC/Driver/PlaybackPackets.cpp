// One playback URB: packet sizes from the measured samples per microframe, the clients' mix, and its
// conversion into the subslots of the wire.
#include <emmintrin.h>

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
// subslot): channel by channel from FirstChannel on, each channel's run of values from FirstFrame up to
// EndFrame into its place in those frames.
template <ULONG Subslot, typename Store>
VOID ConvertFrames(const DEVICE_CONTEXT* Context, ULONG FirstChannel, ULONG FirstFrame, ULONG EndFrame,
                   PUCHAR Destination, ULONG SubslotSize, Store store)
{
    const ULONG channels = Context->MixChannels;
    const size_t subslot = Subslot != 0 ? Subslot : SubslotSize;
    const size_t frameBytes = subslot * channels;
    for (ULONG channel = FirstChannel; channel < channels; ++channel)
    {
        const LONGLONG* values = Context->MixBuffer + channel * static_cast<size_t>(MixFramesPerUrb(Context));
        PUCHAR out = Destination + FirstFrame * frameBytes + channel * subslot;
        for (ULONG frame = FirstFrame; frame < EndFrame; ++frame, out += frameBytes)
            store(out, Clamp32(values[frame]));
    }
}

VOID StoreFourBytes(PUCHAR out, LONG value)
{
    const ULONG sample = static_cast<ULONG>(value);
    out[0] = static_cast<UCHAR>(sample);
    out[1] = static_cast<UCHAR>(sample >> 8);
    out[2] = static_cast<UCHAR>(sample >> 16);
    out[3] = static_cast<UCHAR>(sample >> 24);
}

// Four accumulator values clamped to 32 bits: a value fits when its upper half repeats the sign of its
// lower half; one that does not takes the limit of its own sign.
inline __m128i ClampFour(const LONGLONG* Values)
{
    // Each pair of values as [low low high high].
    const __m128i first =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Values)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i second = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Values + 2)),
                                             _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i low = _mm_unpacklo_epi64(first, second);
    const __m128i high = _mm_unpackhi_epi64(first, second);
    const __m128i fits = _mm_cmpeq_epi32(high, _mm_srai_epi32(low, 31));
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(high, 31), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_or_si128(_mm_and_si128(fits, low), _mm_andnot_si128(fits, limit));
}

// 4-byte subslots: two neighbouring channels four frames at a time in SSE2 registers, clamped there
// and interleaved into the frames' subslots as 8-byte stores; an odd last channel and the frames after
// the last whole four go one value at a time.
VOID ConvertFourByteFrames(const DEVICE_CONTEXT* Context, ULONG Frames, PUCHAR Destination)
{
    const ULONG channels = Context->MixChannels;
    const size_t stride = MixFramesPerUrb(Context);
    const size_t frameBytes = 4 * static_cast<size_t>(channels);
    const ULONG whole = Frames - Frames % 4;
    ULONG channel = 0;
    for (; channel + 1 < channels; channel += 2)
    {
        const LONGLONG* left = Context->MixBuffer + channel * stride;
        const LONGLONG* right = left + stride;
        PUCHAR out = Destination + 4 * static_cast<size_t>(channel);
        for (ULONG frame = 0; frame < whole; frame += 4, out += 4 * frameBytes)
        {
            const __m128i a = ClampFour(left + frame);
            const __m128i b = ClampFour(right + frame);
            const __m128i early = _mm_unpacklo_epi32(a, b);
            const __m128i late = _mm_unpackhi_epi32(a, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), early);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + frameBytes), _mm_unpackhi_epi64(early, early));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * frameBytes), late);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * frameBytes),
                             _mm_unpackhi_epi64(late, late));
        }
    }
    ConvertFrames<4>(Context, channel, 0, whole, Destination, 4, StoreFourBytes);
    ConvertFrames<4>(Context, 0, whole, Frames, Destination, 4, StoreFourBytes);
}

} // namespace

VOID ConvertPlaybackSamples(PDEVICE_CONTEXT Context, ULONG Frames, ULONG SubslotSize, PUCHAR Destination)
{
    switch (SubslotSize)
    {
    case 4:
        ConvertFourByteFrames(Context, Frames, Destination);
        break;
    case 3:
        ConvertFrames<3>(Context, 0, 0, Frames, Destination, SubslotSize, [](PUCHAR out, LONG value) {
            const ULONG sample = static_cast<ULONG>(value >> 8);
            out[0] = static_cast<UCHAR>(sample);
            out[1] = static_cast<UCHAR>(sample >> 8);
            out[2] = static_cast<UCHAR>(sample >> 16);
        });
        break;
    default:
        // Other subslot sizes take the sample's most significant bytes; bytes below a 32-bit sample
        // in a wider subslot are zero. Every byte of every subslot is written.
        ConvertFrames<0>(
            Context, 0, 0, Frames, Destination, SubslotSize, [SubslotSize](PUCHAR out, LONG value) {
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
