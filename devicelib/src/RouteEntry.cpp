/*
 * Presents one route record of the cached status block as an output's mix. The constructor
 * collects the present source slots into a compact list, so positions address only present sources
 * and pair p is positions 2p and 2p+1. Getters decode the record afresh through RouteRecord on
 * each call. Setters send Mixer vendor requests through the table's port, with indices built from
 * slot and record, and change nothing locally. A position that HasPosition rejects reads as 0,
 * false or Analog and sends nothing.
 */
#include <devicelib/Routes.h>

namespace
{
// Bits of a source slot's 16-bit flags. Bit 15 marks the slot present, and bits 8-13 hold the pan
// or balance.
constexpr uint16_t FlagSolo = 0x0080;
constexpr uint16_t FlagMute = 0x0040;
constexpr uint16_t FlagPairLinked = 0x4000;

uint8_t PanBits(uint16_t flags)
{
    // Six bits above the low byte: flags 0x9A00 give 0x1A, which is 26.
    return (flags >> 8) & 0x3F;
}
} // namespace

// record points into the table's StateBlock, so the entry reads whatever that block currently
// holds.
RouteEntry::RouteEntry(Vorq::RouteTable& table, uint32_t recordIndex, OutputKind kind, uint32_t index)
    : table(&table), record(table.Block().RouteRecordBytes(recordIndex)), recordIndex(recordIndex),
      kind(kind), index(index)
{
    const RouteRecord decoded(record);
    // Slots keep their order: present slots 2, 3 and 18 become positions 0, 1 and 2.
    for (uint8_t slot = 0; slot < RouteRecord::SlotCount; ++slot)
        if (decoded.IsSourcePresent(slot))
            slots[sourceCount++] = slot;
}

RouteRecord RouteEntry::Record() const
{
    return RouteRecord(record);
}

uint16_t RouteEntry::SourceFlags(uint32_t position) const
{
    return HasPosition(position) ? Record().GetSourceFlags(slots[position]) : 0;
}

SourceKind RouteEntry::GetSourceKind(uint32_t position) const
{
    return HasPosition(position) ? SourceKindOfSlot(slots[position]) : SourceKind::Analog;
}

uint32_t RouteEntry::GetSourceNumber(uint32_t position) const
{
    return HasPosition(position) ? SourceNumberOfSlot(slots[position]) : 0;
}

int16_t RouteEntry::GetGain() const
{
    return Record().GetGain();
}

bool RouteEntry::IsMuted() const
{
    return Record().IsMuted();
}

bool RouteEntry::IsDefeated() const
{
    return Record().IsDefeated();
}

bool RouteEntry::IsMonitored() const
{
    return Record().IsMonitored();
}

bool RouteEntry::IsLinked() const
{
    // A route that follows its own record is unlinked; header bits 0-5 name the followed record.
    return Record().GetFollowedRecord() != recordIndex;
}

RouteEntry* RouteEntry::GetLinkedRoute() const
{
    // Resolved through the table, so the result is whichever entry the table holds for that record
    // number.
    return table->FindByRecord(Record().GetFollowedRecord());
}

int16_t RouteEntry::GetSourceGain(uint32_t position) const
{
    return HasPosition(position) ? Record().GetSourceGain(slots[position]) : 0;
}

bool RouteEntry::IsSourceMuted(uint32_t position) const
{
    return (SourceFlags(position) & FlagMute) != 0;
}

bool RouteEntry::IsSourceSolo(uint32_t position) const
{
    return (SourceFlags(position) & FlagSolo) != 0;
}

uint8_t RouteEntry::GetSourcePan(uint32_t position) const
{
    return PanBits(SourceFlags(position));
}

// A pair's flags are those of the slot at its first position, which a last source without a partner
// also has: its pair-linked bit and balance read as a pair's.
bool RouteEntry::IsPairLinked(uint32_t pair) const
{
    // The bound keeps 2 * pair from wrapping; pair 0x80000000 would otherwise become position 0.
    return pair <= UINT32_MAX / 2 && (SourceFlags(2 * pair) & FlagPairLinked) != 0;
}

uint8_t RouteEntry::GetPairBalance(uint32_t pair) const
{
    return pair <= UINT32_MAX / 2 ? PanBits(SourceFlags(2 * pair)) : 0;
}

