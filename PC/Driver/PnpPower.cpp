// Hardware preparation and release, the working power state and surprise removal.
#include "Driver.h"
#include "EventLog.h"

namespace
{

NTSTATUS CreateUsbTarget(WDFDEVICE Device, PDEVICE_CONTEXT Context)
{
    if (Context->UsbDevice != nullptr)
        return STATUS_SUCCESS;
    WDF_USB_DEVICE_CREATE_CONFIG config;
    WDF_USB_DEVICE_CREATE_CONFIG_INIT(&config, USBD_CLIENT_CONTRACT_VERSION_602);
    WDFUSBDEVICE usbDevice;
    NTSTATUS status =
        WdfUsbTargetDeviceCreateWithParameters(Device, &config, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice);
    if (!NT_SUCCESS(status))
        return status;

    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
    status = WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
    {
        // An unconfigured target is not kept, so that the next preparation starts over.
        WdfObjectDelete(usbDevice);
        return status;
    }
    Context->UsbDevice = usbDevice;
    return STATUS_SUCCESS;
}

NTSTATUS CreateDeviceLocks(WDFDEVICE Device, PDEVICE_CONTEXT Context)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = Device;
    NTSTATUS status = STATUS_SUCCESS;
    if (Context->PoolLock == nullptr)
    {
        Context->ClientLock = 0;
        status = WdfSpinLockCreate(&attributes, &Context->PoolLock);
    }
    if (NT_SUCCESS(status) && Context->StreamLock == nullptr)
        status = WdfWaitLockCreate(&attributes, &Context->StreamLock);
    if (NT_SUCCESS(status) && Context->IoctlLock == nullptr)
        status = WdfWaitLockCreate(&attributes, &Context->IoctlLock);
    if (NT_SUCCESS(status))
        status = InitializeStreamLocks(Device, Context);
    return status;
}

// What a release leaves behind that a new device object would not have: the rate with the values
// derived from it, and the buffer size in force with its minimum. Without them the preparation asks the
// interface and the Parameters key again, so that a rate changed while the device was stopped, or a new
// FramesPerUrb, is taken up as on a new device.
void ForgetDerivedValues(PDEVICE_CONTEXT Context)
{
    Context->SampleRate = 0;
    Context->SamplesPerMs = 0;
    Context->WindowHigh = 0;
    Context->WindowLow = 0;
    Context->SamplesPerMicroframe = 0;
    Context->SamplesPerBuffer = 0;
    Context->SamplesPerBufferMinimum = 0;
}

NTSTATUS PrepareInterface(PDEVICE_CONTEXT Context)
{
    ForgetDerivedValues(Context);
    WdfUsbTargetDeviceGetDeviceDescriptor(Context->UsbDevice, &Context->DeviceDescriptor);
    ReadDebugSettings();
    NTSTATUS status = ReadConfigDescriptor(Context);
    if (NT_SUCCESS(status))
        status = ParseConfigDescriptor(Context);
    if (NT_SUCCESS(status))
        status = ReadUrbSettings(Context);
    if (NT_SUCCESS(status))
        status = QueryClockSampleRate(Context);
    if (NT_SUCCESS(status))
        status = ReadSamplesPerBuffer(Context);
    if (NT_SUCCESS(status))
        status = StartRatePollThread(Context);
    return status;
}

} // namespace

// The USB target, its configuration and the locks are made once and outlive a release. Everything else
// (the descriptor copy with every reference into it, the tuning values, the rate and the measured-rate
// thread) every preparation makes anew, so that a device that is stopped and started again is prepared
// as a new one and never uses a freed copy.
NTSTATUS EvtDevicePrepareHardware(WDFDEVICE Device, WDFCMRESLIST ResourcesRaw,
                                  WDFCMRESLIST ResourcesTranslated)
{
    UNREFERENCED_PARAMETER(ResourcesRaw);
    UNREFERENCED_PARAMETER(ResourcesTranslated);
    PDEVICE_CONTEXT context = GetDeviceContext(Device);
    NTSTATUS status = CreateUsbTarget(Device, context);
    if (NT_SUCCESS(status))
        status = CreateDeviceLocks(Device, context);
    if (NT_SUCCESS(status))
        status = PrepareInterface(context);
    LogEvent(EventPrepareHardware, static_cast<ULONG>(status), context->DeviceDescriptor.idProduct);
    return status;
}

NTSTATUS EvtDeviceReleaseHardware(WDFDEVICE Device, WDFCMRESLIST ResourcesTranslated)
{
    UNREFERENCED_PARAMETER(ResourcesTranslated);
    PDEVICE_CONTEXT context = GetDeviceContext(Device);
    CloseClientTable(context, WDF_NO_HANDLE);
    // A preparation that failed before it made the locks started no stream.
    if (context->StreamLock != nullptr)
        StopStreaming(context);
    StopRatePollThread(context);
    FreeConfigDescriptor(context);
    LogEvent(EventReleaseHardware);
    return STATUS_SUCCESS;
}

NTSTATUS EvtDeviceD0Entry(WDFDEVICE Device, WDF_POWER_DEVICE_STATE PreviousState)
{
    PDEVICE_CONTEXT context = GetDeviceContext(Device);
    OpenClientTable(context);
    const NTSTATUS status = context->AcHeader != nullptr ? StartStreamingLocked(context) : STATUS_SUCCESS;
    LogEvent(EventD0Entry, static_cast<ULONG>(PreviousState), static_cast<ULONG>(status));
    return status;
}

NTSTATUS EvtDeviceD0Exit(WDFDEVICE Device, WDF_POWER_DEVICE_STATE TargetState)
{
    PDEVICE_CONTEXT context = GetDeviceContext(Device);
    CloseClientTable(context, WDF_NO_HANDLE);
    StopStreaming(context);
    LogEvent(EventD0Exit, static_cast<ULONG>(TargetState));
    return STATUS_SUCCESS;
}

VOID EvtDeviceSurpriseRemoval(WDFDEVICE Device)
{
    PDEVICE_CONTEXT context = GetDeviceContext(Device);
    StopStreaming(context);
    LogEvent(EventSurpriseRemoval);
}
