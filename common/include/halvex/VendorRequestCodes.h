#pragma once
// The vendor requests that carry every setting of an interface (the message is Halvex::VendorRequest),
// declared once for the device access library that sends them, the simulated interface that applies
// them and the tests that compare them: the request, and per request the value that selects the
// parameter. The index names the channel, pair or route.
#include <cstdint>

namespace Halvex
{

enum class VendorRequestCode : uint8_t
{
    Boot = 0,
    Global = 1,
    Analog = 2,
    Digital = 3,
    Mixer = 4,
    Adat = 5,
};

// The vendor IN requests the kernel driver issues itself: the state block (value 0, index 0) and the
// measured sample rate.
inline constexpr uint8_t StateBlockRequest = 1;
inline constexpr uint8_t MeasuredRateRequest = 6;

namespace GlobalValue
{
inline constexpr uint16_t SyncSource = 2;
inline constexpr uint16_t Src = 3;
inline constexpr uint16_t ClockOut = 4;
inline constexpr uint16_t FpMeters = 5;
inline constexpr uint16_t Identify = 6;
inline constexpr uint16_t MasterVolume = 7;
inline constexpr uint16_t MasterMute = 8;
inline constexpr uint16_t MasterLock = 9;
inline constexpr uint16_t LedBrightness = 10;
inline constexpr uint16_t Mode = 11;
inline constexpr uint16_t SaveSettings = 14;
// The mode value on which the interface re-enumerates and keeps its mode.
inline constexpr uint8_t ReenumerateMode = 0xFF;
} // namespace GlobalValue

namespace AnalogValue
{
inline constexpr uint16_t InputType = 2;
inline constexpr uint16_t Clipshield = 3;
inline constexpr uint16_t PhaseReverse = 4;
inline constexpr uint16_t PhantomPower = 5;
inline constexpr uint16_t Filter = 6;
inline constexpr uint16_t MidPlusSide = 7;
inline constexpr uint16_t Pad = 8;
inline constexpr uint16_t MicGain = 9;
inline constexpr uint16_t InstGain = 10;
inline constexpr uint16_t LineInPro = 11;
inline constexpr uint16_t LineOutPro = 12;
inline constexpr uint16_t OutputVolumeAssigned = 13;
inline constexpr uint16_t Kestrum = 14;
} // namespace AnalogValue

namespace DigitalValue
{
inline constexpr uint16_t InType = 1;
inline constexpr uint16_t OutType = 2;
inline constexpr uint16_t OutBitDepth = 3;
inline constexpr uint16_t OutRate = 4;
inline constexpr uint16_t OutSync = 5;
inline constexpr uint16_t OutVolumeAssigned = 6;
} // namespace DigitalValue

namespace MixerValue
{
inline constexpr uint16_t Gain = 1;
inline constexpr uint16_t Solo = 2;
inline constexpr uint16_t Mute = 3;
inline constexpr uint16_t Defeated = 4;
inline constexpr uint16_t Pan = 5;
inline constexpr uint16_t Balance = 6;
inline constexpr uint16_t PairLinked = 7;
inline constexpr uint16_t Monitored = 8;
inline constexpr uint16_t Follow = 9;
// The high byte of a mixer index that addresses the route itself rather than a source or a pair.
inline constexpr uint8_t RouteWide = 0xFF;
} // namespace MixerValue

namespace AdatValue
{
inline constexpr uint16_t VolumeAssigned = 1;
} // namespace AdatValue

// Mixer indices: the low byte is always the route's record index 0-9 in the state block; the high byte
// names the route itself, a source slot or a source pair (by its first, even slot).
constexpr uint16_t RouteWideIndex(uint32_t record)
{
    return static_cast<uint16_t>(MixerValue::RouteWide << 8 | (record & 0xFF));
}

constexpr uint16_t SourceIndex(uint8_t slot, uint32_t record)
{
    return static_cast<uint16_t>(slot << 8 | (record & 0xFF));
}

constexpr uint16_t SourcePairIndex(uint8_t firstSlot, uint32_t record)
{
    return static_cast<uint16_t>((firstSlot >> 1) << 8 | (record & 0xFF));
}

} // namespace Halvex
