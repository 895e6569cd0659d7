// Device creation in device add: PnP and power callbacks, capabilities and device interfaces.
#include <wdf.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"
#include "Pnp.h"

using namespace vq::kmdf::detail;

namespace
{
// Any of these callbacks being set causes a Fail, because none of them is ever called here. The
// driver then cannot rely on a callback that never runs.
void RequireSupportedCallbacks(const WDF_PNPPOWER_EVENT_CALLBACKS& callbacks)
{
    bool unsupported =
        callbacks.EvtDeviceD0EntryPostInterruptsEnabled != nullptr ||
        callbacks.EvtDeviceD0ExitPreInterruptsDisabled != nullptr ||
        callbacks.EvtDeviceSelfManagedIoCleanup != nullptr ||
        callbacks.EvtDeviceSelfManagedIoFlush != nullptr || callbacks.EvtDeviceSelfManagedIoInit != nullptr ||
        callbacks.EvtDeviceSelfManagedIoSuspend != nullptr ||
        callbacks.EvtDeviceSelfManagedIoRestart != nullptr || callbacks.EvtDeviceQueryRemove != nullptr ||
        callbacks.EvtDeviceQueryStop != nullptr || callbacks.EvtDeviceUsageNotification != nullptr ||
        callbacks.EvtDeviceRelationsQuery != nullptr || callbacks.EvtDeviceUsageNotificationEx != nullptr;
    if (unsupported)
        Fail("WdfDeviceInitSetPnpPowerEventCallbacks: a callback the stand-in does not call is set");
}
} // namespace

extern "C"
{

    void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                                PWDF_PNPPOWER_EVENT_CALLBACKS PnpPowerEventCallbacks)
    {
        // consumed is set once WdfDeviceCreate has taken the init, so setting callbacks afterwards
        // fails.
        if (DeviceInit == nullptr || DeviceInit->consumed)
            Fail("WdfDeviceInitSetPnpPowerEventCallbacks: the WDFDEVICE_INIT is no longer valid");
        // Size must match this build's struct exactly, which WDF_PNPPOWER_EVENT_CALLBACKS_INIT
        // sets.
        if (PnpPowerEventCallbacks->Size != sizeof(WDF_PNPPOWER_EVENT_CALLBACKS))
            Fail("WdfDeviceInitSetPnpPowerEventCallbacks: not initialised "
                 "(WDF_PNPPOWER_EVENT_CALLBACKS_INIT)");
        RequireSupportedCallbacks(*PnpPowerEventCallbacks);
        // The whole struct is copied, so a later call replaces every callback set by an earlier
        // one.
        DeviceInit->pnp = *PnpPowerEventCallbacks;
    }

    NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                             WDFDEVICE* Device)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreate");
        // Covers a null pointer, an already cleared pointer and an init already consumed by an
        // earlier create.
        if (DeviceInit == nullptr || *DeviceInit == nullptr || (*DeviceInit)->consumed)
            Fail("WdfDeviceCreate: the WDFDEVICE_INIT is no longer valid");
        *Device = nullptr;
        NTSTATUS injected;
        // Injected before the init is consumed, so after a failure the same init can still be
        // used.
        if (TakeFailure("WdfDeviceCreate", injected))
            return injected;
        WDFDEVICE_INIT* init = *DeviceInit;
        auto device = std::make_unique<DeviceObject>();
        // The device takes the node, PnP callbacks and file settings gathered on the init.
        device->node = init->node;
        device->pnp = init->pnp;
        device->fileConfig = init->fileConfig;
        device->fileAttributesSet = init->fileAttributesSet;
        device->fileAttributes = init->fileAttributes;
        // Starts every tri-state at WdfUseDefault, and Address and UINumber at -1.
        WDF_DEVICE_PNP_CAPABILITIES_INIT(&device->capabilities);
        auto* raw = static_cast<DeviceObject*>(
            Adopt(std::move(device), DeviceAttributes, Env().driver, "WdfDeviceCreate"));
        init->node->device = raw;
        {
            std::lock_guard lock(init->node->mutex);
            // The node's copy is written under the node mutex, since the node is read through that
            // lock.
            init->node->capabilities = raw->capabilities;
        }
        // Marking it consumed and clearing the caller's pointer makes any second use of the init
        // fail.
        init->consumed = true;
        *DeviceInit = nullptr;
        *Device = static_cast<WDFDEVICE>(raw->Handle());
        return STATUS_SUCCESS;
    }

    void WdfDeviceSetPnpCapabilities(WDFDEVICE Device, PWDF_DEVICE_PNP_CAPABILITIES PnpCapabilities)
    {
        auto* device = LookupAs<DeviceObject>(Device, "WdfDeviceSetPnpCapabilities");
        if (PnpCapabilities->Size != sizeof(WDF_DEVICE_PNP_CAPABILITIES))
            Fail("WdfDeviceSetPnpCapabilities: not initialised (WDF_DEVICE_PNP_CAPABILITIES_INIT)");
        // Values left at WdfUseDefault keep what the device had.
        auto merge = [](WDF_TRI_STATE& target, WDF_TRI_STATE value) {
            if (value != WdfUseDefault)
                target = value;
        };
        auto& caps = device->capabilities;
        merge(caps.LockSupported, PnpCapabilities->LockSupported);
        merge(caps.EjectSupported, PnpCapabilities->EjectSupported);
        merge(caps.Removable, PnpCapabilities->Removable);
        merge(caps.DockDevice, PnpCapabilities->DockDevice);
        merge(caps.UniqueID, PnpCapabilities->UniqueID);
        merge(caps.SilentInstall, PnpCapabilities->SilentInstall);
        merge(caps.SurpriseRemovalOK, PnpCapabilities->SurpriseRemovalOK);
        merge(caps.HardwareDisabled, PnpCapabilities->HardwareDisabled);
        merge(caps.NoDisplayInUI, PnpCapabilities->NoDisplayInUI);
        // -1 means the address stays as it was; any other value replaces it.
        if (PnpCapabilities->Address != static_cast<ULONG>(-1))
            caps.Address = PnpCapabilities->Address;
        if (PnpCapabilities->UINumber != static_cast<ULONG>(-1))
            caps.UINumber = PnpCapabilities->UINumber;
        // Republishes the whole merged set to the node under its mutex.
        std::lock_guard lock(device->node->mutex);
        device->node->capabilities = caps;
    }

    NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                            PCUNICODE_STRING ReferenceString)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDeviceCreateDeviceInterface");
        auto* device = LookupAs<DeviceObject>(Device, "WdfDeviceCreateDeviceInterface");
        NTSTATUS injected;
        if (TakeFailure("WdfDeviceCreateDeviceInterface", injected))
            return injected;
        InterfaceRegistration registration{*InterfaceClassGUID, {}};
        if (ReferenceString != nullptr)
            for (size_t i = 0; i < ReferenceString->Length / sizeof(WCHAR); ++i)
                registration.reference += static_cast<char>(ReferenceString->Buffer[i]);
        // Registrations are appended with no check, so repeating one records it twice.
        device->interfaces.push_back(registration);
        return STATUS_SUCCESS;
    }

} // extern "C"
