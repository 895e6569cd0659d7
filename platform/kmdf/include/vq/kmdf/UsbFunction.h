#pragma once
// What a device on the simulated bus offers the bus driver: its descriptors, its default control
// endpoint and its isochronous endpoints. The simulated interfaces of sim/ implement it; the bus calls
// it for every transfer the driver sends and for the standard requests of configuration and interface
// selection.
#include <array>
#include <cstdint>
#include <optional>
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

// One isochronous URB as the bus schedules it: its endpoint, its first frame, how many packets it
// carries and how many microframes lie between two of them (2^(bInterval-1)).
struct IsochronousTransfer
{
    uint64_t sequence = 0; // per bus, from 1, in submission order
    uint8_t endpoint = 0;  // bEndpointAddress (bit 7 set: IN)
    uint32_t startFrame = 0;
    uint32_t packets = 0;
    uint32_t packetInterval = 1; // microframes
    uint64_t submittedMicroframe = 0;
    std::vector<uint32_t> lengths; // OUT: the length of every packet as sent
};

// A failure of a whole URB, as the host controller reports it.
struct IsochronousFault
{
    uint32_t status = 0;     // the request's completion status
    uint32_t usbdStatus = 0; // the URB's and every packet's USBD status
};

// One packet's outcome: a USBD status and, for IN, the bytes the function delivered.
struct IsochronousPacketResult
{
    uint32_t usbdStatus = 0;
    uint32_t length = 0;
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

    // Isochronous endpoints. The bus calls these on its clock's thread (or, for cancellation, on the
    // thread that cancels), with its schedule locked: they must not call back into the bus.
    // A URB was accepted for an endpoint; a fault returned here fails it as a whole when it completes,
    // and none of its packets reach the function.
    virtual std::optional<IsochronousFault> IsochronousSubmitted(const IsochronousTransfer& transfer);
    // One packet in its microframe. IN: fill up to `length` bytes of `data` and report how many. OUT:
    // `data` holds the `length` bytes the host sent.
    virtual IsochronousPacketResult IsochronousPacket(uint8_t endpoint, uint64_t microframe, uint8_t* data,
                                                      uint32_t length);
    // A URB has completed (also when cancelled or failed) at bus time `microframe`.
    virtual void IsochronousCompleted(const IsochronousTransfer& transfer, uint32_t status,
                                      uint32_t usbdStatus, uint64_t microframe);
};

} // namespace vq::kmdf
