/*
 * Each setter returns the builder so calls chain. The block starts zero-filled, so only the bytes
 * a test sets are nonzero. Every word is written low byte first.
 */
#pragma once
// Crafts state blocks byte by byte for the tests, with helpers for the firmware version and the
// route records.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <devicelib/StateBlock.h>
#include <halvex/StateBlockLayout.h>

namespace devicelib_test
{

namespace Layout = Halvex::StateBlockLayout;

class BlockBuilder
{
public:
    BlockBuilder& Byte(size_t offset, uint8_t value)
    {
        block.bytes[offset] = value;
        return *this;
    }
    BlockBuilder& Word(size_t offset, uint16_t value)
    {
        block.bytes[offset] = static_cast<uint8_t>(value);
        block.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
        return *this;
    }
    BlockBuilder& Firmware(uint16_t major, uint16_t minor, uint32_t revision)
    {
        Word(Layout::FirmwareMajor, major).Word(Layout::FirmwareMinor, minor);
        // The 32-bit revision is written as two words, low half first.
        Word(Layout::FirmwareRevision, static_cast<uint16_t>(revision))
            .Word(Layout::FirmwareRevision + 2, static_cast<uint16_t>(revision >> 16));
        return *this;
    }
    // A present route record with an output code, a followed record and present source slots.
    BlockBuilder& Route(uint32_t record, uint8_t outputCode, std::initializer_list<uint8_t> slots,
                        uint16_t extraHeaderBits = 0)
    {
        // A plain route follows its own record.
        return RouteFollowing(record, outputCode, static_cast<uint8_t>(record), slots, extraHeaderBits);
    }
    BlockBuilder& RouteFollowing(uint32_t record, uint8_t outputCode, uint8_t followed,
                                 std::initializer_list<uint8_t> slots, uint16_t extraHeaderBits = 0)
    {
        const size_t base = RecordOffset(record);
        // Bit 15 marks the record present, the output code starts at bit 6, and the followed
        // record fills the bits below it, so it must stay under 64. For example, Route(4, 18, {0,
        // 1}) writes header 0x8484.
        Word(base + Layout::RouteField::Header,
             static_cast<uint16_t>(0x8000 | (outputCode << 6) | followed | extraHeaderBits));
        for (uint8_t slot : slots)
            Word(base + Layout::RouteField::SlotFlags + Layout::RouteField::SlotSize * slot, 0x8000);
        return *this;
    }
    BlockBuilder& RouteGain(uint32_t record, int16_t gain)
    {
        return Word(RecordOffset(record), static_cast<uint16_t>(gain));
    }
    BlockBuilder& SourceFlags(uint32_t record, uint8_t slot, uint16_t flags)
    {
        return Word(Layout::SlotFlags(record, slot), flags);
    }
    BlockBuilder& SourceGain(uint32_t record, uint8_t slot, int16_t gain)
    {
        return Word(Layout::SlotGain(record, slot), static_cast<uint16_t>(gain));
    }

    const StateBlock& Get() const { return block; }
    operator const StateBlock&() const { return block; }

    static size_t RecordOffset(uint32_t record) { return Layout::RouteRecord(record); }

private:
    StateBlock block{};
};

} // namespace devicelib_test
