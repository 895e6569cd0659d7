// The buffer-half waits: a client arms one request per half, the streaming DPC completes it when the
// half is done, and unregistration or cancellation ends it otherwise. Arming holds ClientLock
// exclusive, so that it never overlaps the DPC's work on the same slot or a second arm of the client.
#include <halvex/ControlCodes.h>

#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

// A request whose output cannot hold the whole record reports no record bytes at all.
ULONG_PTR WriteHalfReply(WDFREQUEST Request, const HalfBufferRecord* Record)
{
    PVOID output = nullptr;
    if (!NT_SUCCESS(WdfRequestRetrieveOutputBuffer(Request, sizeof(HalfBufferRecord), &output, nullptr)))
        return 0;
    if (Record != nullptr)
        RtlCopyMemory(output, Record, sizeof(HalfBufferRecord));
    else
        RtlZeroMemory(output, sizeof(HalfBufferRecord));
    return sizeof(HalfBufferRecord);
}

} // namespace

NTSTATUS ArmHalfRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    size_t inputLength = 0;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(Request, Halvex::HalfBufferRequestMinimumBytes, &input, &inputLength);
    if (!NT_SUCCESS(status))
        return status;
    HalfBufferRequest arm = {};
    RtlCopyMemory(&arm, input,
                  inputLength < sizeof(arm) ? Halvex::HalfBufferRequestMinimumBytes : sizeof(arm));
    if (arm.Half > 1)
        return STATUS_INVALID_PARAMETER;

    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    ClientSlot* slot = FindClientSlot(Context, arm.ClientId);
    if (slot == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Another process's client: refused before anything of its slot changes.
    if (slot->OwnerProcess != RequestorProcess(Request))
        return STATUS_INVALID_PARAMETER;
    slot->PendingAdjust = arm.PositionAdjust;
    if (slot->AttachRequest == nullptr || slot->HalfRequest[arm.Half] != nullptr)
        return STATUS_UNSUCCESSFUL;
    status = WdfRequestMarkCancelableEx(Request, EvtHalfRequestCancel);
    if (!NT_SUCCESS(status))
        return status;
    if (!slot->PlaybackStarted && slot->StartFrame == 0)
        StartClient(Context, slot, arm.Half);
    slot->HalfRequest[arm.Half] = Request;
    LogEvent(EventHalfArmed, arm.ClientId, arm.Half);
    return STATUS_SUCCESS;
}

VOID StartClient(PDEVICE_CONTEXT Context, ClientSlot* Slot, ULONG Half)
{
    Slot->CaptureStarted = FALSE;
    Slot->PlaybackStarted = FALSE;
    Slot->ExpectedHalf = Half;
    Slot->CaptureSide.Position = Half == 0 ? 0 : Slot->FramesPerHalf;
    // 0 means "not armed": a client armed while the frame counter reads 0 starts one frame later.
    const ULONG next = ReadULongNoFence(&Context->NextUrbFrame);
    Slot->StartFrame = next != 0 ? next : 1;
    RealignClient(Context, Slot);
}

VOID RealignClient(PDEVICE_CONTEXT Context, ClientSlot* Slot)
{
    Slot->GenerationSeen = ReadULongNoFence(&Context->RateReply.Generation);
    const ULONG size = 2 * Slot->FramesPerHalf;
    ULONG position = Slot->CaptureSide.Position;
    if (ClientHasCapture(Context, *Slot))
    {
        position += 2;
        if (position >= size)
            position -= size;
    }
    Slot->PlaybackSide.Position = position;
    RtlZeroMemory(Slot->CaptureSide.History, sizeof(Slot->CaptureSide.History));
    LogEvent(EventClientRealigned, Slot->ClientId, Slot->CaptureSide.Position, position);
}

VOID CompleteHalfRequest(ClientSlot* Slot, ULONG Half)
{
    WDFREQUEST request = Slot->HalfRequest[Half];
    if (Half != Slot->ExpectedHalf || request == nullptr)
        return;
    Slot->ExpectedHalf = 1 - Half;
    // When the cancel routine has claimed the request, it clears the entry and completes it.
    if (!NT_SUCCESS(WdfRequestUnmarkCancelable(request)))
        return;
    Slot->HalfRequest[Half] = nullptr;
    // Half 0 carries no record; its reply is zeroes, never what the buffer held before.
    WdfRequestSetInformation(request, WriteHalfReply(request, Half == 1 ? &Slot->Record : nullptr));
    WdfRequestCompleteWithPriorityBoost(request, STATUS_SUCCESS, HalfRequestPriorityBoost);
    LogEvent(EventHalfCompleted, Slot->ClientId, Half);
}

VOID EvtHalfRequestCancel(WDFREQUEST Request)
{
    PDEVICE_CONTEXT context = GetDeviceContext(WdfIoQueueGetDevice(WdfRequestGetIoQueue(Request)));
    ExclusiveSpinLockGuard guard(&context->ClientLock);
    BOOLEAN found = FALSE;
    for (ULONG index = 0; index < context->ClientCount && !found; ++index)
    {
        ClientSlot& slot = context->Clients[index];
        for (WDFREQUEST& half : slot.HalfRequest)
            if (!found && half == Request)
            {
                half = nullptr;
                found = TRUE;
            }
    }
    if (!found)
        found = ForgetDetachedLocked(context, Request);
    // The cancel routine owns the request wherever it was held, so it always completes it: a wait
    // that nothing completes would make CancelIo hang.
    WdfRequestComplete(Request, STATUS_CANCELLED);
    LogEvent(EventHalfCancelled, found);
}
