/*
 * Three views decode one shared state block and send changes to the device: AnalogSection,
 * DigitalSection and AdatSection. Each constructor keeps pointers to its section's offsets inside
 * the block's bytes, so the block must outlive the view. Each getter decodes bits from those bytes
 * on every call, so it always reflects the block's current contents. Setters never write the
 * block. Each one sends a vendor request with a one-byte payload through the port, so the getters
 * keep returning the old value until the block itself is rewritten.
 */
#include <devicelib/Sections.h>

#include <devicelib/ByteOrder.h>

namespace Layout = Halvex::StateBlockLayout;
namespace InField = Layout::AnalogInputField;
namespace OutField = Layout::AnalogOutputField;

namespace
{

// One mask byte holds one bit per channel, so channels 0-7 are the only ones a mask or a channel
// request can address.
constexpr uint32_t MaskChannels = 8;
constexpr uint32_t LevelChannels = 8;
constexpr uint32_t LevelSides = 2;
// Input records below this channel sit in the main analog input section; channels from here up to
// 7 sit in the separate high input area.
constexpr uint32_t RecordChannelsLow = Layout::LowInputRecords;
// The four mid-side pair flags live in bits 4-7 of the analog input count byte.
constexpr uint32_t InputPairs = 4;

// Returns false for channel 8 or above rather than shifting past the byte. For example, channel 3
// of mask 0x08 is true.
bool MaskBit(const uint8_t* byte, uint32_t channel)
{
    return channel < MaskChannels && ((*byte >> channel) & 1) != 0;
}

// Each value takes two bytes, so index 2 reads bytes 4 and 5. An index at or past count yields 0,
// which looks the same as a real zero reading.
uint16_t Level(const uint8_t* array, uint32_t index, uint32_t count)
{
    return index < count ? Vorq::LoadU16(array + 2 * index) : 0;
}

// One vendor request addressed to channel 0-7; any other channel sends nothing.
bool SendToChannel(Vorq::VendorRequestPort& port, Halvex::VendorRequestCode request, uint16_t value,
                   uint32_t channel, uint8_t data)
{
    if (channel >= MaskChannels)
        return false;
    // The channel travels in the request's index field and the setting in the single data byte.
    return port.Send(VendorRequest::WithByte(request, value, static_cast<uint16_t>(channel), data));
}

} // namespace

// out and outLegacy point at the same AnalogOutput offset. They differ only in how the getters
// below mask that section's count byte.
AnalogSection::AnalogSection(Vorq::VendorRequestPort& port, const StateBlock& block, const ModelCode& model)
    : port(&port), block(&block), model(&model), in(&block.bytes[Layout::AnalogInput]),
      out(&block.bytes[Layout::AnalogOutput]), inHigh(&block.bytes[Layout::AnalogInputHigh]),
      outLegacy(&block.bytes[Layout::AnalogOutput])
{
}

// Evaluated on every call from the block's current firmware version, so a block rewritten with
// newer firmware changes the decoding without rebuilding the view.
bool AnalogSection::IsLegacy() const
{
    return IsLegacyFirmware(*model, block->GetFirmwareVersion());
}

// Channels below RecordChannelsLow index records after InField::Records in the input section. The
// higher channels restart at record 0 of the high area, so channel RecordChannelsLow reads the
// first high record. Channels 8 and up read 0, which makes every record getter report 0 or false
// for them.
uint8_t AnalogSection::InputRecordByte(uint32_t channel, uint32_t byte) const
{
    if (channel < RecordChannelsLow)
        return in[InField::Records + Layout::InputRecordSize * channel + byte];
    if (channel < MaskChannels)
        return inHigh[Layout::InputRecordSize * (channel - RecordChannelsLow) + byte];
    return 0;
}

uint8_t AnalogSection::GetInputCount() const
{
    // Only the low nibble is the count. The high nibble holds the mid-side flags.
    return in[InField::Count] & 0x0F;
}

