#pragma once
// The USB target's objects: the device, its interfaces with their settings, the configured pipes and
// the pipes' I/O targets.
#include <wdfusb.h>

#include <mutex>
#include <vector>

#include <vq/kmdf/HostSync.h>

#include "Objects.h"

namespace vq::kmdf::detail
{

struct DeviceNode;
struct UsbInterfaceObject;
struct UsbPipeObject;

struct UsbDeviceObject : Object
{
    static constexpr Kind ObjectKind = Kind::UsbDevice;
    UsbDeviceObject() : Object(Kind::UsbDevice) {}
    DeviceNode* node = nullptr;
    ULONG contractVersion = USBD_CLIENT_CONTRACT_VERSION_INVALID;
    std::vector<uint8_t> deviceDescriptor;
    std::vector<uint8_t> configuration;
    std::vector<UsbInterfaceObject*> interfaces;
    host::Mutex defaultPipe; // one control transfer at a time, as on the wire
};

struct Setting
{
    size_t offset; // of the interface descriptor within the configuration descriptor
    std::vector<size_t> endpoints;
};

struct UsbInterfaceObject : Object
{
    static constexpr Kind ObjectKind = Kind::UsbInterface;
    UsbInterfaceObject() : Object(Kind::UsbInterface) { driverMayDelete = false; }
    UsbDeviceObject* usb = nullptr;
    UCHAR number = 0;
    std::vector<Setting> settings;
    UCHAR current = 0;
    std::vector<UsbPipeObject*> pipes;
};

struct IoTargetObject : Object
{
    static constexpr Kind ObjectKind = Kind::IoTarget;
    IoTargetObject() : Object(Kind::IoTarget) { driverMayDelete = false; }
    UsbPipeObject* pipe = nullptr;
};

struct UsbPipeObject : Object
{
    static constexpr Kind ObjectKind = Kind::UsbPipe;
    UsbPipeObject() : Object(Kind::UsbPipe) { driverMayDelete = false; }
    void CheckDeletion() const override;
    UsbInterfaceObject* iface = nullptr;
    USB_ENDPOINT_DESCRIPTOR endpoint{};
    UCHAR settingIndex = 0;
    IoTargetObject* target = nullptr;
    bool closing = false; // its setting is being replaced: the target takes no more requests

    bool IsIn() const { return (endpoint.bEndpointAddress & 0x80) != 0; }
    bool IsIsochronous() const { return (endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK) == 1; }
    // wMaxPacketSize & 0x7FF; the bus serves one transaction per packet.
    ULONG MaxPacket() const { return endpoint.wMaxPacketSize & 0x7FF; }
    // Microframes between two packets: 2^(bInterval - 1), bInterval taken as 1 to 16.
    ULONG PacketInterval() const;
};

} // namespace vq::kmdf::detail
