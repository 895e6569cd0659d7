// The running streams: URBs sent at explicit frames, their completions, and the pump that every
// completion of the driving direction queues as a DPC. Completions and pumps run at dispatch level.
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

// Refusals of one side's URBs, one after another, after which the side stops.
constexpr ULONG RefusedUrbLimit = 16;

// Gives a request that could not be sent back to its pool, marked as unsent, so that a failed send
// neither leaks it nor, once the pool runs dry, silences the streams; the pump sends it again
// (ResendUnsentUrb).
VOID ReturnUnsentRequest(PDEVICE_CONTEXT Context, WDFCOLLECTION Pool, WDFREQUEST Request)
{
    GetIsocContext(Request)->Unsent = TRUE;
    BOOLEAN returned;
    {
        SpinLockGuard guard(Context->PoolLock);
        returned = ReturnToPool(Pool, Request);
    }
    if (!returned)
        WdfObjectDelete(Request);
}

// The next URB period (the caller holds PoolLock): NextUrbFrame moves on by FramesPerUrb and the
// period's URBs go 2 x FramesPerUrb frames after it. A pump that runs when that frame has come already
// resynchronises to the bus frame: no URB goes to a frame already past. A bus frame that cannot be
// read leaves the schedule as it is.
ULONG NextUrbPeriodLocked(PDEVICE_CONTEXT Context)
{
    const ULONG framesPerUrb = Context->FramesPerUrb;
    Context->NextUrbFrame += framesPerUrb;
    ULONG target = Context->NextUrbFrame + 2 * framesPerUrb;
    ULONG busFrame;
    if (NT_SUCCESS(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(Context->UsbDevice, &busFrame)) &&
        FrameReached(target, busFrame))
    {
        LogEvent(EventStreamResynchronised, target, busFrame);
        Context->NextUrbFrame = busFrame - framesPerUrb;
        target = busFrame + framesPerUrb;
    }
    return target;
}

// A URB of the driving direction whose send failed left a gap in the circulation, and with it one
// pump fewer: it goes out at the next free period (with that period's playback URB when capture
// drives), so that UrbsInQueue URBs stay in flight. One per pump, so that a send that keeps failing
// costs each pump one more try and nothing else.
VOID ResendUnsentUrb(PDEVICE_CONTEXT Context, BOOLEAN Recording)
{
    const BOOLEAN captureDrives = Context->Driving == DrivingSide::Capture;
    StreamInterface& driving = captureDrives ? Context->Capture : Context->Playback;
    WDFREQUEST unsent;
    WDFREQUEST playback = nullptr;
    ULONG target;
    {
        SpinLockGuard guard(Context->PoolLock);
        if (!Context->Streaming || Context->Driving == DrivingSide::None)
            return;
        unsent = TakeUnsentRequest(driving.RequestPool);
        if (unsent == nullptr)
            return;
        target = NextUrbPeriodLocked(Context);
        if (captureDrives)
            playback = TakePlaybackRequest(Context);
    }
    if (!captureDrives)
        playback = unsent;
    if (playback != nullptr)
    {
        FillPlaybackUrb(Context, playback, target, Recording);
        SubmitPlaybackUrb(Context, playback, target);
    }
    if (captureDrives)
        SubmitCaptureUrb(Context, unsent, target);
}

