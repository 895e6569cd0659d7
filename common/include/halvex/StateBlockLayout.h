#pragma once
// Where the interface keeps each setting and meter in its 1060-byte state block (the data stage of
// IOCTL_READ_STATE_BLOCK), declared once for the device access library that reads it, the simulated
// interface that writes it and the tests that craft it. Byte offsets, little-endian; "mask" fields
// hold one bit per channel 0-7.
#include <cstddef>
#include <cstdint>

namespace Halvex::StateBlockLayout
{

inline constexpr size_t Size = 1060;

// The global settings.
inline constexpr size_t FirmwareMajor = 0;    // u16
inline constexpr size_t FirmwareMinor = 2;    // u16
inline constexpr size_t FirmwareRevision = 4; // u32
inline constexpr size_t SyncSource = 8;       // bits 4-6
inline constexpr size_t Identify = 8;         // bit 7
inline constexpr size_t MasterVolume = 9;     // bits 0-5, the index
inline constexpr size_t MasterMute = 9;       // bit 6
inline constexpr size_t MasterLock = 9;       // bit 7
inline constexpr size_t ClockOut = 10;        // bits 5-6
inline constexpr size_t LedBrightness = 11;   // bits 0-3
inline constexpr size_t Src = 11;             // bits 4-5
inline constexpr size_t FpMeters = 11;        // bits 6-7
inline constexpr size_t BoxNumber = 14;       // bits 0-3

// The sections, each with its fields' offsets from its start.
inline constexpr size_t AnalogInput = 16;
inline constexpr size_t AnalogOutput = 56;
inline constexpr size_t Digital = 102;
inline constexpr size_t Adat = 118;
inline constexpr size_t RouteRecords = 174;
inline constexpr size_t Kestrum = 1014;         // bit 0
inline constexpr size_t AnalogInputHigh = 1040; // the channel records of inputs 5 to 8

namespace AnalogInputField
{
inline constexpr size_t Count = 0; // bits 0-3; bits 4-7 mid-plus-side of pairs 0-3
inline constexpr size_t Overload = 1;
inline constexpr size_t LineInPro = 2;
inline constexpr size_t Clipshield = 3;
inline constexpr size_t ClipshieldActive = 4;
inline constexpr size_t Records = 8; // the 4-byte channel records of inputs 1 to 4
inline constexpr size_t Levels = 24; // u16 per input 1 to 8
} // namespace AnalogInputField

// One analogue input's channel record: byte 0 type and flags, 1 microphone gain, 2 instrument gain,
// 3 filter.
inline constexpr size_t InputRecordSize = 4;
inline constexpr uint32_t LowInputRecords = 4; // in the section; the rest at AnalogInputHigh

namespace AnalogOutputField
{
inline constexpr size_t Count = 0; // bits 0-3 (older layout 0-2) and the headphone overloads
inline constexpr size_t Overload = 1;
inline constexpr size_t PlaybackOverload = 2;
inline constexpr size_t LineOutPro = 3;
inline constexpr size_t Levels = 4;           // u16 per output 1 to 8
inline constexpr size_t HeadphoneLevels = 20; // u16 left, right
// u16 per output 1 to 8, then left and right headphone: the low 2 bits the marking status, the whole
// word the level of the playback feeding the output.
inline constexpr size_t KestrumStatus = 24;
inline constexpr size_t HeadphoneKestrumStatus = 40;
inline constexpr size_t VolumeAssigned = 44;
} // namespace AnalogOutputField

namespace DigitalField
{
inline constexpr size_t Word = 0;     // u16 settings word
inline constexpr size_t Overload = 2; // bits 0-1 input, 2-3 output, 4-5 playback
inline constexpr size_t InLevels = 4;
inline constexpr size_t OutLevels = 8;
inline constexpr size_t OutKestrumStatus = 12; // as the analogue outputs' words
} // namespace DigitalField

namespace AdatField
{
inline constexpr size_t Count = 2; // bits 0-3; bit 4 locked, bit 5 synchronous
inline constexpr size_t InOverload = 3;
inline constexpr size_t InLevels = 4;
inline constexpr size_t VolumeAssigned = 21;
inline constexpr size_t OutOverload = 22;
inline constexpr size_t PlaybackOverload = 23;
inline constexpr size_t OutLevels = 24;
inline constexpr size_t PlaybackLevels = 40; // of the playback feeding ADAT outputs 1 to 8
} // namespace AdatField

// The ten route records and, within one, its fields.
inline constexpr size_t RouteRecordSize = 84;
inline constexpr uint32_t RouteRecordCount = 10;
inline constexpr uint32_t RouteSlotCount = 20;

namespace RouteField
{
inline constexpr size_t Gain = 0;      // i16
inline constexpr size_t Header = 2;    // u16
inline constexpr size_t SlotFlags = 4; // u16 of slot 0; slot s at SlotFlags + SlotSize * s
inline constexpr size_t SlotGain = 6;  // i16 of slot 0
inline constexpr size_t SlotSize = 4;
} // namespace RouteField

constexpr size_t RouteRecord(uint32_t record)
{
    return RouteRecords + RouteRecordSize * record;
}

constexpr size_t SlotFlags(uint32_t record, uint32_t slot)
{
    return RouteRecord(record) + RouteField::SlotFlags + RouteField::SlotSize * slot;
}

constexpr size_t SlotGain(uint32_t record, uint32_t slot)
{
    return RouteRecord(record) + RouteField::SlotGain + RouteField::SlotSize * slot;
}

static_assert(RouteRecord(RouteRecordCount) == Kestrum);
static_assert(AnalogInputHigh + InputRecordSize * LowInputRecords <= Size);

} // namespace Halvex::StateBlockLayout