bool AnalogSection::IsMidPlusSide(uint32_t pair) const
{
    // Pair 0 reads bit 4 and pair 3 reads bit 7; pairs from 4 up report false.
    return pair < InputPairs && ((in[InField::Count] >> (4 + pair)) & 1) != 0;
}

bool AnalogSection::IsInputOverload(uint32_t channel) const
{
    return MaskBit(in + InField::Overload, channel);
}

bool AnalogSection::IsLineInPro(uint32_t channel) const
{
    return MaskBit(in + InField::LineInPro, channel);
}

bool AnalogSection::IsClipshield(uint32_t channel) const
{
    return MaskBit(in + InField::Clipshield, channel);
}

bool AnalogSection::IsClipshieldActive(uint32_t channel) const
{
    return MaskBit(in + InField::ClipshieldActive, channel);
}

uint8_t AnalogSection::GetInputType(uint32_t channel) const
{
    // Record byte 0 packs the type in bits 0-1, then detect, phase reverse, phantom power and pad
    // in bits 2 to 5.
    return InputRecordByte(channel, 0) & 0x03;
}

bool AnalogSection::IsInputDetect(uint32_t channel) const
{
    return (InputRecordByte(channel, 0) & 0x04) != 0;
}

bool AnalogSection::IsPhaseReversed(uint32_t channel) const
{
    return (InputRecordByte(channel, 0) & 0x08) != 0;
}

bool AnalogSection::IsPhantomPower(uint32_t channel) const
{
    return (InputRecordByte(channel, 0) & 0x10) != 0;
}

bool AnalogSection::IsPad(uint32_t channel) const
{
    return (InputRecordByte(channel, 0) & 0x20) != 0;
}

uint8_t AnalogSection::GetMicGain(uint32_t channel) const
{
    return InputRecordByte(channel, 1);
}

uint8_t AnalogSection::GetInstGain(uint32_t channel) const
{
    // Only inputs 1 to 4 have an instrument stage.
    return channel < RecordChannelsLow ? InputRecordByte(channel, 2) : 0;
}

uint8_t AnalogSection::GetFilter(uint32_t channel) const
{
    // The filter is the low two bits of record byte 3.
    return InputRecordByte(channel, 3) & 0x03;
}

uint16_t AnalogSection::GetInputLevel(uint32_t index) const
{
    return Level(in + InField::Levels, index, LevelChannels);
}

uint8_t AnalogSection::GetOutputCount() const
{
    // Legacy firmware keeps the count in three bits and the first headphone overload in bit 3.
    // Newer firmware uses four bits, with the headphone overloads in bits 7 and 4.
    return IsLegacy() ? outLegacy[OutField::Count] & 0x07 : out[OutField::Count] & 0x0F;
}

bool AnalogSection::IsHeadphoneOverload(uint32_t side) const
{
    switch (side)
    {
    case 0:
        // Side 0 moves with the firmware layout; side 1 reads bit 4 in both layouts.
        return IsLegacy() ? (outLegacy[OutField::Count] & 0x08) != 0 : (out[OutField::Count] & 0x80) != 0;
    case 1:
        return (out[OutField::Count] & 0x10) != 0;
    default:
        return false;
    }
}

bool AnalogSection::IsOutputOverload(uint32_t channel) const
{
    return MaskBit(out + OutField::Overload, channel);
}

bool AnalogSection::IsLineOutPro(uint32_t channel) const
{
    return MaskBit(out + OutField::LineOutPro, channel);
}

bool AnalogSection::IsOutputVolumeAssigned(uint32_t channel) const
{
    return MaskBit(out + OutField::VolumeAssigned, channel);
}

uint16_t AnalogSection::GetOutputLevel(uint32_t index) const
{
    return Level(out + OutField::Levels, index, LevelChannels);
}

uint16_t AnalogSection::GetHeadphoneLevel(uint32_t side) const
{
    // Only sides 0 and 1 exist; any other side reads 0.
    return Level(out + OutField::HeadphoneLevels, side, LevelSides);
}

uint16_t AnalogSection::GetOutputKestrumStatus(uint32_t index) const
{
    return Level(out + OutField::KestrumStatus, index, LevelChannels);
}

