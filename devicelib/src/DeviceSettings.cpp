// The global settings of an interface, each one vendor request 1 with index 0 (the marking switch
// travels as analogue request 14).
#include <devicelib/Device.h>

namespace Vorq
{

// The result only says whether the driver took the request; the cached StateBlock does not change
// until the next ReadState.
bool Device::SendGlobal(uint16_t value, uint8_t data)
{
    return port.Send(VendorRequest::WithByte(Halvex::VendorRequestCode::Global, value, 0, data));
}

bool Device::SetSyncSource(uint8_t source)
{
    return SendGlobal(Halvex::GlobalValue::SyncSource, source);
}

bool Device::SetSrc(uint8_t src)
{
    return SendGlobal(Halvex::GlobalValue::Src, src);
}

bool Device::SetClockOut(uint8_t rate)
{
    return SendGlobal(Halvex::GlobalValue::ClockOut, rate);
}

bool Device::SetFpMeters(uint8_t source)
{
    return SendGlobal(Halvex::GlobalValue::FpMeters, source);
}

bool Device::SetIdentified(uint8_t on)
{
    return SendGlobal(Halvex::GlobalValue::Identify, on);
}

bool Device::SetMasterVolume(uint8_t index)
{
    return SendGlobal(Halvex::GlobalValue::MasterVolume, index);
}

bool Device::SetMasterVolumeGain(int16_t gain)
{
    // Rounds down to a table step: -1000 sends index 25, whose gain is -1024.
    return SetMasterVolume(MasterVolumeIndexForGain(gain));
}

bool Device::SetMasterMute(uint8_t on)
{
    return SendGlobal(Halvex::GlobalValue::MasterMute, on);
}

bool Device::SetMasterLock(uint8_t on)
{
    return SendGlobal(Halvex::GlobalValue::MasterLock, on);
}

bool Device::SetLedBrightness(uint8_t brightness)
{
    return SendGlobal(Halvex::GlobalValue::LedBrightness, brightness);
}

bool Device::SetMode(uint8_t mode)
{
    return SendGlobal(Halvex::GlobalValue::Mode, mode);
}

bool Device::SetKestrum(uint8_t on)
{
    // Travels as an analogue request with index 0, not as a global one.
    return port.Send(
        VendorRequest::WithByte(Halvex::VendorRequestCode::Analog, Halvex::AnalogValue::Kestrum, 0, on));
}

bool Device::SaveSettings()
{
    // A header-only request, with no data byte.
    return port.Send(
        VendorRequest::Header(Halvex::VendorRequestCode::Global, Halvex::GlobalValue::SaveSettings, 0));
}

} // namespace Vorq
