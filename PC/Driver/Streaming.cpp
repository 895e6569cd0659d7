// Start and stop of the two streams: each side runs on its streaming alternate setting and returns to
// the setting at which the descriptor walk entered its interface. A start builds fresh pools and primes
// the driving direction with URBs at explicit frames; a stop lets no pump and no URB outlive the pools.
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

DrivingSide ChooseDrivingSide(const DEVICE_CONTEXT* Context)
{
    const StreamInterface& capture = Context->Capture;
    if (capture.InputTerminal == nullptr)
        return DrivingSide::Playback;
    if (DescriptorByte(capture.InputTerminal, InputTerminalChannelsOffset) == 0)
        return DrivingSide::None;
    // Capture channels that no URB can bring in do not keep the playback side silent.
    return capture.RequestPool != nullptr ? DrivingSide::Capture : DrivingSide::Playback;
}

VOID SetStreaming(PDEVICE_CONTEXT Context, BOOLEAN Streaming)
{
    SpinLockGuard guard(Context->PoolLock);
    Context->Streaming = Streaming;
}

// A side whose streaming setting does not carry its terminal's channel count would have frames of one
// count sent into (or read from) a setting of another; such a side refuses the start.
BOOLEAN SideStreamsItsTerminalChannels(const StreamInterface& Side, ULONG SideNumber)
{
    if (Side.StreamingSetting == nullptr || SettingCarriesTerminalChannels(Side, Side.General))
        return TRUE;
    LogEvent(EventStreamSettingRefused, SideNumber, InputTerminalChannels(Side),
             SettingChannels(Side.General),
             static_cast<ULONG>(Side.StreamingSetting->bInterfaceNumber) << 8 |
                 Side.StreamingSetting->bAlternateSetting);
    return FALSE;
}

// Waits at passive level until no unit of the count is left; EndStreamActivity signals each zero.
VOID WaitForNoActivity(PDEVICE_CONTEXT Context, volatile LONG* Count)
{
    while (InterlockedCompareExchange(Count, 0, 0) != 0)
        KeWaitForSingleObject(&Context->StreamIdle, Executive, KernelMode, FALSE, nullptr);
}