bool RouteEntry::SendMixer(uint16_t value, uint16_t mixerIndex, uint8_t data)
{
    return table->Port().Send(
        VendorRequest::WithByte(Halvex::VendorRequestCode::Mixer, value, mixerIndex, data));
}

bool RouteEntry::SendGain(uint16_t mixerIndex, int16_t gain)
{
    // The signed gain travels as its two's-complement 16 bits, so -256 goes out as 0xFF00.
    return table->Port().Send(VendorRequest::WithWord(
        Halvex::VendorRequestCode::Mixer, Halvex::MixerValue::Gain, mixerIndex, static_cast<uint16_t>(gain)));
}

bool RouteEntry::SendToSource(uint16_t value, uint32_t position, uint8_t data)
{
    // The mixer index is built from the slot behind the position, not from the position itself.
    return HasPosition(position) && SendMixer(value, Halvex::SourceIndex(slots[position], recordIndex), data);
}

bool RouteEntry::SendToPair(uint16_t value, uint32_t pair, uint8_t data)
{
    // A pair is addressed through the slot of its first position.
    return HasPair(pair) && SendMixer(value, Halvex::SourcePairIndex(slots[2 * pair], recordIndex), data);
}

bool RouteEntry::SetGain(int16_t gain)
{
    // Route-wide settings use the record's RouteWideIndex instead of a slot index.
    return SendGain(Halvex::RouteWideIndex(recordIndex), gain);
}

bool RouteEntry::SetMute(uint8_t on)
{
    return SendMixer(Halvex::MixerValue::Mute, Halvex::RouteWideIndex(recordIndex), on);
}

bool RouteEntry::SetDefeated(uint8_t on)
{
    return SendMixer(Halvex::MixerValue::Defeated, Halvex::RouteWideIndex(recordIndex), on);
}

bool RouteEntry::SetMonitored(uint8_t on)
{
    const bool sent = SendMixer(Halvex::MixerValue::Monitored, Halvex::RouteWideIndex(recordIndex), on);
    // Early firmware does not feed the headphones from the monitored output by itself: the headphones
    // route has to follow that output's mix, and stop following it when monitoring ends.
    if (table->IsLegacy())
    {
        if (RouteEntry* headphones = table->Find(OutputKind::Headphones, 0))
        {
            if (on != 0)
                headphones->LinkTo(this);
            else
                headphones->Unlink();
        }
    }
    // Only the monitor request's result is returned; the results of the headphones follow requests
    // are dropped.
    return sent;
}

bool RouteEntry::SetSourceGain(uint32_t position, int16_t gain)
{
    return HasPosition(position) && SendGain(Halvex::SourceIndex(slots[position], recordIndex), gain);
}

bool RouteEntry::SetSourceSolo(uint32_t position, uint8_t on)
{
    return SendToSource(Halvex::MixerValue::Solo, position, on);
}

bool RouteEntry::SetSourceMute(uint32_t position, uint8_t on)
{
    return SendToSource(Halvex::MixerValue::Mute, position, on);
}

bool RouteEntry::SetSourcePan(uint32_t position, uint8_t pan)
{
    return SendToSource(Halvex::MixerValue::Pan, position, pan);
}

bool RouteEntry::SetPairBalance(uint32_t pair, uint8_t balance)
{
    return SendToPair(Halvex::MixerValue::Balance, pair, balance);
}

bool RouteEntry::SetPairLinked(uint32_t pair, uint8_t on)
{
    return SendToPair(Halvex::MixerValue::PairLinked, pair, on);
}

void RouteEntry::LinkTo(const RouteEntry* other)
{
    if (other == nullptr)
        return;
    // Follow is sent with this record as the index and the followed record as the data byte, cut
    // to 16 and 8 bits.
    SendMixer(Halvex::MixerValue::Follow, static_cast<uint16_t>(recordIndex),
              static_cast<uint8_t>(other->recordIndex));
}

void RouteEntry::Unlink()
{
    // Following its own record ends a link, which matches IsLinked reading false.
    SendMixer(Halvex::MixerValue::Follow, static_cast<uint16_t>(recordIndex),
              static_cast<uint8_t>(recordIndex));
}
