/*
 * Decodes the cached device state block, which is a fixed byte array whose fields sit at
 * StateBlockLayout offsets. Most getters mask or shift a single byte. The firmware version is
 * assembled from three stored integers, and the legacy check combines it with the model's family.
 * Master volume indexes map to gains through MasterVolumeTable. Route record accessors check the
 * record and slot bounds before touching the bytes.
 */
#include <devicelib/StateBlock.h>

#include <devicelib/ByteOrder.h>

using Vorq::LoadU16;
using Vorq::LoadU32;

#include <devicelib/ModelFamily.h>

namespace Layout = Halvex::StateBlockLayout;

// Only major and minor are compared; the revision is ignored. So {2,0} is newer than {1,9}, and
// 1.2.5 is not newer than 1.2.0.
bool VersionTriple::IsNewerThan(const VersionTriple& other) const
{
    if (major != other.major)
        return major > other.major;
    return minor > other.minor;
}

bool IsLegacyFirmware(ModelCode model, const VersionTriple& firmware)
{
    // Models outside the Small family are never legacy, whatever their firmware.
    if (FamilyOf(model) != ModelFamily::Small)
        return false;
    return firmware.IsNotNewerThan(VersionTriple{1, 2, 0});
}

// Walks from the last table entry down and returns the first index whose gain does not exceed the
// requested gain. A gain below every entry yields 0, the same as a match at index 0.
uint8_t MasterVolumeIndexForGain(int16_t gain)
{
    for (size_t i = MasterVolumeTable.size(); i-- > 0;)
        if (MasterVolumeTable[i] <= gain)
            return static_cast<uint8_t>(i);
    return 0;
}

int16_t MasterVolumeGainForIndex(uint8_t index)
{
    // Indexes past the table clamp to its last gain instead of reading out of bounds.
    if (index >= MasterVolumeTable.size())
        return MasterVolumeTable.back();
    return MasterVolumeTable[index];
}

VersionTriple StateBlock::GetFirmwareVersion() const
{
    return VersionTriple{LoadU16(&bytes[Layout::FirmwareMajor]), LoadU16(&bytes[Layout::FirmwareMinor]),
                         LoadU32(&bytes[Layout::FirmwareRevision])};
}

uint8_t StateBlock::GetSyncSource() const
{
    return (bytes[Layout::SyncSource] >> 4) & 0x07;
}

bool StateBlock::IsIdentified() const
{
    return (bytes[Layout::Identify] & 0x80) != 0;
}

uint8_t StateBlock::GetMasterVolume() const
{
    // Six bits give indexes 0-63, and MasterVolumeGainForIndex clamps any index past the table.
    return bytes[Layout::MasterVolume] & 0x3F;
}

int16_t StateBlock::GetMasterVolumeGain() const
{
    return MasterVolumeGainForIndex(GetMasterVolume());
}

bool StateBlock::IsMasterMuted() const
{
    return (bytes[Layout::MasterMute] & 0x40) != 0;
}

bool StateBlock::IsMasterLocked() const
{
    return (bytes[Layout::MasterLock] & 0x80) != 0;
}

uint8_t StateBlock::GetClockOut() const
{
    return (bytes[Layout::ClockOut] >> 5) & 0x03;
}

uint8_t StateBlock::GetLedBrightness() const
{
    return bytes[Layout::LedBrightness] & 0x0F;
}

uint8_t StateBlock::GetSrc() const
{
    return (bytes[Layout::Src] >> 4) & 0x03;
}

uint8_t StateBlock::GetFpMeters() const
{
    return (bytes[Layout::FpMeters] >> 6) & 0x03;
}

uint8_t StateBlock::GetBoxNumber() const
{
    return bytes[Layout::BoxNumber] & 0x0F;
}

uint8_t StateBlock::GetAdatCount() const
{
    return bytes[Layout::Adat + Layout::AdatField::Count] & 0x0F;
}

uint8_t StateBlock::GetMode() const
{
    // 4 ADAT channels give mode 1 and 8 give mode 2. Every other count, including 0, gives mode 0.
    switch (GetAdatCount())
    {
    case 4:
        return 1;
    case 8:
        return 2;
    default:
        return 0;
    }
}

bool StateBlock::IsKestrumEnabled() const
{
    return (bytes[Layout::Kestrum] & 0x01) != 0;
}

const uint8_t* StateBlock::RouteRecordBytes(uint32_t record) const
{
    // An out-of-range record yields nullptr, so callers must check the range or the result before
    // reading.
    if (record >= Layout::RouteRecordCount)
        return nullptr;
    return &bytes[Layout::RouteRecord(record)];
}

bool StateBlock::IsRoutePresent(uint32_t record) const
{
    if (record >= Layout::RouteRecordCount)
        return false;
    // The range is checked first, so the pointer read here is never null. Bit 15 of the header
    // marks the record present.
    return (LoadU16(RouteRecordBytes(record) + Layout::RouteField::Header) & 0x8000) != 0;
}

bool StateBlock::IsRouteSourcePresent(uint32_t record, uint32_t slot) const
{
    if (record >= Layout::RouteRecordCount || slot >= Layout::RouteSlotCount)
        return false;
    // Slot flags are spaced SlotSize apart after SlotFlags, and bit 15 of each marks that source
    // present.
    return (LoadU16(RouteRecordBytes(record) + Layout::RouteField::SlotFlags +
                    Layout::RouteField::SlotSize * slot) &
            0x8000) != 0;
}
