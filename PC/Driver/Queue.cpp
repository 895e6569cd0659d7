// The default queue: every control code arrives here. All codes but the buffer-half wait are serialised
// per device by IoctlLock, so that the wait for a half never queues behind a control transfer.
#include <halvex/ControlCodes.h>

#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

VOID DispatchLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength, ULONG IoControlCode)
{
    switch (IoControlCode)
    {
    case IOCTL_GET_PRODUCT_STRING:
        QueryStringDescriptor(Request, Context, OutputLength, Context->DeviceDescriptor.iProduct);
        break;
    case IOCTL_GET_PRODUCT_ID:
        HandleGetProductId(Context, Request);
        break;
    case IOCTL_GET_SERIAL_STRING:
        QueryStringDescriptor(Request, Context, OutputLength, Context->DeviceDescriptor.iSerialNumber);
        break;
    case IOCTL_GET_SAMPLE_RATE_RANGES:
        HandleGetSampleRateRanges(Context, Request);
        break;
    case IOCTL_GET_SAMPLE_RATE:
        HandleGetSampleRate(Context, Request);
        break;
    case IOCTL_SET_SAMPLE_RATE:
        HandleSetSampleRate(Context, Request);
        break;
    case IOCTL_SET_SAMPLES_PER_BUFFER:
        HandleSetSamplesPerBuffer(Context, Request);
        break;
    case IOCTL_GET_CHANNEL_MASKS:
        HandleGetChannelMasks(Context, Request);
        break;
    case IOCTL_REGISTER_CLIENT:
        HandleRegisterClient(Context, Request);
        break;
    case IOCTL_UNREGISTER_CLIENT:
        HandleUnregisterClient(Context, Request);
        break;
    case IOCTL_ATTACH_BUFFER:
        HandleAttachBuffer(Context, Request, OutputLength);
        break;
    case IOCTL_READ_STATE_BLOCK:
        HandleReadStateBlock(Context, Request);
        break;
    case IOCTL_VENDOR_WRITE:
        HandleVendorWrite(Context, Request);
        break;
    case IOCTL_VENDOR_READ:
        HandleVendorRead(Context, Request);
        break;
    case IOCTL_GET_CHANNEL_NAME:
        HandleGetChannelName(Context, Request, OutputLength);
        break;
    case IOCTL_GET_SAMPLES_PER_BUFFER:
        HandleGetSamplesPerBuffer(Context, Request);
        break;
    case IOCTL_GET_URB_SETTINGS:
        HandleGetUrbSettings(Context, Request);
        break;
    case IOCTL_SET_FRAMES_PER_URB:
        HandleSetFramesPerUrb(Context, Request);
        break;
    case IOCTL_START_EVENT_LOG:
        StartEventLog(Request, OutputLength);
        break;
    case IOCTL_STOP_EVENT_LOG:
        StopEventLog(Request);
        break;
    case IOCTL_GET_CLIENT_COUNT:
        HandleGetClientCount(Context, Request, OutputLength);
        break;
    default:
        WdfRequestComplete(Request, STATUS_NOT_IMPLEMENTED);
        break;
    }
}

} // namespace

NTSTATUS CreateDefaultQueue(WDFDEVICE Device)
{
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, WdfIoQueueDispatchParallel);
    config.EvtIoDeviceControl = EvtIoDeviceControl;
    config.EvtIoStop = EvtIoStop;
    WDFQUEUE queue;
    return WdfIoQueueCreate(Device, &config, WDF_NO_OBJECT_ATTRIBUTES, &queue);
}

VOID EvtIoDeviceControl(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength,
                        size_t InputBufferLength, ULONG IoControlCode)
{
    UNREFERENCED_PARAMETER(InputBufferLength);
    PDEVICE_CONTEXT context = GetDeviceContext(WdfIoQueueGetDevice(Queue));
    LogEvent(EventControlCode, IoControlCode);

    if (IoControlCode == IOCTL_WAIT_BUFFER_HALF)
    {
        const NTSTATUS status = ArmHalfRequest(context, Request);
        if (!NT_SUCCESS(status))
            WdfRequestComplete(Request, status);
        return;
    }
    WaitLockGuard guard(context->IoctlLock);
    DispatchLocked(context, Request, OutputBufferLength, IoControlCode);
}

VOID EvtIoStop(WDFQUEUE Queue, WDFREQUEST Request, ULONG ActionFlags)
{
    PDEVICE_CONTEXT context = GetDeviceContext(WdfIoQueueGetDevice(Queue));
    // Closing the client table ends every client request, this one too when it is one: completed, or
    // acknowledged when its cancel routine has claimed it; from here on no request can become a
    // client's until the device is back in D0. Any other request is the event log's, or one still in
    // its dispatch routine (which completes it, refusing a client request now that the table is
    // closed); only the log's is this callback's to acknowledge or complete.
    const BOOLEAN heldByClient = CloseClientTable(context, Request);
    StopStreaming(context);
    if (!heldByClient)
        StopQueueEventLogRequest(Request, ActionFlags);
}