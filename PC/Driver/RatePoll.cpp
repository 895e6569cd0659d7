// The measured-rate thread: one system thread per device, woken by the streaming engine about every
// 8 ms of URBs, ended by the hardware release.
#include "Driver.h"

namespace
{

constexpr UCHAR MeasuredRateRequest = 6;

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
    ZwClose(thread);
    if (!NT_SUCCESS(status))
    {
        // Without a reference the thread cannot be awaited; it is told to end at once instead.
        Context->PollRunning = FALSE;
        KeSetEvent(&Context->PollEvent, IO_NO_INCREMENT, FALSE);
        return status;
    }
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

// One measured-rate poll. Its request and window test come with the stream pump, the only waker of this
// thread for a poll; until streams pump URBs the thread is woken only by the release, which ends it.
VOID PollDeviceRate(PDEVICE_CONTEXT Context)
{
    UNREFERENCED_PARAMETER(Context);
}
