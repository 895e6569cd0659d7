/*
 * Decodes a route record in place and maps output codes and source slots to kinds and numbers. The
 * header packs presence in bit 15, monitored in 13, defeated in 12, muted in 11, the output code
 * in bits 6-10 and the followed record in bits 0-5. Slots at or beyond SlotCount read as 0.
 */
#include <devicelib/Routes.h>

#include <devicelib/ByteOrder.h>

namespace Field = Halvex::StateBlockLayout::RouteField;

int16_t RouteRecord::GetGain() const
{
    return Vorq::LoadI16(bytes + Field::Gain);
}

uint16_t RouteRecord::GetHeader() const
{
    return Vorq::LoadU16(bytes + Field::Header);
}

bool RouteRecord::IsPresent() const
{
    return (GetHeader() & 0x8000) != 0;
}

uint8_t RouteRecord::GetOutputCode() const
{
    // Header 0x8480 gives (0x8480 >> 6) & 0x1F = 18, which is headphones.
    return (GetHeader() >> 6) & 0x1F;
}

bool RouteRecord::IsMuted() const
{
    return (GetHeader() & 0x0800) != 0;
}

bool RouteRecord::IsDefeated() const
{
    return (GetHeader() & 0x1000) != 0;
}

bool RouteRecord::IsMonitored() const
{
    return (GetHeader() & 0x2000) != 0;
}

uint8_t RouteRecord::GetFollowedRecord() const
{
    return GetHeader() & 0x3F;
}

bool RouteRecord::IsSourcePresent(uint32_t slot) const
{
    return (GetSourceFlags(slot) & 0x8000) != 0;
}

uint16_t RouteRecord::GetSourceFlags(uint32_t slot) const
{
    return slot < SlotCount ? Vorq::LoadU16(bytes + Field::SlotFlags + Field::SlotSize * slot) : 0;
}

int16_t RouteRecord::GetSourceGain(uint32_t slot) const
{
    return slot < SlotCount ? Vorq::LoadI16(bytes + Field::SlotGain + Field::SlotSize * slot) : 0;
}

bool DecodeOutputCode(uint8_t code, OutputKind& kind, uint32_t& index)
{
    // Only even codes 0-18 are valid: 0-6 are analogue 0-3, 8 is digital, 10-16 are ADAT 0-3 and
    // 18 is headphones. On false, kind and index are left unchanged.
    if (code % 2 != 0 || code > 18)
        return false;
    if (code <= 6)
    {
        kind = OutputKind::Analog;
        index = code / 2;
    }
    else if (code == 8)
    {
        kind = OutputKind::Digital;
        index = 0;
    }
    else if (code <= 16)
    {
        kind = OutputKind::Adat;
        index = (code - 10) / 2;
    }
    else
    {
        kind = OutputKind::Headphones;
        index = 0;
    }
    return true;
}

SourceKind SourceKindOfSlot(uint8_t slot)
{
    // Slots 0-7 are analogue, 8-9 digital, 10-17 ADAT and 18 up playback.
    if (slot < 8)
        return SourceKind::Analog;
    if (slot < 10)
        return SourceKind::Digital;
    if (slot < 18)
        return SourceKind::Adat;
    return SourceKind::Playback;
}

uint32_t SourceNumberOfSlot(uint8_t slot)
{
    // Numbers count from the start of each band, so slot 12 is ADAT 2.
    if (slot < 8)
        return slot;
    if (slot < 10)
        return slot - 8u;
    if (slot < 18)
        return slot - 10u;
    return slot - 18u;
}
