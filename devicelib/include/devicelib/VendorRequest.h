#pragma once
// The vendor control requests that carry every setting of an interface: one packed little-endian
// message {u8 request, u16 value, u16 index, data} for IOCTL_VENDOR_WRITE, or its 5-byte header alone
// for IOCTL_VENDOR_READ. The value selects the parameter; the index the channel, pair or route.
#include <array>
#include <cstdint>

#include <halvex/ControlRecords.h>

enum class VendorRequestCode : uint8_t
{
    Boot = 0,
    Global = 1,
    Analog = 2,
    Digital = 3,
    Mixer = 4,
    Adat = 5,
};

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
} // namespace MixerValue

namespace AdatValue
{
inline constexpr uint16_t VolumeAssigned = 1;
} // namespace AdatValue

class VendorRequest
{
public:
    static constexpr uint32_t HeaderSize = sizeof(Halvex::VendorRequest);
    static constexpr uint32_t MaxSize = 7;

    // 5 bytes: a request without data stage (or the header of a vendor read).
    static VendorRequest Header(VendorRequestCode request, uint16_t value, uint16_t index);
    // 6 bytes: one data byte.
    static VendorRequest WithByte(VendorRequestCode request, uint16_t value, uint16_t index, uint8_t data);
    // 7 bytes: a 16-bit datum, little-endian.
    static VendorRequest WithWord(VendorRequestCode request, uint16_t value, uint16_t index, uint16_t data);

    const uint8_t* Data() const { return bytes.data(); }
    uint32_t Size() const { return size; }

private:
    VendorRequest(VendorRequestCode request, uint16_t value, uint16_t index, uint32_t size);

    std::array<uint8_t, MaxSize> bytes{};
    uint32_t size;
};

// The identity query: vendor IN {request 0, value 0x0031, index 0x0040} with an 8-byte reply.
VendorRequest IdentityRequest();

// Mixer indices; the low byte is always the route's record index 0-9 in the state block.
uint16_t RouteWideIndex(uint32_t record);
uint16_t SourceIndex(uint8_t slot, uint32_t record);
uint16_t SourcePairIndex(uint8_t firstSlot, uint32_t record);
