#pragma once
// What a device on the simulated bus offers the bus driver: its descriptors and its default control
// endpoint. The simulated interfaces of sim/ implement it; the bus calls it for every transfer the
// driver sends and for the standard requests of configuration and interface selection.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vq::kmdf
{

class BusClock;

struct SetupPacket
{
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool IsIn() const { return (bmRequestType & 0x80) != 0; }
    std::array<uint8_t, 8> Bytes() const;
    static SetupPacket FromBytes(const uint8_t* bytes);
};

// The result of one control transfer: the bus driver's status, the USBD status of the URB and the
// bytes moved in the data stage.
struct ControlOutcome
{
    uint32_t status = 0;
    uint32_t usbdStatus = 0;
    uint32_t transferred = 0;
};

// What the bus offers a plugged function.
class UsbPort
{
public:
    // Disconnect and connect again (the function has changed its mode): the PnP manager removes the
    // device object and adds a new one, after the transfer in progress has completed.
    virtual void Reenumerate() = 0;
    virtual BusClock& Clock() = 0;

protected:
    ~UsbPort() = default;
};

class UsbFunction
{
public:
    virtual ~UsbFunction() = default;

    virtual std::vector<uint8_t> DeviceDescriptor() const = 0;
    virtual std::vector<uint8_t> ConfigurationDescriptor() const = 0;
    // The last part of the device instance id (the serial number where the function has one).
    virtual std::string InstanceId() const = 0;

    // One control transfer. For an IN transfer `data` has room for wLength bytes and the function
    // fills the first `transferred`; for an OUT transfer it holds the wLength bytes sent.
    virtual ControlOutcome Control(const SetupPacket& setup, uint8_t* data) = 0;

    // The bus attaches a port when the function is plugged and detaches it (nullptr) when unplugged.
    virtual void Attach(UsbPort* port) = 0;
};

} // namespace vq::kmdf
