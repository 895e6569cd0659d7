// The driver object and the creation of one device object per interface.
#include <halvex/Guids.h>

#include "Driver.h"
#include "EventLog.h"
#include "Trace.h"

// Tracing starts first so that every later failure can be traced. Once WdfDriverCreate succeeds,
// EvtDriverContextCleanup stops tracing; before that, this function must stop it itself.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    WPP_INIT_TRACING(DriverObject, RegistryPath);
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, EvtDriverDeviceAdd);
    config.DriverPoolTag = DriverPoolTag;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = EvtDriverContextCleanup;

    // Reset before any device callback can run; StartEventLog takes its DebugControlWord as the
    // log's enable mask.
    DriverDebugSettings = DebugSettings{};
    const NTSTATUS status = WdfDriverCreate(DriverObject, RegistryPath, &attributes, &config, WDF_NO_HANDLE);
    if (!NT_SUCCESS(status))
    {
        WPP_CLEANUP(DriverObject);
        return status;
    }
    return InitializeEventLog();
}

VOID EvtDriverContextCleanup(WDFOBJECT DriverObject)
{
    // The framework passes the WDF driver handle, but WPP_CLEANUP needs the WDM driver object.
    WPP_CLEANUP(WdfDriverWdmGetDriverObject(static_cast<WDFDRIVER>(DriverObject)));
}

NTSTATUS EvtDriverDeviceAdd(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit)
{
    UNREFERENCED_PARAMETER(Driver);
    return CreateDevice(DeviceInit);
}

// The callbacks and file settings have to be set on DeviceInit before WdfDeviceCreate, which takes
// DeviceInit over.
NTSTATUS CreateDevice(PWDFDEVICE_INIT DeviceInit)
{
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&callbacks);
    callbacks.EvtDevicePrepareHardware = EvtDevicePrepareHardware;
    callbacks.EvtDeviceReleaseHardware = EvtDeviceReleaseHardware;
    callbacks.EvtDeviceD0Entry = EvtDeviceD0Entry;
    callbacks.EvtDeviceD0Exit = EvtDeviceD0Exit;
    callbacks.EvtDeviceSurpriseRemoval = EvtDeviceSurpriseRemoval;
    WdfDeviceInitSetPnpPowerEventCallbacks(DeviceInit, &callbacks);

    // Clients belong to the file whose handle registered them; its cleanup ends them.
    WDF_FILEOBJECT_CONFIG fileConfig;
    // No create or close callbacks; only the cleanup, which runs once every handle to the file has
    // closed.
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, nullptr, nullptr, EvtFileCleanup);
    WdfDeviceInitSetFileObjectConfig(DeviceInit, &fileConfig, WDF_NO_OBJECT_ATTRIBUTES);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DEVICE_CONTEXT);
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&DeviceInit, &attributes, &device);
    if (!NT_SUCCESS(status))
        return status;

    WDF_DEVICE_PNP_CAPABILITIES capabilities;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
    capabilities.UniqueID = WdfTrue;
    // Lets the device be unplugged without the system warning about an unsafe removal.
    capabilities.SurpriseRemovalOK = WdfTrue;
    WdfDeviceSetPnpCapabilities(device, &capabilities);

    status = WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_UAC2_DEVICE, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    return CreateDefaultQueue(device);
}
