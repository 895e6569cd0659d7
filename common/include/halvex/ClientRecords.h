#pragma once
// The streaming-client protocol of the kernel driver: the records of IOCTL_GET_CHANNEL_MASKS,
// IOCTL_REGISTER_CLIENT, IOCTL_UNREGISTER_CLIENT, IOCTL_ATTACH_BUFFER and IOCTL_WAIT_BUFFER_HALF, the
// attachment's flags and the size of the client table. Little-endian and packed, as they lie in the
// request buffers; the checks below keep each layout fixed.
#include <cstddef>
#include <cstdint>

// Flags of AttachBufferRequest: the client's blocks hold frames one after another rather than channels,
// and the client ends with every accepted rate or buffer-size change.
inline constexpr uint32_t CLIENT_FLAG_INTERLEAVED = 1;
inline constexpr uint32_t CLIENT_FLAG_EXCLUSIVE = 2;

namespace Halvex
{

// Clients an interface takes at once; a further registration is refused.
inline constexpr uint32_t MaximumClients = 16;

#pragma pack(push, 1)

// The reply of IOCTL_GET_CHANNEL_MASKS: bit n for device channel n of each side, and 4 when the playback
// side has a format (0 otherwise).
struct ChannelMasks
{
    uint32_t CaptureMask;
    uint32_t PlaybackMask;
    uint8_t SampleBytes;
};

// The input of IOCTL_REGISTER_CLIENT: the device channels the client takes. Its output is the u32 ClientId
// that the client's other requests name; 0 never names a client.
struct RegisterClientRequest
{
    uint32_t CaptureMask;
    uint32_t PlaybackMask;
};

// The input of IOCTL_ATTACH_BUFFER, whose output buffer is the client's double buffer.
struct AttachBufferRequest
{
    uint32_t ClientId;
    uint32_t Flags;
};

// The input of IOCTL_WAIT_BUFFER_HALF. PositionAdjust (frames) is taken only from an input that holds it;
// a shorter one of at least HalfBufferRequestMinimumBytes asks for no adjustment.
struct HalfBufferRequest
{
    uint32_t ClientId;
    uint8_t Half;
    int32_t PositionAdjust;
};

// The reply of IOCTL_WAIT_BUFFER_HALF: filled when half 1 completes, zeroes for half 0.
struct HalfBufferRecord
{
    uint32_t BoundaryFrame;
    uint32_t BoundaryOffset;
    uint32_t Generation;
    int64_t PerformanceCount;
    uint32_t UrbStartFrame;
    uint8_t InSync;
};

#pragma pack(pop)

inline constexpr size_t HalfBufferRequestMinimumBytes = offsetof(HalfBufferRequest, PositionAdjust);

static_assert(sizeof(ChannelMasks) == 9);
static_assert(offsetof(ChannelMasks, PlaybackMask) == 4);
static_assert(offsetof(ChannelMasks, SampleBytes) == 8);
static_assert(sizeof(RegisterClientRequest) == 8);
static_assert(offsetof(RegisterClientRequest, PlaybackMask) == 4);
static_assert(sizeof(AttachBufferRequest) == 8);
static_assert(offsetof(AttachBufferRequest, Flags) == 4);
static_assert(sizeof(HalfBufferRequest) == 9);
static_assert(offsetof(HalfBufferRequest, Half) == 4);
static_assert(HalfBufferRequestMinimumBytes == 5);
static_assert(sizeof(HalfBufferRecord) == 25);
static_assert(offsetof(HalfBufferRecord, BoundaryOffset) == 4);
static_assert(offsetof(HalfBufferRecord, Generation) == 8);
static_assert(offsetof(HalfBufferRecord, PerformanceCount) == 12);
static_assert(offsetof(HalfBufferRecord, UrbStartFrame) == 20);
static_assert(offsetof(HalfBufferRecord, InSync) == 24);

} // namespace Halvex
