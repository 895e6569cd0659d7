#pragma once
// The interface's 1060-byte status image and the rules that read it: the firmware version, the
// older analogue-output layout of early firmware, the master-volume steps and the global settings.
#include <array>
#include <cstddef>
#include <cstdint>

#include <halvex/Models.h>
#include <halvex/StateBlockLayout.h>

struct VersionTriple
{
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t revision = 0;

    // Versions order by major, then minor; the revision never takes part.
    bool IsNewerThan(const VersionTriple& other) const;
    bool IsNotNewerThan(const VersionTriple& other) const { return !IsNewerThan(other); }
};

// Models 1 and 2 up to firmware 1.2 report analogue-output byte 0 in the older layout and need the
// headphones route linked by hand when an output is monitored.
bool IsLegacyFirmware(ModelCode model, const VersionTriple& firmware);

// Master-volume steps in 1/256 dB, indexed by the block's six-bit master-volume index.
inline constexpr std::array<int16_t, 30> MasterVolumeTable = {
    -32768, -15872, -13312, -11776, -10752,                                                  // -128 .. -42 dB
    -10240, -9728,  -9216,  -8704,  -8192,  -7680, -7168, -6656, -6144, -5632, -5120, -4608, // -40 .. -18 dB
    -4096,  -3584,  -3072,  -2560,                                                           // -16 .. -10 dB
    -2048,  -1792,  -1536,  -1280,  -1024,  -768,  -512,  -256,  0,                          // -8 .. 0 dB
};

// The step whose gain is the highest one not above the given gain; -32768 and above always find one.
uint8_t MasterVolumeIndexForGain(int16_t gain);

// The gain of a step; the interface reports 0 to 29, and a larger six-bit index reads as the top step
// so that nothing beyond the table is read.
int16_t MasterVolumeGainForIndex(uint8_t index);

struct StateBlock
{
    std::array<uint8_t, Halvex::StateBlockLayout::Size> bytes{};

    VersionTriple GetFirmwareVersion() const;
    uint8_t GetSyncSource() const;
    bool IsIdentified() const;
    uint8_t GetMasterVolume() const;
    int16_t GetMasterVolumeGain() const;
    bool IsMasterMuted() const;
    bool IsMasterLocked() const;
    uint8_t GetClockOut() const;
    uint8_t GetLedBrightness() const;
    uint8_t GetSrc() const;
    uint8_t GetFpMeters() const;
    uint8_t GetBoxNumber() const;
    uint8_t GetAdatCount() const;
    // The ADAT mode that the settings row shows: 4 ADAT channels give 1, 8 give 2, anything else 0.
    uint8_t GetMode() const;
    bool IsKestrumEnabled() const;

    // Header bit 15 of route record 0-9; any other record reads false.
    bool IsRoutePresent(uint32_t record) const;
    // Flags bit 15 of a source slot 0-19 of route record 0-9; anything else reads false.
    bool IsRouteSourcePresent(uint32_t record, uint32_t slot) const;

    // The 84 bytes of route record 0-9; null for any other record.
    const uint8_t* RouteRecordBytes(uint32_t record) const;
};
static_assert(sizeof(StateBlock) == Halvex::StateBlockLayout::Size);