uint16_t AnalogSection::GetHeadphoneKestrumStatus(uint32_t side) const
{
    return Level(out + OutField::HeadphoneKestrumStatus, side, LevelSides);
}

// Every analog setter shares the Analog request code and differs only in the value word naming the
// setting.
bool AnalogSection::SendChannel(uint16_t value, uint32_t channel, uint8_t data)
{
    return SendToChannel(*port, Halvex::VendorRequestCode::Analog, value, channel, data);
}

bool AnalogSection::SetInputType(uint32_t channel, uint8_t type)
{
    return SendChannel(Halvex::AnalogValue::InputType, channel, type);
}

bool AnalogSection::SetClipshield(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::Clipshield, channel, on);
}

bool AnalogSection::SetPhaseReversed(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::PhaseReverse, channel, on);
}

bool AnalogSection::SetPhantomPower(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::PhantomPower, channel, on);
}

bool AnalogSection::SetFilter(uint32_t channel, uint8_t filter)
{
    return SendChannel(Halvex::AnalogValue::Filter, channel, filter);
}

bool AnalogSection::SetMidPlusSide(uint32_t pair, uint8_t on)
{
    // The configuration reader sets all eight flags of every channel number it reads and passes that
    // number as the pair, so pairs 4-7 go out as channels 4-7 do; only a number that names no channel
    // at all is refused.
    return SendChannel(Halvex::AnalogValue::MidPlusSide, pair, on);
}

bool AnalogSection::SetPad(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::Pad, channel, on);
}

bool AnalogSection::SetMicGain(uint32_t channel, uint8_t gain)
{
    return SendChannel(Halvex::AnalogValue::MicGain, channel, gain);
}

bool AnalogSection::SetInstGain(uint32_t channel, uint8_t gain)
{
    // Any channel 0-7 is sent, although GetInstGain reports 0 for channels without an instrument
    // stage.
    return SendChannel(Halvex::AnalogValue::InstGain, channel, gain);
}

bool AnalogSection::SetLineInPro(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::LineInPro, channel, on);
}

bool AnalogSection::SetLineOutPro(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::LineOutPro, channel, on);
}

bool AnalogSection::SetOutputVolumeAssigned(uint32_t channel, uint8_t on)
{
    return SendChannel(Halvex::AnalogValue::OutputVolumeAssigned, channel, on);
}

DigitalSection::DigitalSection(Vorq::VendorRequestPort& port, const StateBlock& block)
    : port(&port), section(&block.bytes[Layout::Digital])
{
}

// One 16-bit word packs these fields: bit 0 is the input type, bit 1 lock, bit 2 sync, bit 3 the
// output type, bits 4-7 the bit depth, bits 8-10 the rate, bits 11-13 the sync source and bit 15
// volume assignment. For example, 0x0A03 decodes to input type 1, locked, async, output type 0,
// depth 0, rate 2 and sync 1.
uint16_t DigitalSection::Word() const
{
    return Vorq::LoadU16(section + Layout::DigitalField::Word);
}

uint8_t DigitalSection::GetDigitalInType() const
{
    return Word() & 0x01;
}

bool DigitalSection::IsDigitalInLocked() const
{
    return (Word() & 0x02) != 0;
}

bool DigitalSection::IsDigitalInAsync() const
{
    // The bit is inverted: the input counts as async when bit 2 is clear.
    return (Word() & 0x04) == 0;
}

uint8_t DigitalSection::GetDigitalOutType() const
{
    return (Word() >> 3) & 0x01;
}

uint8_t DigitalSection::GetDigitalOutBitDepth() const
{
    return (Word() >> 4) & 0x0F;
}

uint8_t DigitalSection::GetDigitalOutRate() const
{
    return (Word() >> 8) & 0x07;
}

uint8_t DigitalSection::GetDigitalOutSync() const
{
    return (Word() >> 11) & 0x07;
}

bool DigitalSection::IsDigitalOutVolumeAssigned() const
{
    return (Word() & 0x8000) != 0;
}