NTSTATUS PrimeCapture(PDEVICE_CONTEXT Context)
{
    for (ULONG index = 0; index < Context->UrbsInQueue; ++index)
    {
        WDFREQUEST request;
        ULONG frame;
        {
            SpinLockGuard guard(Context->PoolLock);
            Context->NextUrbFrame += Context->FramesPerUrb;
            frame = Context->NextUrbFrame;
            request = TakeCaptureRequest(Context);
        }
        if (request == nullptr)
            continue;
        const NTSTATUS status = SubmitCaptureUrb(Context, request, frame);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PrimePlayback(PDEVICE_CONTEXT Context)
{
    for (ULONG index = 0; index < Context->UrbsInQueue; ++index)
    {
        WDFREQUEST request;
        ULONG frame;
        {
            SpinLockGuard guard(Context->PoolLock);
            request = TakePlaybackRequest(Context);
            frame = Context->NextUrbFrame;
        }
        if (request == nullptr)
            return STATUS_UNSUCCESSFUL;
        FillPlaybackUrb(Context, request, frame);
        const NTSTATUS status = SubmitPlaybackUrb(Context, request, frame);
        if (!NT_SUCCESS(status))
            return status;
        SpinLockGuard guard(Context->PoolLock);
        Context->NextUrbFrame += Context->FramesPerUrb;
    }
    return STATUS_SUCCESS;
}

// Takes a side back to its Setting0, which cancels the URBs in flight on its pipe. A setting that
// cannot be selected leaves the pipe and its URBs: they are cancelled here, so that the stop never
// waits for URBs that complete only as the bus moves on.
NTSTATUS ReturnToSetting0(StreamInterface* Side)
{
    const WDFUSBPIPE pipe = Side->Pipe;
    const NTSTATUS status = SelectStreamingSetting(Side, Side->Setting0);
    if (!NT_SUCCESS(status) && pipe != nullptr)
        WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    return status;
}

// Ends the streams (the caller holds StreamLock): no new pump is queued once Streaming is false; the
// pumps already queued end before the alternate settings change, the change (or the stop of a pipe
// whose setting could not change) cancels the URBs in flight, and the pools are deleted only when
// every completion has run. Returns the playback side's selection status.
NTSTATUS EndStreams(PDEVICE_CONTEXT Context)
{
    SetStreaming(Context, FALSE);
    WaitForNoActivity(Context, &Context->PumpsQueued);
    ReturnToSetting0(&Context->Capture);
    const NTSTATUS status = ReturnToSetting0(&Context->Playback);
    WaitForNoActivity(Context, &Context->UrbsInFlight);
    FreeStreamPools(Context);
    Context->Driving = DrivingSide::None;
    return status;
}

} // namespace

NTSTATUS InitializeStreamLocks(WDFDEVICE Device, PDEVICE_CONTEXT Context)
{
    if (Context->PumpLock != nullptr)
        return STATUS_SUCCESS;
    KeInitializeEvent(&Context->StreamIdle, SynchronizationEvent, FALSE);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = Device;
    return WdfSpinLockCreate(&attributes, &Context->PumpLock);
}

NTSTATUS SelectStreamingSetting(StreamInterface* Side, PUSB_INTERFACE_DESCRIPTOR Setting)
{
    if (Setting == nullptr)
        return STATUS_SUCCESS;
    if (Side->Interface == nullptr)
    {
        // The descriptor names an interface that the configured USB target does not have.
        Side->Pipe = nullptr;
        return STATUS_INVALID_DEVICE_STATE;
    }
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_DESCRIPTOR(&params, Setting);
    const NTSTATUS status = WdfUsbInterfaceSelectSetting(Side->Interface, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
    {
        Side->Pipe = nullptr;
        return status;
    }
    Side->Pipe = WdfUsbInterfaceGetConfiguredPipe(Side->Interface, Side->PipeIndex, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS StartStreaming(PDEVICE_CONTEXT Context)
{
    if (Context->Playback.StreamingSetting == nullptr)
        return STATUS_UNSUCCESSFUL;
    if (Context->Streaming)
        return STATUS_SUCCESS;
    // An interface runs one alternate setting at a time: descriptors that put both sides on one
    // interface cannot stream both, and selecting the second setting would take the first side's pipe.
    if (Context->Capture.StreamingSetting != nullptr &&
        Context->Capture.Interface == Context->Playback.Interface)
        return STATUS_NOT_SUPPORTED;
    if (!SideStreamsItsTerminalChannels(Context->Capture, 0) ||
        !SideStreamsItsTerminalChannels(Context->Playback, 1))
        return STATUS_NOT_SUPPORTED;
    NTSTATUS status = STATUS_SUCCESS;
    if (Context->Capture.StreamingSetting != nullptr)
        status = SelectStreamingSetting(&Context->Capture, Context->Capture.StreamingSetting);
    if (NT_SUCCESS(status))
        status = SelectStreamingSetting(&Context->Playback, Context->Playback.StreamingSetting);
    if (NT_SUCCESS(status))
        status = CreatePlaybackPool(Context);
    if (NT_SUCCESS(status) && Context->Capture.StreamingSetting != nullptr)
        status = CreateCapturePool(Context);
    if (NT_SUCCESS(status))
        status = CreateDpcPool(Context);
    ULONG busFrame = 0;
    if (NT_SUCCESS(status))
        status = WdfUsbTargetDeviceRetrieveCurrentFrameNumber(Context->UsbDevice, &busFrame);
    if (!NT_SUCCESS(status))
        return status;

    Context->Driving = ChooseDrivingSide(Context);
    Context->NextUrbFrame = busFrame + static_cast<ULONG>(Context->FramesPerUrb) * Context->UrbsInQueue;
    Context->RefusedUrbs[0] = 0;
    Context->RefusedUrbs[1] = 0;
    // The capture stream's clock is learnt anew from the packets of this start.
    const StreamInterface& capture = Context->Capture;
    Context->CaptureClock = {};
    Context->CaptureClock.BytesPerFrame =
        capture.Format != nullptr
            ? InputTerminalChannels(capture) * DescriptorByte(capture.Format, FormatSubslotSizeOffset)
            : 0;
    // URBs primed from here on may complete at once; their completions must find the streams running.
    SetStreaming(Context, TRUE);
    // No pump may run before the schedule is primed: they share NextUrbFrame and the mix.
    SpinLockGuard pump(Context->PumpLock);
    if (Context->Driving == DrivingSide::Capture)
        status = PrimeCapture(Context);
    else if (Context->Driving == DrivingSide::Playback)
        status = PrimePlayback(Context);
    LogEvent(EventStreamStarted, busFrame, static_cast<ULONG>(Context->Driving), static_cast<ULONG>(status));
    return status;
}

NTSTATUS StartStreamingLocked(PDEVICE_CONTEXT Context)
{
    WaitLockGuard guard(Context->StreamLock);
    const NTSTATUS status = StartStreaming(Context);
    if (!NT_SUCCESS(status))
        EndStreams(Context);
    return status;
}

NTSTATUS StopStreaming(PDEVICE_CONTEXT Context)
{
    WaitLockGuard guard(Context->StreamLock);
    const NTSTATUS status = EndStreams(Context);
    LogEvent(EventStreamStopped, static_cast<ULONG>(status));
    return status;
}

VOID EndStreamActivity(PDEVICE_CONTEXT Context, volatile LONG* Count)
{
    if (InterlockedDecrement(Count) == 0)
        KeSetEvent(&Context->StreamIdle, IO_NO_INCREMENT, FALSE);
}
