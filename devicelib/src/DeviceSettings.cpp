// The global settings of an interface, each one vendor request 1 with index 0 (the marking switch
// travels as analogue request 14).
#include <devicelib/Device.h>

namespace Vorq
{

bool Device::SendGlobal(uint16_t value, uint8_t data)
{
    return port.Send(VendorRequest::WithByte(VendorRequestCode::Global, value, 0, data));
}

bool Device::SetSyncSource(uint8_t source)
{
    return SendGlobal(GlobalValue::SyncSource, source);
}

bool Device::SetSrc(uint8_t src)
{
    return SendGlobal(GlobalValue::Src, src);
}

bool Device::SetClockOut(uint8_t rate)
{
    return SendGlobal(GlobalValue::ClockOut, rate);
}

bool Device::SetFpMeters(uint8_t source)
{
    return SendGlobal(GlobalValue::FpMeters, source);
}

bool Device::SetIdentified(uint8_t on)
{
    return SendGlobal(GlobalValue::Identify, on);
}

bool Device::SetMasterVolume(uint8_t index)
{
    return SendGlobal(GlobalValue::MasterVolume, index);
}

bool Device::SetMasterVolumeGain(int16_t gain)
{
    return SetMasterVolume(MasterVolumeIndexForGain(gain));
}

bool Device::SetMasterMute(uint8_t on)
{
    return SendGlobal(GlobalValue::MasterMute, on);
}

bool Device::SetMasterLock(uint8_t on)
{
    return SendGlobal(GlobalValue::MasterLock, on);
}

bool Device::SetLedBrightness(uint8_t brightness)
{
    return SendGlobal(GlobalValue::LedBrightness, brightness);
}

bool Device::SetMode(uint8_t mode)
{
    return SendGlobal(GlobalValue::Mode, mode);
}

bool Device::SetKestrum(uint8_t on)
{
    return port.Send(VendorRequest::WithByte(VendorRequestCode::Analog, AnalogValue::Kestrum, 0, on));
}

bool Device::SaveSettings()
{
    return port.Send(VendorRequest::Header(VendorRequestCode::Global, GlobalValue::SaveSettings, 0));
}

} // namespace Vorq