bool DigitalSection::IsDigitalInOverload(uint32_t side) const
{
    // Bits 0 and 1 are the input sides and bits 2 and 3 the output sides. Any nonzero side reads
    // the second bit, whereas the level getters return 0 for a side of 2 or more.
    return ((section[Layout::DigitalField::Overload] >> (side == 0 ? 0 : 1)) & 1) != 0;
}

bool DigitalSection::IsDigitalOutOverload(uint32_t side) const
{
    return ((section[Layout::DigitalField::Overload] >> (side == 0 ? 2 : 3)) & 1) != 0;
}

uint16_t DigitalSection::GetDigitalInLevel(uint32_t side) const
{
    return Level(section + Layout::DigitalField::InLevels, side, LevelSides);
}

uint16_t DigitalSection::GetDigitalOutLevel(uint32_t side) const
{
    return Level(section + Layout::DigitalField::OutLevels, side, LevelSides);
}

uint16_t DigitalSection::GetDigitalOutKestrumStatus(uint32_t side) const
{
    return Level(section + Layout::DigitalField::OutKestrumStatus, side, LevelSides);
}

bool DigitalSection::Send(uint16_t value, uint8_t data)
{
    // The digital section has no channels, so the index field is always 0.
    return port->Send(VendorRequest::WithByte(Halvex::VendorRequestCode::Digital, value, 0, data));
}

bool DigitalSection::SetDigitalInType(uint8_t type)
{
    return Send(Halvex::DigitalValue::InType, type);
}

bool DigitalSection::SetDigitalOutType(uint8_t type)
{
    return Send(Halvex::DigitalValue::OutType, type);
}

bool DigitalSection::SetDigitalOutBitDepth(uint8_t depth)
{
    return Send(Halvex::DigitalValue::OutBitDepth, depth);
}

bool DigitalSection::SetDigitalOutRate(uint8_t rate)
{
    return Send(Halvex::DigitalValue::OutRate, rate);
}

bool DigitalSection::SetDigitalOutSync(uint8_t source)
{
    return Send(Halvex::DigitalValue::OutSync, source);
}

bool DigitalSection::SetDigitalOutVolumeAssigned(uint8_t on)
{
    return Send(Halvex::DigitalValue::OutVolumeAssigned, on);
}

AdatSection::AdatSection(Vorq::VendorRequestPort& port, const StateBlock& block)
    : port(&port), section(&block.bytes[Layout::Adat])
{
}

uint8_t AdatSection::GetAdatCount() const
{
    // The low nibble is the ADAT channel count, bit 4 is lock, and a clear bit 5 means async.
    // StateBlock::GetAdatCount decodes the same byte the same way.
    return section[Layout::AdatField::Count] & 0x0F;
}

bool AdatSection::IsAdatLocked() const
{
    return (section[Layout::AdatField::Count] & 0x10) != 0;
}

bool AdatSection::IsAdatAsync() const
{
    return (section[Layout::AdatField::Count] & 0x20) == 0;
}

bool AdatSection::IsAdatInOverload(uint32_t channel) const
{
    return MaskBit(section + Layout::AdatField::InOverload, channel);
}

bool AdatSection::IsAdatVolumeAssigned(uint32_t channel) const
{
    return MaskBit(section + Layout::AdatField::VolumeAssigned, channel);
}

bool AdatSection::IsAdatOutOverload(uint32_t channel) const
{
    return MaskBit(section + Layout::AdatField::OutOverload, channel);
}

uint16_t AdatSection::GetAdatInLevel(uint32_t channel) const
{
    return Level(section + Layout::AdatField::InLevels, channel, LevelChannels);
}

uint16_t AdatSection::GetAdatOutLevel(uint32_t channel) const
{
    return Level(section + Layout::AdatField::OutLevels, channel, LevelChannels);
}

bool AdatSection::SetAdatVolumeAssigned(uint32_t channel, uint8_t on)
{
    // Like the analog setters, this refuses channels above 7 and sends nothing for them.
    return SendToChannel(*port, Halvex::VendorRequestCode::Adat, Halvex::AdatValue::VolumeAssigned, channel,
                         on);
}