NTSTATUS SendIsocRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, WDFUSBPIPE Pipe,
                         PFN_WDF_REQUEST_COMPLETION_ROUTINE Completion)
{
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    if (!NT_SUCCESS(WdfRequestReuse(Request, &reuse)))
        return STATUS_PIPE_DISCONNECTED;
    NTSTATUS status =
        WdfUsbTargetPipeFormatRequestForUrb(Pipe, Request, GetIsocContext(Request)->UrbMemory, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    WdfRequestSetCompletionRoutine(Request, Completion, Context);
    GetIsocContext(Request)->Unsent = FALSE;
    InterlockedIncrement(&Context->UrbsInFlight);
    if (WdfRequestSend(Request, WdfUsbTargetPipeGetIoTarget(Pipe), WDF_NO_SEND_OPTIONS))
        return STATUS_SUCCESS;
    status = WdfRequestGetStatus(Request);
    EndStreamActivity(Context, &Context->UrbsInFlight);
    return status;
}

// Whether the USB stack refused the URB as it was sent, without scheduling any of its packets.
BOOLEAN IsRefusal(NTSTATUS Status, USBD_STATUS UsbdStatus)
{
    if (NT_SUCCESS(Status) && USBD_SUCCESS(UsbdStatus))
        return FALSE;
    return UsbdStatus == USBD_STATUS_INVALID_PARAMETER || UsbdStatus == USBD_STATUS_INVALID_PIPE_HANDLE ||
           UsbdStatus == USBD_STATUS_INVALID_URB_FUNCTION;
}

// Counts a side's refused URBs under PoolLock; TRUE when the side has stopped. A URB the stack refuses
// completes at once, and sending it again at once would keep a processor busy for nothing: after
// RefusedUrbLimit refusals one after another the side's URBs leave the circulation, until the next
// start. Stopped is set when this completion stopped it.
BOOLEAN SideStoppedByRefusalsLocked(PDEVICE_CONTEXT Context, ULONG SideNumber, BOOLEAN Refused,
                                    BOOLEAN* Stopped)
{
    ULONG& refused = Context->RefusedUrbs[SideNumber];
    *Stopped = FALSE;
    if (refused >= RefusedUrbLimit)
        return TRUE;
    if (!Refused)
    {
        refused = 0;
        return FALSE;
    }
    *Stopped = ++refused == RefusedUrbLimit;
    return *Stopped;
}

// The request has completed; it goes back into circulation or, when the streams stop or its status
// says so, leaves it for good. A completion of the driving direction queues a pump.
VOID CompleteIsocRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status, StreamInterface& Side,
                         BOOLEAN Capture)
{
    const USBD_STATUS usbdStatus = GetIsocContext(Request)->Urb->UrbHeader.Status;
    const BOOLEAN failed = !NT_SUCCESS(Status) || !USBD_SUCCESS(usbdStatus);
    const BOOLEAN stops = failed && (Capture ? IsCaptureStopStatus(Status, usbdStatus)
                                             : IsPlaybackStopStatus(Status, usbdStatus));
    const BOOLEAN drives = Context->Driving == (Capture ? DrivingSide::Capture : DrivingSide::Playback);
    const ULONG sideNumber = Capture ? 0 : 1;
    BOOLEAN kept = FALSE;
    BOOLEAN streaming;
    BOOLEAN refusedOut = FALSE;
    BOOLEAN stoppedNow = FALSE;
    WDFDPC dpc = nullptr;
    {
        SpinLockGuard guard(Context->PoolLock);
        streaming = Context->Streaming;
        if (streaming)
            refusedOut =
                SideStoppedByRefusalsLocked(Context, sideNumber, IsRefusal(Status, usbdStatus), &stoppedNow);
        if (streaming && !stops && !refusedOut)
            kept = ReturnToPool(Side.RequestPool, Request);
        if (kept && drives)
        {
            dpc = TakeStreamDpc(Context);
            if (dpc != nullptr)
                InterlockedIncrement(&Context->PumpsQueued);
        }
    }
    if (stoppedNow)
        LogEvent(EventStreamSideRefused, sideNumber, static_cast<ULONG>(Status),
                 static_cast<ULONG>(usbdStatus), RefusedUrbLimit);
    if (!kept)
    {
        if (streaming)
            LogEvent(Capture ? EventCaptureUrbDropped : EventPlaybackUrbDropped, static_cast<ULONG>(Status),
                     static_cast<ULONG>(usbdStatus));
        WdfObjectDelete(Request);
    }
    if (dpc != nullptr && !WdfDpcEnqueue(dpc))
    {
        {
            SpinLockGuard guard(Context->PoolLock);
            ReturnToPool(Context->DpcPool, dpc);
        }
        EndStreamActivity(Context, &Context->PumpsQueued);
    }
    EndStreamActivity(Context, &Context->UrbsInFlight);
}

// The stop test shared by both directions; TdErrorStops tells the one status on which they differ.
BOOLEAN IsStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus, BOOLEAN TdErrorStops)
{
    if (Status == STATUS_CANCELLED || UsbdStatus == USBD_STATUS_DEVICE_GONE)
        return TRUE;
    if (UsbdStatus == USBD_STATUS_ISO_TD_ERROR)
        return TdErrorStops;
    switch (UsbdStatus)
    {
    case USBD_STATUS_ISO_NOT_ACCESSED_BY_HW:
    case USBD_STATUS_BAD_START_FRAME:
    case USBD_STATUS_ISOCH_REQUEST_FAILED:
    case USBD_STATUS_ISO_NA_LATE_USBPORT:
    case USBD_STATUS_ISO_NOT_ACCESSED_LATE:
        return FALSE;
    default:
        return Status == STATUS_DEVICE_DOES_NOT_EXIST;
    }
}

} // namespace

