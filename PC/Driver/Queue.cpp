// The default queue: every control code arrives here. All codes but the buffer-half wait are serialised
// per device by IoctlLock, so that the wait for a half never queues behind a control transfer.
#include <halvex/ControlCodes.h>

#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

// The codes that complete at once: the handler's answer.
ControlReply AnswerLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength,
                          ULONG IoControlCode)
{
    switch (IoControlCode)
    {
    case IOCTL_GET_PRODUCT_STRING:
        return QueryStringDescriptor(Request, Context, OutputLength, Context->DeviceDescriptor.iProduct);
    case IOCTL_GET_PRODUCT_ID:
        return HandleGetProductId(Context, Request);
    case IOCTL_GET_SERIAL_STRING:
        return QueryStringDescriptor(Request, Context, OutputLength, Context->DeviceDescriptor.iSerialNumber);
    case IOCTL_GET_SAMPLE_RATE_RANGES:
        return HandleGetSampleRateRanges(Context, Request);
    case IOCTL_GET_SAMPLE_RATE:
        return HandleGetSampleRate(Context, Request);
    case IOCTL_SET_SAMPLE_RATE:
        return HandleSetSampleRate(Context, Request);
    case IOCTL_SET_SAMPLES_PER_BUFFER:
        return HandleSetSamplesPerBuffer(Context, Request);
    case IOCTL_GET_CHANNEL_MASKS:
        return HandleGetChannelMasks(Context, Request);
    case IOCTL_REGISTER_CLIENT:
        return HandleRegisterClient(Context, Request);
    case IOCTL_UNREGISTER_CLIENT:
        return HandleUnregisterClient(Context, Request);
    case IOCTL_READ_STATE_BLOCK:
        return HandleReadStateBlock(Context, Request);
    case IOCTL_VENDOR_WRITE:
        return HandleVendorWrite(Context, Request);
    case IOCTL_VENDOR_READ:
        return HandleVendorRead(Context, Request);
    case IOCTL_GET_CHANNEL_NAME:
        return HandleGetChannelName(Context, Request, OutputLength);
    case IOCTL_GET_SAMPLES_PER_BUFFER:
        return HandleGetSamplesPerBuffer(Context, Request);
    case IOCTL_GET_URB_SETTINGS:
        return HandleGetUrbSettings(Context, Request);
    case IOCTL_SET_FRAMES_PER_URB:
        return HandleSetFramesPerUrb(Context, Request);
    case IOCTL_STOP_EVENT_LOG:
        return StopEventLog();
    case IOCTL_GET_CLIENT_COUNT:
        return HandleGetClientCount(Context, Request, OutputLength);
    default:
        return StatusReply(STATUS_NOT_IMPLEMENTED);
    }
}

VOID DispatchLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength, ULONG IoControlCode)
{
    // The two codes whose requests stay pending while they succeed complete them themselves.
    switch (IoControlCode)
    {
    case IOCTL_ATTACH_BUFFER:
        HandleAttachBuffer(Context, Request, OutputLength);
        return;
    case IOCTL_START_EVENT_LOG:
        StartEventLog(Request, OutputLength);
        return;
    default:
        break;
    }
    const ControlReply reply = AnswerLocked(Context, Request, OutputLength, IoControlCode);
    WdfRequestCompleteWithInformation(Request, reply.Status, reply.Information);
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