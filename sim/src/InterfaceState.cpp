/*
 * Builds the simulated interface's state block, a byte vector laid out by
 * Halvex::StateBlockLayout, and changes it as vendor setting requests arrive. BuildStateBlock
 * writes the firmware version and defaults, then lays out one route record per output with its
 * source slots. ApplyVendorSetting dispatches on the request code to the global, analogue,
 * digital, mixer and ADAT handlers. All writes pass through SetBits, which drops anything past the
 * block's end. SetAdatChannels sets the ADAT channel count and rewrites the present bits of the
 * ADAT routes and slots to match.
 */
#include <vq/sim/InterfaceState.h>

#include <algorithm>

#include <halvex/StateBlockLayout.h>
#include <halvex/VendorRequestCodes.h>

namespace vq::sim
{
namespace
{
namespace Block = Halvex::StateBlockLayout;
namespace AnalogValue = Halvex::AnalogValue;
namespace Mix = Halvex::MixerValue;
using Halvex::GlobalValue::ReenumerateMode;
using Request = Halvex::VendorRequestCode;

constexpr size_t AnalogInputSection = Block::AnalogInput;
// The records of the low analogue inputs follow the section's Records field. The remaining inputs
// up to 8 sit at AnalogInputHigh.
constexpr size_t LowInputRecords = Block::AnalogInput + Block::AnalogInputField::Records;
constexpr size_t HighInputRecords = Block::AnalogInputHigh;
constexpr size_t InputRecordSize = Block::InputRecordSize;
constexpr size_t AnalogOutputSection = Block::AnalogOutput;
constexpr size_t DigitalWord = Block::Digital + Block::DigitalField::Word;
constexpr size_t AdatCount = Block::Adat + Block::AdatField::Count;
constexpr size_t AdatVolumeAssigned = Block::Adat + Block::AdatField::VolumeAssigned;
constexpr size_t KestrumByte = Block::Kestrum;

constexpr unsigned RouteCount = Block::RouteRecordCount;
constexpr unsigned SlotCount = Block::RouteSlotCount;
constexpr unsigned PairCount = Block::RouteSlotCount / 2;
constexpr unsigned RouteWide = Mix::RouteWide;
// Bit 15 of a route header or slot flags word. SetAdatChannels rewrites it for ADAT routes and
// slots.
constexpr uint16_t Present = 0x8000;
// ADAT sources occupy slots 10 to 17. ADAT outputs use the even codes 10 to 16, one per pair.
constexpr uint8_t FirstAdatSlot = 10;
constexpr uint8_t AdatSlots = 8;
constexpr uint8_t FirstAdatCode = 10;
constexpr uint8_t LastAdatCode = 16;
constexpr uint8_t DigitalOutputCode = 8;
constexpr uint8_t HeadphonesCode = 18;
// Pan runs 0 to 40, with 20 in the centre.
constexpr uint8_t PanCentre = 20;
constexpr uint8_t PanRight = 40;
// Master volume runs 0 to 29, and a new block starts at the top step.
constexpr uint8_t MasterVolumeSteps = 30;

// Writes `value` into a field of `width` bits at bit `shift` of the byte or little-endian word at
// `offset`; nothing outside the block is touched.
void SetBits(std::vector<uint8_t>& block, size_t offset, unsigned shift, unsigned width, unsigned value)
{
    // A field crossing bit 8 needs the little-endian word: shift 8 with width 6 uses two bytes,
    // while shift 4 with width 3 uses one. A field must end within 16 bits.
    const size_t bytes = shift + width > 8 ? 2 : 1;
    if (offset + bytes > block.size())
        return;
    unsigned word = block[offset] | (bytes == 2 ? block[offset + 1] << 8 : 0);
    // Width 3 at shift 4 gives mask 0x70. Value bits beyond the width are dropped.
    const unsigned mask = ((1u << width) - 1) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
    block[offset] = static_cast<uint8_t>(word);
    if (bytes == 2)
        block[offset + 1] = static_cast<uint8_t>(word >> 8);
}

void SetFlag(std::vector<uint8_t>& block, size_t offset, unsigned bit, uint8_t on)
{
    SetBits(block, offset, bit, 1, on != 0 ? 1 : 0);
}

void SetWord(std::vector<uint8_t>& block, size_t offset, uint16_t value)
{
    SetBits(block, offset, 0, 16, value);
}

uint16_t Word(const std::vector<uint8_t>& block, size_t offset)
{
    // Reads past the block's end give 0.
    return offset + 2 <= block.size() ? static_cast<uint16_t>(block[offset] | block[offset + 1] << 8) : 0;
}

// The 4-byte record of analogue input `channel` (inputs 1-4 in the section, 5-8 at its end).
std::optional<size_t> InputRecord(uint16_t channel)
{
    // Channels 8 and above have no record, so settings that need one ignore them.
    if (channel < Block::LowInputRecords)
        return LowInputRecords + InputRecordSize * channel;
    if (channel < 8)
        return HighInputRecords + InputRecordSize * (channel - Block::LowInputRecords);
    return std::nullopt;
}

size_t Route(unsigned record)
{
    return Block::RouteRecord(record);
}

size_t RouteHeader(unsigned record)
{
    return Route(record) + Block::RouteField::Header;
}

using Block::SlotFlags;
using Block::SlotGain;

// A setting with a range: values outside it are refused and change nothing.
void SetRanged(std::vector<uint8_t>& block, size_t offset, unsigned shift, unsigned width, uint8_t value,
               uint8_t highest)
{
    // A value equal to `highest` is accepted.
    if (value <= highest)
        SetBits(block, offset, shift, width, value);
}

// A setting that is one field of the block: a value with a range (higher values are refused), or a
// flag, which any value other than 0 sets.
struct Field
{
    size_t offset;
    unsigned shift;
    unsigned width;
    std::optional<uint8_t> highest; // none: a one-bit flag
};

constexpr Field Ranged(size_t offset, unsigned shift, unsigned width, uint8_t highest)
{
    return {offset, shift, width, highest};
}

constexpr Field Flag(size_t offset, unsigned bit)
{
    return {offset, bit, 1, std::nullopt};
}

// Global settings 2 to 10, by value.
constexpr uint16_t FirstGlobalField = Halvex::GlobalValue::SyncSource;
// Indexed by value minus FirstGlobalField. With the table starting at setting 2, value 7 picks
// entry 5, master volume, which accepts 0 to 29.
constexpr Field GlobalFields[] = {
    Ranged(Block::SyncSource, 4, 3, 3),                       // 2 sync source
    Ranged(Block::Src, 4, 2, 2),                              // 3 sample-rate converter
    Ranged(Block::ClockOut, 5, 2, 2),                         // 4 clock output
    Ranged(Block::FpMeters, 6, 2, 3),                         // 5 front-panel meters
    Flag(Block::Identify, 7),                                 // 6 identify
    Ranged(Block::MasterVolume, 0, 6, MasterVolumeSteps - 1), // 7 master volume
    Flag(Block::MasterMute, 6),                               // 8 master mute
    Flag(Block::MasterLock, 7),                               // 9 master lock
    Ranged(Block::LedBrightness, 0, 4, 15),                   // 10 LED brightness
};

// Digital settings 1 to 6, by value: all in the digital word.
constexpr uint16_t FirstDigitalField = Halvex::DigitalValue::InType;
constexpr Field DigitalFields[] = {
    Ranged(DigitalWord, 0, 1, 1),  // 1 input type
    Ranged(DigitalWord, 3, 1, 1),  // 2 output type
    Ranged(DigitalWord, 4, 4, 5),  // 3 output bit depth
    Ranged(DigitalWord, 8, 3, 5),  // 4 output rate
    Ranged(DigitalWord, 11, 3, 3), // 5 output sync
    Flag(DigitalWord, 15),         // 6 output volume assigned
};

// Stores the setting `value` of a table whose first entry is setting `first`; other values name
// nothing and change nothing.
template <size_t N>
void SetField(std::vector<uint8_t>& block, const Field (&fields)[N], uint16_t first, uint16_t value,
              uint8_t d)
{
    // The lower bound is tested first, so the subtraction cannot wrap.
    if (value < first || static_cast<size_t>(value - first) >= N)
        return;
    const Field& field = fields[value - first];
    if (field.highest)
        SetRanged(block, field.offset, field.shift, field.width, d, *field.highest);
    else
        SetFlag(block, field.offset, field.shift, d);
}

SettingOutcome Global(std::vector<uint8_t>& block, uint16_t value, const uint8_t* data, size_t length)
{
    // Empty data changes nothing, for the mode setting as well.
    if (length == 0)
        return {};
    const uint8_t d = data[0];
    // The mode is not stored in the block. It is reported back instead: 0 to 2 as the new mode,
    // the re-enumerate value as a change with no mode, and anything else as no change.
    if (value != Halvex::GlobalValue::Mode)
    {
        SetField(block, GlobalFields, FirstGlobalField, value, d);
        return {};
    }
    if (d <= 2)
        return {true, d};
    if (d == ReenumerateMode)
        return {true, std::nullopt};
    return {};
}

// The analogue settings kept as one bit per channel 0-7 of a mask byte: the byte of each, by value.
std::optional<size_t> ChannelMask(uint16_t value)
{
    switch (value)
    {
    case AnalogValue::Clipshield:
        return AnalogInputSection + Block::AnalogInputField::Clipshield;
    case AnalogValue::LineInPro:
        return AnalogInputSection + Block::AnalogInputField::LineInPro;
    case AnalogValue::LineOutPro:
        return AnalogOutputSection + Block::AnalogOutputField::LineOutPro;
    case AnalogValue::OutputVolumeAssigned:
        return AnalogOutputSection + Block::AnalogOutputField::VolumeAssigned;
    default:
        return std::nullopt;
    }
}

void Analog(std::vector<uint8_t>& block, uint16_t value, uint16_t channel, uint8_t d)
{
    // Mask settings use the channel as the bit number, and channels 8 and above are ignored.
    if (const auto mask = ChannelMask(value))
    {
        if (channel < 8)
            SetFlag(block, *mask, channel, d);
        return;
    }
    const auto record = InputRecord(channel);
    switch (value)
    {
    case AnalogValue::InputType:
        // Types 0 to 2 go in the record's low two bits and clear bit 2. Type 3 only sets bit 2 and
        // keeps the earlier low bits. Higher values are refused.
        if (record && d <= 2)
        {
            SetBits(block, *record, 0, 2, d);
            SetFlag(block, *record, 2, 0);
        }
        else if (record && d == 3)
            SetFlag(block, *record, 2, 1);
        break;
    case AnalogValue::PhaseReverse:
    case AnalogValue::PhantomPower:
    case AnalogValue::Pad:
        if (record)
            SetFlag(block, *record,
                    value == AnalogValue::PhaseReverse   ? 3
                    : value == AnalogValue::PhantomPower ? 4
                                                         : 5,
                    d);
        break;
    case AnalogValue::Filter:
        if (record)
            SetRanged(block, *record + 3, 0, 2, d, 2);
        break;
    case AnalogValue::MidPlusSide:
        // Mid-plus-side exists only for channels 0 to 3, as bits 4 to 7 of the count byte. The low
        // four bits of that byte hold the input count.
        if (channel < 4)
            SetFlag(block, AnalogInputSection + Block::AnalogInputField::Count, 4 + channel, d);
        break;
    case AnalogValue::MicGain:
    case AnalogValue::InstGain:
        if (record)
            SetBits(block, *record + (value == AnalogValue::MicGain ? 1 : 2), 0, 8, d);
        break;
    case AnalogValue::Kestrum:
        // Kestrum is a single flag and answers only on channel 0.
        if (channel == 0)
            SetFlag(block, KestrumByte, 0, d);
        break;
    default:
        break;
    }
}

// Mixer indices: the low byte is the route's record, the high byte 0xFF for the route itself, a
// source slot, or a source pair.
void Mixer(std::vector<uint8_t>& block, uint16_t value, uint16_t index, const uint8_t* data, size_t length)
{
    // Index 0x0203 addresses record 3 with high byte 2: slot 2 for slot settings, or pair 2 (its
    // first slot is 4) for pair settings.
    const unsigned record = index & 0xFF;
    const unsigned high = index >> 8;
    if (record >= RouteCount)
        return;
    const bool route = high == RouteWide;
    const bool slot = high < SlotCount;
    const bool pair = high < PairCount;
    // Requires at least one data byte, which ApplyVendorSetting checks before calling.
    const uint8_t d = data[0];
    switch (value)
    {
    case Mix::Gain:
        // A gain is a little-endian word, so it needs two data bytes.
        if (length < 2)
            break;
        if (route)
            SetWord(block, Route(record) + Block::RouteField::Gain,
                    static_cast<uint16_t>(data[0] | data[1] << 8));
        else if (slot)
            SetWord(block, SlotGain(record, high), static_cast<uint16_t>(data[0] | data[1] << 8));
        break;
    case Mix::Solo:
        if (slot)
            SetFlag(block, SlotFlags(record, high), 7, d);
        break;
    case Mix::Mute:
        if (route)
            SetFlag(block, RouteHeader(record), 11, d);
        else if (slot)
            SetFlag(block, SlotFlags(record, high), 6, d);
        break;
    case Mix::Defeated:
        if (route)
            SetFlag(block, RouteHeader(record), 12, d);
        break;
    case Mix::Pan:
        if (slot)
            SetRanged(block, SlotFlags(record, high), 8, 6, d, PanRight);
        break;
    case Mix::Balance:
        // A pair's balance and link are stored on the pair's first slot, 2 * high.
        if (pair)
            SetRanged(block, SlotFlags(record, 2 * high), 8, 6, d, PanRight);
        break;
    case Mix::PairLinked:
        if (pair)
            SetFlag(block, SlotFlags(record, 2 * high), 14, d);
        break;
    case Mix::Monitored:
        if (route)
            SetFlag(block, RouteHeader(record), 13, d);
        break;
    case Mix::Follow:
        // Only the plain-record form (high byte 0) sets follow, and only to a record that exists.
        // It goes in header bits 0 to 5.
        if (high == 0 && d < RouteCount)
            SetBits(block, RouteHeader(record), 0, 6, d);
        break;
    default:
        break;
    }
}

// Lays out one route record: its output, the sources it lists, and the settings of a fresh interface
// (the mixer defeated, so that the output plays the computer; the playback pair linked and at 0 dB,
// the inputs faded out).
void LayOutRoute(std::vector<uint8_t>& block, unsigned record, uint8_t outputCode, bool present,
                 const std::vector<uint8_t>& slots)
{
    // Header bit 15 is present and bit 12 is the same defeated flag the mixer sets. Bits 6 to 10
    // hold the output code, and bits 0 to 5 make the route follow itself. Record 2 with output 4
    // gives 0x8000 | 0x1000 | 0x100 | 2 = 0x9102.
    SetWord(block, Route(record) + Block::RouteField::Gain, 0);
    SetWord(block, RouteHeader(record),
            static_cast<uint16_t>((present ? Present : 0) | 0x1000 | outputCode << 6 | record));
    for (uint8_t slot : slots)
    {
        // Slots 18 and 19 are playback. Bit 14 (0x4000) on slot 18 is the pair-linked flag the
        // mixer sets on a pair's first slot.
        const bool playback = slot >= 18;
        uint16_t flags = Present | PanCentre << 8;
        if (slot == 18)
            flags |= 0x4000;
        SetWord(block, SlotFlags(record, slot), flags);
        SetWord(block, SlotGain(record, slot), playback ? 0 : 0x8000);
    }
}
} // namespace

std::vector<uint8_t> BuildStateBlock(const StateBlockModel& model)
{
    // Every field not written below starts at 0.
    std::vector<uint8_t> block(StateBlockSize, 0);
    SetWord(block, Block::FirmwareMajor, model.firmwareMajor);
    SetWord(block, Block::FirmwareMinor, model.firmwareMinor);
    // The 32-bit revision is stored as two words, low word first.
    SetWord(block, Block::FirmwareRevision, static_cast<uint16_t>(model.firmwareRevision));
    SetWord(block, Block::FirmwareRevision + 2, static_cast<uint16_t>(model.firmwareRevision >> 16));
    block[Block::MasterVolume] = MasterVolumeSteps - 1;
    block[Block::LedBrightness] = 8; // LED brightness "Bright"
    block[Block::BoxNumber] = 1;
    SetBits(block, AnalogInputSection + Block::AnalogInputField::Count, 0, 4, model.analogInputs);
    SetBits(block, AnalogOutputSection + Block::AnalogOutputField::Count, 0, 4, model.analogOutputs);
    for (uint16_t channel = 0; channel < std::min<uint8_t>(model.analogInputs, 8); ++channel)
        SetBits(block, *InputRecord(channel), 0, 2, model.inputType);
    // Bits 4 to 7 set the output bit-depth field to 5 and bits 8 to 10 set the output rate field
    // to 1, as the digital table lays them out.
    SetWord(block, DigitalWord, 5 << 4 | 1 << 8); // 24-bit words at 48 kHz, S/PDIF, local sync

    // Sources in slot order: up to 8 analogue inputs, slots 8 and 9, the eight ADAT slots when
    // there are ADAT ports, then playback 18 and 19.
    std::vector<uint8_t> slots;
    for (uint8_t input = 0; input < std::min<uint8_t>(model.analogInputs, 8); ++input)
        slots.push_back(input);
    slots.insert(slots.end(), {8, 9});
    if (model.adatPorts)
        for (uint8_t channel = 0; channel < AdatSlots; ++channel)
            slots.push_back(static_cast<uint8_t>(FirstAdatSlot + channel));
    slots.insert(slots.end(), {18, 19});

    // Records are assigned in order: one per analogue output pair (outputs capped at 8), then
    // digital, then ADAT codes 10 to 16 laid out as absent, then headphones. Four outputs with
    // ADAT ports use records 0 to 7.
    unsigned record = 0;
    for (uint8_t pair = 0; pair < std::min<uint8_t>(model.analogOutputs, 8) / 2; ++pair)
        LayOutRoute(block, record++, static_cast<uint8_t>(2 * pair), true, slots);
    LayOutRoute(block, record++, DigitalOutputCode, true, slots);
    if (model.adatPorts)
        for (uint8_t code = FirstAdatCode; code <= LastAdatCode; code += 2)
            LayOutRoute(block, record++, code, false, slots);
    LayOutRoute(block, record, HeadphonesCode, true, slots);
    // Runs after the layout, so ADAT routes and slots become present according to the channel
    // count, which is 0 without ADAT ports.
    SetAdatChannels(block, model.adatPorts ? model.adatChannels : 0);
    return block;
}

SettingOutcome ApplyVendorSetting(std::vector<uint8_t>& block, uint8_t request, uint16_t value,
                                  uint16_t index, const uint8_t* data, size_t length)
{
    // The global request is handled before the empty-data check because Global makes that check
    // itself.
    if (request == static_cast<uint8_t>(Request::Global))
        return Global(block, value, data, length);
    if (length == 0)
        return {};
    switch (static_cast<Request>(request))
    {
    case Request::Analog:
        Analog(block, value, index, data[0]);
        break;
    case Request::Digital:
        SetField(block, DigitalFields, FirstDigitalField, value, data[0]);
        break;
    case Request::Mixer:
        Mixer(block, value, index, data, length);
        break;
    case Request::Adat:
        // One volume-assigned bit per ADAT index 0 to 7.
        if (value == Halvex::AdatValue::VolumeAssigned && index < 8)
            SetFlag(block, AdatVolumeAssigned, index, data[0]);
        break;
    default:
        break;
    }
    return {};
}

void SetAdatChannels(std::vector<uint8_t>& block, uint8_t channels)
{
    // The count occupies the low four bits.
    SetBits(block, AdatCount, 0, 4, channels);
    for (unsigned record = 0; record < RouteCount; ++record)
    {
        const uint16_t header = Word(block, RouteHeader(record));
        const unsigned code = header >> 6 & 0x1F;
        // An ADAT output is present when its pair fits in the channel count. With 4 channels, code
        // 10 (2 <= 4) and code 12 (4 <= 4) are present, and code 14 (6) is not.
        if (code >= FirstAdatCode && code <= LastAdatCode && code % 2 == 0)
            SetBits(block, RouteHeader(record), 15, 1, code - FirstAdatCode + 2u <= channels ? 1 : 0);
        // Only records with some non-ADAT slot present count as laid out. Records never laid out
        // keep their ADAT slot bits untouched.
        bool laidOut = false;
        for (unsigned slot = 0; slot < SlotCount; ++slot)
            laidOut |= (slot < FirstAdatSlot || slot >= FirstAdatSlot + AdatSlots) &&
                       (Word(block, SlotFlags(record, slot)) & Present) != 0;
        if (!laidOut)
            continue;
        // ADAT slot n is present when n is below the channel count.
        for (unsigned channel = 0; channel < AdatSlots; ++channel)
            SetBits(block, SlotFlags(record, FirstAdatSlot + channel), 15, 1, channel < channels ? 1 : 0);
    }
}

} // namespace vq::sim
