// The members that read and change the interface's settings: fresh getters refresh the cached state
// block first and read it at the offsets of the state-block layout; cached getters read what the device
// object holds; setters send one vendor request with a one-byte data stage.
#include "Proxy.h"

#include <devicelib/VendorRequest.h>

namespace Vorq
{

namespace
{

namespace Layout = Halvex::StateBlockLayout;

// The first interface's state block, refreshed; every read gives 0 without an interface.
class Fresh
{
public:
    // Takes the block's address before the refresh, so later reads see the refreshed contents held
    // by the device.
    explicit Fresh(Device* device) : block(device != nullptr ? &device->GetStateBlock() : nullptr)
    {
        // A failed refresh leaves the previous block to read.
        if (device != nullptr)
            device->ReadState();
    }

    // Offsets come from the layout constants; without a device every read is 0.
    long Byte(size_t offset) const { return block != nullptr ? block->bytes[offset] : 0; }
    // The digital settings word.
    long Word() const { return Byte(Layout::Digital) | Byte(Layout::Digital + 1) << 8; }
    // Bit 0-7 of a byte; any other bit (a channel from a script) reads 0 rather than shifting out of range.
    long Bit(size_t offset, long bit) const { return bit >= 0 && bit <= 7 ? Byte(offset) >> bit & 0x1 : 0; }
    // Byte 0-3 of the record of input channel 0-7; any other channel reads 0.
    long Record(long channel, size_t byte) const
    {
        // Channels 0-3 sit in the records inside the analog input section.
        if (channel >= 0 && channel <= 3)
            return Byte(Layout::AnalogInput + Layout::AnalogInputField::Records +
                        Layout::InputRecordSize * static_cast<size_t>(channel) + byte);
        // Channels 4-7 come from the separate high area, so channel 5, byte 1 reads
        // AnalogInputHigh plus one record size plus 1.
        if (channel >= 4 && channel <= 7)
            return Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * static_cast<size_t>(channel - 4) +
                        byte);
        return 0;
    }

private:
    // Points into the device's own block; not owned, so it lives only as long as the device.
    const StateBlock* block;
};

uint8_t Low(long value)
{
    // Keeps the low 8 bits, so 300 (0x12C) sends 44.
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t Flag(long value)
{
    // Any nonzero value sends 1, so -1 and 5 both switch a flag on.
    return value != 0 ? 1 : 0;
}

// The channel or pair as the request's 16-bit index, passed on unchecked: the interface decides.
uint16_t Index(long channel)
{
    // 65537 becomes 1 and -1 becomes 65535.
    return static_cast<uint16_t>(channel & 0xFFFF);
}

} // namespace

void Proxy::Send(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, uint8_t data)
{
    if (Device* device = FirstInterface())
    {
        // Each setter sends one request with a single data byte; nothing is sent without an
        // interface, and the script gets no result.
        const VendorRequest message = VendorRequest::WithByte(request, value, index, data);
        device->SendVendorRequest(message.Data(), message.Size());
    }
}

long Proxy::GetMode()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // Read from the device object without refreshing the state block.
    return device != nullptr ? device->GetMode() : 0;
}

void Proxy::SetMode(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::Mode, 0, Low(value));
}

long Proxy::GetAI_NumChannels()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    // Reads the cached block without a refresh; the count is the low nibble (0-15).
    return device != nullptr
               ? device->GetStateBlock().bytes[Layout::AnalogInput + Layout::AnalogInputField::Count] & 0xF
               : 0;
}

long Proxy::GetAO_NumChannels()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Device* device = FirstInterface();
    if (device == nullptr)
        return 0;
    const uint8_t outputs =
        device->GetStateBlock().bytes[Layout::AnalogOutput + Layout::AnalogOutputField::Count];
    // Legacy firmware keeps the count in 3 bits: byte 0x1A gives 2 there and 10 otherwise.
    return IsLegacyFirmware(device->GetModel(), device->GetFirmwareVersion()) ? outputs & 0x7 : outputs & 0xF;
}

long Proxy::GetSRC()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 4-5: byte 0x20 gives 2.
    return block.Byte(Layout::Src) >> 4 & 0x3;
}

void Proxy::SetSRC(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::Src, 0, Low(value));
}

long Proxy::GetFpMeters()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 6-7 of the byte.
    return block.Byte(Layout::FpMeters) >> 6 & 0x3;
}

void Proxy::SetFpMeters(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::FpMeters, 0, Low(value));
}

long Proxy::GetLedBrightness()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // The low nibble, 0-15.
    return block.Byte(Layout::LedBrightness) & 0xF;
}

void Proxy::SetLedBrightness(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::LedBrightness, 0, Low(value));
}

long Proxy::GetClockOut()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 5-6: byte 0x40 gives 2.
    return block.Byte(Layout::ClockOut) >> 5 & 0x3;
}

void Proxy::SetClockOut(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::ClockOut, 0, Low(value));
}

long Proxy::GetSyncSource()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 4-6, 0-7.
    return block.Byte(Layout::SyncSource) >> 4 & 0x7;
}

void Proxy::SetSyncSource(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::SyncSource, 0, Low(value));
}

long Proxy::GetIsIdentified()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 7 only; the setter sends just 0 or 1.
    return block.Byte(Layout::Identify) >> 7 & 0x1;
}

void Proxy::SetIsIdentified(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::Identify, 0, Flag(value));
}

long Proxy::GetDI_Type()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 0 of the digital word.
    return block.Word() & 0x1;
}

