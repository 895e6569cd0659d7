// File objects: one framework object per open file of a device, the driver's cleanup and close
// callbacks, and the file behind a request.
#include <wdf.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "FileObjects.h"
#include "Framework.h"
#include "Pnp.h"

using namespace vq::kmdf::detail;

namespace vq::kmdf::detail
{

FileObject* OpenFileObject(DeviceNode& node)
{
    DeviceObject* device;
    {
        // The device pointer is read under the node mutex. The file object is built after the lock
        // is released.
        std::lock_guard lock(node.mutex);
        device = node.device;
    }
    // A node whose device is gone gets no file object, and the caller keeps the null.
    if (device == nullptr)
        return nullptr;
    auto file = std::make_unique<FileObject>();
    file->device = device;
    // The attributes are copied to a local so Adopt gets a pointer. Null is passed when the driver
    // configured none.
    WDF_OBJECT_ATTRIBUTES attributes = device->fileAttributes;
    return static_cast<FileObject*>(Adopt(std::move(file), device->fileAttributesSet ? &attributes : nullptr,
                                          device, "the I/O manager's create"));
}

void CleanupFileObject(FileObject* file)
{
    // Without an EvtFileCleanup callback, nothing happens here; the file object lives on until
    // CloseFileObject.
    if (file == nullptr || file->device->fileConfig.EvtFileCleanup == nullptr)
        return;
    // Like a dispatch routine, the cleanup never overlaps a PnP or power action of its device.
    std::shared_lock gate(file->device->node->dispatchGate);
    IrqlScope passive(PASSIVE_LEVEL, "EvtFileCleanup");
    file->device->fileConfig.EvtFileCleanup(static_cast<WDFFILEOBJECT>(file->Handle()));
}

void CloseFileObject(FileObject* file, bool onPnpThread)
{
    if (file == nullptr)
        return;
    if (file->device->fileConfig.EvtFileClose != nullptr)
    {
        // A default-constructed lock owns nothing. Only off the PnP thread is the gate taken, and
        // it is released when the block ends.
        std::shared_lock<host::SharedMutex> gate;
        if (!onPnpThread)
            gate = std::shared_lock(file->device->node->dispatchGate);
        IrqlScope passive(PASSIVE_LEVEL, "EvtFileClose");
        file->device->fileConfig.EvtFileClose(static_cast<WDFFILEOBJECT>(file->Handle()));
    }
    // The object is destroyed whether or not the driver supplied EvtFileClose.
    Destroy(file);
}

} // namespace vq::kmdf::detail

extern "C"
{

    void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT DeviceInit, PWDF_FILEOBJECT_CONFIG FileObjectConfig,
                                          PWDF_OBJECT_ATTRIBUTES FileObjectAttributes)
    {
        // A consumed init has already been taken by WdfDeviceCreate.
        if (DeviceInit == nullptr || DeviceInit->consumed)
            Fail("WdfDeviceInitSetFileObjectConfig: the WDFDEVICE_INIT is no longer valid");
        if (FileObjectConfig == nullptr || FileObjectConfig->Size != sizeof(WDF_FILEOBJECT_CONFIG))
            Fail("WdfDeviceInitSetFileObjectConfig: not initialised (WDF_FILEOBJECT_CONFIG_INIT)");
        // Creates are completed by the I/O manager's open itself, so a driver create callback is
        // refused.
        if (FileObjectConfig->EvtDeviceFileCreate != nullptr)
            Fail("WdfDeviceInitSetFileObjectConfig: the stand-in completes every create itself; "
                 "EvtDeviceFileCreate must stay null");
        if (FileObjectAttributes != nullptr && FileObjectAttributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES))
            Fail("WdfDeviceInitSetFileObjectConfig: attributes not initialised (WDF_OBJECT_ATTRIBUTES_INIT)");
        // A file object's parent is always its device, so any other ParentObject aborts.
        if (FileObjectAttributes != nullptr && FileObjectAttributes->ParentObject != nullptr)
            Fail("WdfDeviceInitSetFileObjectConfig: a file object's parent is its device");
        DeviceInit->fileConfig = *FileObjectConfig;
        // The flag lets OpenFileObject tell absent attributes apart from ones the driver set to
        // defaults.
        DeviceInit->fileAttributesSet = FileObjectAttributes != nullptr;
        if (FileObjectAttributes != nullptr)
            DeviceInit->fileAttributes = *FileObjectAttributes;
    }

    WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT FileObject)
    {
        auto* file = LookupAs<vq::kmdf::detail::FileObject>(FileObject, "WdfFileObjectGetDevice");
        return static_cast<WDFDEVICE>(file->device->Handle());
    }

} // extern "C"