NTSTATUS SubmitCaptureUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame)
{
    WDFUSBPIPE pipe = Context->Capture.Pipe;
    NTSTATUS status = STATUS_PIPE_DISCONNECTED;
    if (pipe != nullptr)
    {
        PISOC_CONTEXT isoc = GetIsocContext(Request);
        RtlZeroMemory(isoc->Urb, isoc->UrbSize);
        _URB_ISOCH_TRANSFER& urb = isoc->Urb->UrbIsochronousTransfer;
        urb.Hdr.Length = isoc->UrbSize;
        urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        urb.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe);
        // The start frame is explicit: the flag for starting as soon as possible is never set.
        urb.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
        urb.TransferBufferLength = isoc->BufferSize;
        urb.TransferBuffer = isoc->Buffer;
        urb.StartFrame = Frame;
        urb.NumberOfPackets = isoc->PacketCount;
        for (ULONG packet = 0; packet < isoc->PacketCount; ++packet)
            urb.IsoPacket[packet].Offset = packet * isoc->MaxPacket;
        status = SendIsocRequest(Context, Request, pipe, EvtCaptureUrbCompletion);
    }
    if (!NT_SUCCESS(status))
    {
        LogEvent(EventCaptureSendFailed, static_cast<ULONG>(status), Frame);
        ReturnUnsentRequest(Context, Context->Capture.RequestPool, Request);
    }
    return status;
}

VOID FillPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame, BOOLEAN Recording)
{
    WDFUSBPIPE pipe = Context->Playback.Pipe;
    if (pipe == nullptr)
        return;
    PISOC_CONTEXT isoc = GetIsocContext(Request);
    FillPlaybackPackets(Context, isoc, Frame, Recording);
    isoc->Urb->UrbIsochronousTransfer.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe);
}

NTSTATUS SubmitPlaybackUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request, ULONG Frame)
{
    WDFUSBPIPE pipe = Context->Playback.Pipe;
    const NTSTATUS status = pipe != nullptr
                                ? SendIsocRequest(Context, Request, pipe, EvtPlaybackUrbCompletion)
                                : STATUS_PIPE_DISCONNECTED;
    if (!NT_SUCCESS(status))
    {
        LogEvent(EventPlaybackSendFailed, static_cast<ULONG>(status), Frame);
        ReturnUnsentRequest(Context, Context->Playback.RequestPool, Request);
    }
    return status;
}

VOID PumpStream(PDEVICE_CONTEXT Context)
{
    SpinLockGuard pump(Context->PumpLock);
    const BOOLEAN recording = EventLogRecording();
    ULONG target;
    WDFREQUEST playback;
    {
        SpinLockGuard guard(Context->PoolLock);
        // A stop in progress: nothing more is sent.
        if (!Context->Streaming)
            return;
        target = NextUrbPeriodLocked(Context);
        playback = TakePlaybackRequest(Context);
    }
    if (playback == nullptr)
        return;
    FillPlaybackUrb(Context, playback, target, recording);
    SubmitPlaybackUrb(Context, playback, target);

    if (Context->Driving == DrivingSide::Capture)
    {
        WDFREQUEST capture;
        {
            SpinLockGuard guard(Context->PoolLock);
            capture = TakeCaptureRequest(Context);
        }
        if (capture == nullptr)
            return;
        DistributeCaptureUrb(Context, capture, recording);
        SubmitCaptureUrb(Context, capture, target);
    }
    ResendUnsentUrb(Context, recording);
    RatePollTick(Context);
}

VOID EvtStreamDpc(WDFDPC Dpc)
{
    PDEVICE_CONTEXT context = GetDeviceContext(WdfDpcGetParentObject(Dpc));
    PumpStream(context);
    {
        SpinLockGuard guard(context->PoolLock);
        ReturnToPool(context->DpcPool, Dpc);
    }
    EndStreamActivity(context, &context->PumpsQueued);
}

VOID EvtCaptureUrbCompletion(WDFREQUEST Request, WDFIOTARGET Target, PWDF_REQUEST_COMPLETION_PARAMS Params,
                             WDFCONTEXT Context)
{
    UNREFERENCED_PARAMETER(Target);
    auto* context = static_cast<PDEVICE_CONTEXT>(Context);
    CompleteIsocRequest(context, Request, Params->IoStatus.Status, context->Capture, TRUE);
}

VOID EvtPlaybackUrbCompletion(WDFREQUEST Request, WDFIOTARGET Target, PWDF_REQUEST_COMPLETION_PARAMS Params,
                              WDFCONTEXT Context)
{
    UNREFERENCED_PARAMETER(Target);
    auto* context = static_cast<PDEVICE_CONTEXT>(Context);
    CompleteIsocRequest(context, Request, Params->IoStatus.Status, context->Playback, FALSE);
}

BOOLEAN IsCaptureStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus)
{
    return IsStopStatus(Status, UsbdStatus, FALSE);
}

BOOLEAN IsPlaybackStopStatus(NTSTATUS Status, USBD_STATUS UsbdStatus)
{
    return IsStopStatus(Status, UsbdStatus, TRUE);
}
