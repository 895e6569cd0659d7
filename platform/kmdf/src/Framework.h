#pragma once
// The framework objects that the PnP manager, the queues and the USB target share.
#include <wdfusb.h>

#include <memory>
#include <string>
#include <vector>

#include "Objects.h"

namespace vq::kmdf::detail
{

struct DeviceNode;
struct IoRequest;
struct QueueObject;

struct DriverObject : Object
{
    static constexpr Kind ObjectKind = Kind::Driver;
    DriverObject() : Object(Kind::Driver) { driverMayDelete = false; }
    WDF_DRIVER_CONFIG config{};
};

struct InterfaceRegistration
{
    GUID interfaceClass;
    std::string reference;
};

struct DeviceObject : Object
{
    static constexpr Kind ObjectKind = Kind::Device;
    DeviceObject() : Object(Kind::Device) { driverMayDelete = false; }
    DeviceNode* node = nullptr;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    WDF_DEVICE_PNP_CAPABILITIES capabilities{};
    std::vector<InterfaceRegistration> interfaces;
    QueueObject* defaultQueue = nullptr;
};

struct QueueObject : Object
{
    static constexpr Kind ObjectKind = Kind::Queue;
    QueueObject() : Object(Kind::Queue) { driverMayDelete = false; }
    DeviceObject* device = nullptr;
    WDF_IO_QUEUE_CONFIG config{};
};

struct RequestObject : Object
{
    static constexpr Kind ObjectKind = Kind::Request;
    RequestObject() : Object(Kind::Request) { driverMayDelete = false; }
    std::shared_ptr<IoRequest> io;
};

struct ResourceListObject : Object
{
    static constexpr Kind ObjectKind = Kind::ResourceList;
    ResourceListObject() : Object(Kind::ResourceList) { driverMayDelete = false; }
};

// The buffer of a framework memory object.
void* MemoryBuffer(WDFMEMORY memory, size_t* size, const char* function);
// The driver object that DriverEntry receives.
PDRIVER_OBJECT WdmDriverObject();

} // namespace vq::kmdf::detail

// What device add receives: filled by the driver's WdfDeviceInit... calls, consumed by WdfDeviceCreate.
struct WDFDEVICE_INIT
{
    vq::kmdf::detail::DeviceNode* node = nullptr;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    bool consumed = false;
};
