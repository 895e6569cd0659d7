// The measured-rate thread: one system thread per device, woken by the streaming engine about every
// 8 ms of URBs, ended by the hardware release.
#include "Driver.h"
#include "EventLog.h"

#include <halvex/VendorRequestCodes.h>

namespace
{

using Halvex::MeasuredRateRequest;

// URB periods between polls by FramesPerUrb, so that a poll follows about every 8 ms of URBs; from 5
// frames per URB on, every pump polls.
ULONG PollReload(USHORT FramesPerUrb)
{
    switch (FramesPerUrb)
    {
    case 1:
        return 7;
    case 2:
        return 3;
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        return 0;
    }
}

} // namespace

NTSTATUS StartRatePollThread(PDEVICE_CONTEXT Context)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&Context->PollSetup, BmRequestDeviceToHost, BmRequestToInterface,
                                             MeasuredRateRequest, 0, 0);
    Context->PollRunning = TRUE;
    KeInitializeEvent(&Context->PollEvent, SynchronizationEvent, FALSE);

    HANDLE thread;
    NTSTATUS status =
        PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, RatePollThread, Context);
    if (!NT_SUCCESS(status))
    {
        // The release that follows a failed preparation must find no thread to wait for.
        Context->PollRunning = FALSE;
        return status;
    }
    PVOID threadObject = nullptr;
    status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &threadObject,
                                       nullptr);
    if (!NT_SUCCESS(status))
    {
        // Without a reference the release cannot wait for the thread, and the context it uses goes
        // with the device: it is told to end and awaited through its handle here.
        Context->PollRunning = FALSE;
        KeSetEvent(&Context->PollEvent, IO_NO_INCREMENT, FALSE);
        ZwWaitForSingleObject(thread, FALSE, nullptr);
        ZwClose(thread);
        return status;
    }
    ZwClose(thread);
    Context->PollThread = static_cast<PKTHREAD>(threadObject);
    return STATUS_SUCCESS;
}

VOID StopRatePollThread(PDEVICE_CONTEXT Context)
{
    if (Context->PollThread == nullptr)
        return;
    Context->PollRunning = FALSE;
    KeSetEvent(&Context->PollEvent, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(Context->PollThread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(Context->PollThread);
    Context->PollThread = nullptr;
}

VOID RatePollThread(PVOID StartContext)
{
    auto* context = static_cast<PDEVICE_CONTEXT>(StartContext);
    KeWaitForSingleObject(&context->PollEvent, Executive, KernelMode, FALSE, nullptr);
    while (context->PollRunning)
    {
        PollDeviceRate(context);
        KeWaitForSingleObject(&context->PollEvent, Executive, KernelMode, FALSE, nullptr);
    }
    PsTerminateSystemThread(STATUS_SUCCESS);
}

VOID PollDeviceRate(PDEVICE_CONTEXT Context)
{
    if (!Context->PollRunning)
        return;
    WDF_USB_CONTROL_SETUP_PACKET setup = Context->PollSetup;
    MeasuredRateReply reply = {};
    ULONG transferred = 0;
    const NTSTATUS status =
        SendControlTransfer(Context, WDF_NO_HANDLE, &setup, &reply, sizeof(reply), &transferred);
    // Only a whole reply counts: a short one would leave a rate without its generation or half a rate.
    if (!NT_SUCCESS(status) || transferred != sizeof(reply))
    {
        LogEvent(EventRatePollFailed, static_cast<ULONG>(status), transferred);
        return;
    }
    WriteULongNoFence(&Context->RateReply.MeasuredRate, reply.MeasuredRate);
    WriteULongNoFence(&Context->RateReply.Generation, reply.Generation);

    const ULONG high = ReadULongNoFence(&Context->WindowHigh);
    const ULONG low = ReadULongNoFence(&Context->WindowLow);
    if (reply.MeasuredRate > high)
        LogEvent(EventRateAboveWindow, reply.MeasuredRate, high);
    else if (reply.MeasuredRate < low)
        LogEvent(EventRateBelowWindow, reply.MeasuredRate, low);
    else
    {
        WriteULongNoFence(&Context->SamplesPerMicroframe, reply.MeasuredRate);
        LogEvent(EventRateAccepted, reply.MeasuredRate, reply.Generation);
    }
}

VOID RatePollTick(PDEVICE_CONTEXT Context)
{
    if (Context->PollCountdown != 0)
    {
        --Context->PollCountdown;
        return;
    }
    Context->PollCountdown = PollReload(Context->FramesPerUrb);
    KeSetEvent(&Context->PollEvent, IO_NO_INCREMENT, FALSE);
}