void Proxy::SetDI_Type(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::InType, 0, Low(value));
}

long Proxy::GetDO_VolSelect()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 15, which is bit 7 of the word's high byte.
    return block.Word() >> 15 & 0x1;
}

void Proxy::SetDO_VolSelect(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::OutVolumeAssigned, 0, Flag(value));
}

long Proxy::GetDO_Type()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 3 of the word.
    return block.Word() >> 3 & 0x1;
}

void Proxy::SetDO_Type(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::OutType, 0, Low(value));
}

long Proxy::GetDO_BitDepth()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 4-7 of the word: 0x00A0 gives 10.
    return block.Word() >> 4 & 0xF;
}

void Proxy::SetDO_BitDepth(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::OutBitDepth, 0, Low(value));
}

long Proxy::GetDO_SampleRate()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 8-10, the low three bits of the high byte.
    return block.Word() >> 8 & 0x7;
}

void Proxy::SetDO_SampleRate(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::OutRate, 0, Low(value));
}

long Proxy::GetDO_SyncSource()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 11-13: word 0x1800 gives 3.
    return block.Word() >> 11 & 0x7;
}

void Proxy::SetDO_SyncSource(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Digital, Halvex::DigitalValue::OutSync, 0, Low(value));
}

long Proxy::GetVol_Lock()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 7 of the master lock byte.
    return block.Byte(Layout::MasterLock) >> 7 & 0x1;
}

void Proxy::SetVol_Lock(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::MasterLock, 0, Flag(value));
}

long Proxy::GetVol_Mute()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 6 of the master mute byte.
    return block.Byte(Layout::MasterMute) >> 6 & 0x1;
}

void Proxy::SetVol_Mute(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::MasterMute, 0, Flag(value));
}

long Proxy::GetVol_EncoderPosition()
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // The low 6 bits, 0-63; the setter sends the low byte without checking it against this range.
    return block.Byte(Layout::MasterVolume) & 0x3F;
}

void Proxy::SetVol_EncoderPosition(long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::MasterVolume, 0, Low(value));
}

long Proxy::GetAI_Type(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Byte 0 of the channel's record carries type (bits 0-1), phase (bit 3), phantom power (bit 4)
    // and pad (bit 5).
    return block.Record(channel, 0) & 0x3;
}

void Proxy::SetAI_Type(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::InputType, Index(channel), Low(value));
}

long Proxy::GetAI_PhantomPower(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 4 of record byte 0.
    return block.Record(channel, 0) >> 4 & 0x1;
}

void Proxy::SetAI_PhantomPower(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::PhantomPower, Index(channel), Flag(value));
}

long Proxy::GetAI_Clipshield(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // One byte holds one bit per channel, with the channel as the bit number.
    return block.Bit(Layout::AnalogInput + Layout::AnalogInputField::Clipshield, channel);
}

void Proxy::SetAI_Clipshield(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::Clipshield, Index(channel), Flag(value));
}

long Proxy::GetAI_PhaseReversed(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 3 of record byte 0.
    return block.Record(channel, 0) >> 3 & 0x1;
}

void Proxy::SetAI_PhaseReversed(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::PhaseReverse, Index(channel), Flag(value));
}

long Proxy::GetAI_Filter(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bits 0-1 of record byte 3.
    return block.Record(channel, 3) & 0x3;
}

void Proxy::SetAI_Filter(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::Filter, Index(channel), Low(value));
}

long Proxy::GetAI_MicGain(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // The whole of record byte 1.
    return block.Record(channel, 1);
}

void Proxy::SetAI_MicGain(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::MicGain, Index(channel), Low(value));
}

long Proxy::GetAI_InstGain(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Channels 4-7 read 0 here, even though Record would reach the high area for them.
    return channel >= 0 && channel <= 3 ? block.Record(channel, 2) : 0;
}

void Proxy::SetAI_InstGain(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::InstGain, Index(channel), Low(value));
}

long Proxy::GetAI_MidPlusSide(long pair)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Pairs 0-3 map to bits 4-7 of the count byte: pair 2 reads bit 6.
    return pair >= 0 && pair <= 3 ? block.Bit(Layout::AnalogInput + Layout::AnalogInputField::Count, 4 + pair)
                                  : 0;
}

void Proxy::SetAI_MidPlusSide(long pair, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::MidPlusSide, Index(pair), Flag(value));
}

long Proxy::GetAI_LineLevel(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // One bit per channel in the LineInPro byte.
    return block.Bit(Layout::AnalogInput + Layout::AnalogInputField::LineInPro, channel);
}

void Proxy::SetAI_LineLevel(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::LineInPro, Index(channel), Flag(value));
}

long Proxy::GetAO_LineLevel(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // One bit per output channel; channels outside 0-7 read 0.
    return block.Bit(Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro, channel);
}

void Proxy::SetAO_LineLevel(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::LineOutPro, Index(channel), Flag(value));
}

long Proxy::GetAO_VolSelect(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // One bit per output channel in the volume-assignment byte.
    return block.Bit(Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned, channel);
}

void Proxy::SetAO_VolSelect(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::OutputVolumeAssigned, Index(channel),
         Flag(value));
}

long Proxy::GetAI_Pad(long channel)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Fresh block(FirstInterface());
    // Bit 5 of record byte 0.
    return block.Record(channel, 0) >> 5 & 0x1;
}

void Proxy::SetAI_Pad(long channel, long value)
{
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    Send(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::Pad, Index(channel), Flag(value));
}

} // namespace Vorq
