#pragma once
// The records of the kernel driver's control codes other than the streaming clients': what a caller
// sends with IOCTL_VENDOR_WRITE, IOCTL_VENDOR_READ, IOCTL_GET_CHANNEL_NAME and IOCTL_SET_SAMPLE_RATE and
// what it reads back from IOCTL_GET_URB_SETTINGS and IOCTL_GET_SAMPLE_RATE_RANGES. Little-endian and
// packed, as they lie in the request buffers; the checks below keep each layout fixed.
#include <cstddef>
#include <cstdint>

namespace Halvex
{

#pragma pack(push, 1)

// The 5-byte header of IOCTL_VENDOR_WRITE and IOCTL_VENDOR_READ; a write's data stage follows it. What
// request, value and index mean belongs to the device access library.
struct VendorRequest
{
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
};

// The reply of IOCTL_GET_URB_SETTINGS: FramesPerUrb and the low byte of UrbsInQueue in force.
struct UrbSettings
{
    uint8_t FramesPerUrb;
    uint8_t UrbsInQueue;
};

// The input of IOCTL_GET_CHANNEL_NAME; IsInput non-zero names the capture side.
struct ChannelNameRequest
{
    uint8_t IsInput;
    uint8_t Channel;
};

// The input of IOCTL_SET_SAMPLE_RATE: the rate in Hz (bit 0 is ignored) and the caller's own streaming
// client, 0 for none.
struct SetSampleRateRequest
{
    uint32_t Rate;
    uint32_t ClientId;
};

// One entry of the RateRangeBlock that IOCTL_GET_SAMPLE_RATE_RANGES passes through as the interface sends
// it: a u16 count, then that many subranges.
struct RateSubrange
{
    uint32_t Minimum;
    uint32_t Maximum;
    uint32_t Resolution;
};

#pragma pack(pop)

inline constexpr size_t RateRangeCountBytes = sizeof(uint16_t);

// Bytes of a RateRangeBlock with `count` subranges.
constexpr size_t RateRangeBlockBytes(uint16_t count)
{
    return RateRangeCountBytes + sizeof(RateSubrange) * count;
}

static_assert(sizeof(VendorRequest) == 5);
static_assert(offsetof(VendorRequest, Value) == 1);
static_assert(offsetof(VendorRequest, Index) == 3);
static_assert(sizeof(UrbSettings) == 2);
static_assert(offsetof(UrbSettings, UrbsInQueue) == 1);
static_assert(sizeof(ChannelNameRequest) == 2);
static_assert(offsetof(ChannelNameRequest, Channel) == 1);
static_assert(sizeof(SetSampleRateRequest) == 8);
static_assert(offsetof(SetSampleRateRequest, ClientId) == 4);
static_assert(sizeof(RateSubrange) == 12);
static_assert(offsetof(RateSubrange, Maximum) == 4);
static_assert(offsetof(RateSubrange, Resolution) == 8);

} // namespace Halvex
