#pragma once
// The framework objects that the PnP manager, the queues and the USB target share.
#include <wdfusb.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vq/kmdf/HostSync.h>

#include "Environment.h"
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
    WDF_FILEOBJECT_CONFIG fileConfig{};
    bool fileAttributesSet = false;
    WDF_OBJECT_ATTRIBUTES fileAttributes{};
};

// The framework's side of one open file of a device: made at the open, the device's child.
struct FileObject : Object
{
    static constexpr Kind ObjectKind = Kind::FileObject;
    FileObject() : Object(Kind::FileObject) { driverMayDelete = false; }
    DeviceObject* device = nullptr;
};

struct QueueObject : Object
{
    static constexpr Kind ObjectKind = Kind::Queue;
    QueueObject() : Object(Kind::Queue) { driverMayDelete = false; }
    DeviceObject* device = nullptr;
    WDF_IO_QUEUE_CONFIG config{};
};

// A request the driver created to send (WdfRequestCreate): where it stands, what it was formatted
// for, and its completion.
struct SentState
{
    enum class Phase
    {
        Fresh,     // created or reused: to be formatted
        Formatted, // ready to send
        Pending,   // in flight at its target
        Completed, // to be reused before it is formatted or sent again
    };
    Phase phase = Phase::Fresh;
    WDFUSBPIPE pipe = nullptr; // formatted for this pipe
    WDFMEMORY urbMemory = nullptr;
    size_t urbOffset = 0;
    PFN_WDF_REQUEST_COMPLETION_ROUTINE routine = nullptr;
    WDFCONTEXT context = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    WDF_REQUEST_COMPLETION_PARAMS params{};
    WDF_USB_REQUEST_COMPLETION_PARAMS usb{};
};

struct RequestObject : Object
{
    static constexpr Kind ObjectKind = Kind::Request;
    RequestObject() : Object(Kind::Request) { driverMayDelete = false; }
    void CheckDeletion() const override;
    std::shared_ptr<IoRequest> io;   // a request the I/O manager presented
    std::unique_ptr<SentState> sent; // a request the driver created
    mutable host::Mutex sentMutex;
    LiveBufferCheck liveBuffer; // its URB's transfer buffer as its latest send found it
};

struct ResourceListObject : Object
{
    static constexpr Kind ObjectKind = Kind::ResourceList;
    ResourceListObject() : Object(Kind::ResourceList) { driverMayDelete = false; }
};

// The buffer of a framework memory object.
void* MemoryBuffer(WDFMEMORY memory, size_t* size, const char* function);
// A new memory object of `size` bytes (zeroed or filled with the uninitialised pattern) whose parent is
// the attributes' parent or `parent`.
NTSTATUS CreateMemory(PWDF_OBJECT_ATTRIBUTES attributes, Object* parent, size_t size, bool zeroed,
                      WDFMEMORY* memory, void** buffer, const char* function);
// The driver object that DriverEntry receives.
PDRIVER_OBJECT WdmDriverObject();

} // namespace vq::kmdf::detail

// What device add receives: filled by the driver's WdfDeviceInit... calls, consumed by WdfDeviceCreate.
struct WDFDEVICE_INIT
{
    vq::kmdf::detail::DeviceNode* node = nullptr;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    WDF_FILEOBJECT_CONFIG fileConfig{};
    bool fileAttributesSet = false;
    WDF_OBJECT_ATTRIBUTES fileAttributes{};
    bool consumed = false;
};
