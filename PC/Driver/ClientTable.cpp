// The 16-slot client table: registration, attachment of a client's double buffer, unregistration and
// the attach request's cancel routine. Every change holds ClientLock exclusive; the table stays dense,
// slots 0 to ClientCount - 1 in registration order.
#include "Driver.h"
#include "EventLog.h"
#include "Locks.h"

namespace
{

constexpr size_t SampleBytes = sizeof(LONG);
// A half wait that unregistration ends reports the first 5 bytes of its request (ClientId and Half).
constexpr ULONG_PTR EndedHalfInformation = sizeof(ULONG) + sizeof(UCHAR);

ULONG CountChannels(ULONG Mask)
{
    ULONG count = 0;
    for (; Mask != 0; Mask &= Mask - 1)
        ++count;
    return count;
}

ULONG TerminalChannels(const StreamInterface& Side)
{
    return Side.InputTerminal != nullptr ? DescriptorByte(Side.InputTerminal, InputTerminalChannelsOffset)
                                         : 0;
}

ULONG SubslotSize(const StreamInterface& Side)
{
    return Side.Format != nullptr ? DescriptorByte(Side.Format, FormatSubslotSizeOffset) : 0;
}

VOID ForgetAttachment(ClientSlot& Slot)
{
    Slot.AttachRequest = nullptr;
    Slot.HalfRequest[0] = nullptr;
    Slot.HalfRequest[1] = nullptr;
    Slot.ExpectedHalf = 0;
    Slot.FramesPerHalf = 0;
    Slot.Flags = 0;
    RtlZeroMemory(&Slot.Record, sizeof(Slot.Record));
}

// Every part of the attach that can fail, under ClientLock exclusive; the request is made cancelable
// and held only when all of them passed.
NTSTATUS AttachLocked(PDEVICE_CONTEXT Context, const AttachBufferRequest& Attach, WDFREQUEST Request,
                      size_t Length, NTSTATUS RetrievalStatus, PVOID Buffer)
{
    // Another process's client is refused as an unknown one is.
    ClientSlot* slot = FindClientSlot(Context, Attach.ClientId);
    if (slot == nullptr || slot->OwnerProcess != RequestorProcess(Request))
        return STATUS_INVALID_PARAMETER;
    if (slot->AttachRequest != nullptr)
        return STATUS_UNSUCCESSFUL;

    ClientSide& capture = slot->CaptureSide;
    ClientSide& playback = slot->PlaybackSide;
    capture.SubslotSize = SubslotSize(Context->Capture);
    capture.BytesPerFrame = capture.DeviceChannels * capture.SubslotSize;
    playback.SubslotSize = SubslotSize(Context->Playback);
    playback.BytesPerFrame = playback.DeviceChannels * playback.SubslotSize;

    const ULONG captureChannels = CountChannels(capture.Mask);
    const ULONG playbackChannels = CountChannels(playback.Mask);
    const size_t channels = captureChannels + playbackChannels;
    NTSTATUS status = STATUS_SUCCESS;
    // A buffer that selects no channel has no frames to count halves by.
    if (channels == 0)
        status = STATUS_INVALID_PARAMETER;
    else if (Length % (channels * SampleBytes) != 0)
        status = STATUS_UNSUCCESSFUL;
    const size_t framesPerHalf = channels != 0 ? Length / (channels * 2 * SampleBytes) : 0;
    if (NT_SUCCESS(status) && (framesPerHalf == 0 || framesPerHalf < Context->SamplesPerBufferMinimum))
        status = STATUS_INVALID_PARAMETER;
    if (NT_SUCCESS(status))
        status = RetrievalStatus;
    if (NT_SUCCESS(status))
    {
        const ULONG m = static_cast<ULONG>(framesPerHalf);
        slot->FramesPerHalf = m;
        slot->Flags = Attach.Flags;
        capture.Block = static_cast<LONG*>(Buffer);
        playback.Block = static_cast<LONG*>(Buffer) + static_cast<size_t>(captureChannels) * 2 * m;
        if ((Attach.Flags & CLIENT_FLAG_INTERLEAVED) != 0)
        {
            capture.FrameStep = captureChannels;
            playback.FrameStep = playbackChannels;
            capture.ChannelStep = 1;
            playback.ChannelStep = 1;
        }
        else
        {
            capture.FrameStep = 1;
            playback.FrameStep = 1;
            capture.ChannelStep = 2 * m;
            playback.ChannelStep = 2 * m;
        }
        status = WdfRequestMarkCancelableEx(Request, EvtAttachRequestCancel);
    }
    if (!NT_SUCCESS(status))
    {
        ForgetAttachment(*slot);
        return status;
    }
    slot->AttachRequest = Request;
    slot->HalfRequest[0] = nullptr;
    slot->HalfRequest[1] = nullptr;
    RtlZeroMemory(&slot->Record, sizeof(slot->Record));
    const ULONG64 samplesPerChannel = 2 * static_cast<ULONG64>(slot->FramesPerHalf);
    LogClientBufferLength(Length);
    LogClientBufferLayout(captureChannels * samplesPerChannel * SampleBytes,
                          playbackChannels * samplesPerChannel * SampleBytes);
    return STATUS_SUCCESS;
}

// Unregisters the client of the slot at Index (ClientLock held exclusive): its buffer is zeroed and
// its pending requests complete. Returns TRUE when Watched was one of them.
BOOLEAN UnregisterSlotLocked(PDEVICE_CONTEXT Context, ULONG Index, WDFREQUEST Watched)
{
    ClientSlot& slot = Context->Clients[Index];
    const ULONG clientId = slot.ClientId;
    BOOLEAN held = FALSE;
    if (slot.CaptureSide.Mask != 0 || slot.PlaybackSide.Mask != 0)
    {
        size_t bytesZeroed = 0;
        // The client's pages are touched only while its attach request holds them.
        if (slot.AttachRequest != nullptr)
        {
            const size_t samplesPerChannel = 2 * static_cast<size_t>(slot.FramesPerHalf);
            const size_t captureBytes =
                CountChannels(slot.CaptureSide.Mask) * samplesPerChannel * SampleBytes;
            const size_t playbackBytes =
                CountChannels(slot.PlaybackSide.Mask) * samplesPerChannel * SampleBytes;
            RtlZeroMemory(slot.CaptureSide.Block, captureBytes);
            RtlZeroMemory(slot.PlaybackSide.Block, playbackBytes);
            bytesZeroed = captureBytes + playbackBytes;
        }
        for (WDFREQUEST& half : slot.HalfRequest)
        {
            if (half == nullptr)
                continue;
            held = held || half == Watched;
            EndHeldRequest(Context, half, STATUS_SUCCESS, ReplyLengthWithin(half, EndedHalfInformation));
            half = nullptr;
        }
        if (slot.AttachRequest != nullptr)
        {
            held = held || slot.AttachRequest == Watched;
            EndHeldRequest(Context, slot.AttachRequest, STATUS_SUCCESS, bytesZeroed);
            slot.AttachRequest = nullptr;
        }
    }
    RemoveClientSlot(Context, clientId);
    LogEvent(EventClientUnregistered, clientId, Context->ClientCount);
    return held;
}

// Unregisters, from the last slot to the first, the clients that Select picks.
template <typename Selector>
BOOLEAN UnregisterClients(PDEVICE_CONTEXT Context, WDFREQUEST Watched, Selector Select)
{
    BOOLEAN held = FALSE;
    ULONG count;
    {
        ExclusiveSpinLockGuard guard(&Context->ClientLock);
        count = Context->ClientCount;
    }
    for (ULONG index = count; index-- > 0;)
    {
        ExclusiveSpinLockGuard guard(&Context->ClientLock);
        if (index < Context->ClientCount && Select(Context->Clients[index]))
            held = UnregisterSlotLocked(Context, index, Watched) || held;
    }
    return held;
}

} // namespace

ClientSlot* FindClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId)
{
    if (ClientId == 0 || !Context->ClientsOpen)
        return nullptr;
    for (ULONG index = 0; index < Context->ClientCount; ++index)
        if (Context->Clients[index].ClientId == ClientId)
            return &Context->Clients[index];
    return nullptr;
}

VOID RemoveClientSlot(PDEVICE_CONTEXT Context, ULONG ClientId)
{
    if (ClientId == 0)
        return;
    for (ULONG index = 0; index < Context->ClientCount; ++index)
    {
        if (Context->Clients[index].ClientId != ClientId)
            continue;
        for (ULONG later = index + 1; later < Context->ClientCount; ++later)
            Context->Clients[later - 1] = Context->Clients[later];
        RtlZeroMemory(&Context->Clients[Context->ClientCount - 1], sizeof(ClientSlot));
        --Context->ClientCount;
        return;
    }
}

ULONG CountClients(PDEVICE_CONTEXT Context)
{
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    return Context->ClientCount;
}

NTSTATUS RegisterClient(PDEVICE_CONTEXT Context, const RegisterClientRequest& Registration,
                        WDFREQUEST Request, ULONG* ClientId)
{
    *ClientId = 0;
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    if (!Context->ClientsOpen || Context->ClientCount >= MaximumClients)
        return STATUS_UNSUCCESSFUL;
    // The first id comes from the performance counter, never from a kernel address, and 0, which
    // names no client, is never issued.
    if (Context->NextClientId == 0)
        Context->NextClientId = KeQueryPerformanceCounter(nullptr).u.LowPart;
    if (++Context->NextClientId == 0)
        ++Context->NextClientId;

    ClientSlot& slot = Context->Clients[Context->ClientCount];
    RtlZeroMemory(&slot, sizeof(slot));
    slot.ClientId = Context->NextClientId;
    slot.CaptureSide.Mask = Registration.CaptureMask;
    slot.PlaybackSide.Mask = Registration.PlaybackMask;
    slot.CaptureSide.DeviceChannels = TerminalChannels(Context->Capture);
    slot.PlaybackSide.DeviceChannels = TerminalChannels(Context->Playback);
    slot.OwnerFile = WdfRequestGetFileObject(Request);
    slot.OwnerProcess = RequestorProcess(Request);
    ++Context->ClientCount;
    *ClientId = slot.ClientId;
    LogEvent(EventClientRegistered, slot.ClientId, Context->ClientCount);
    return STATUS_SUCCESS;
}

NTSTATUS AttachClientBuffer(PDEVICE_CONTEXT Context, const AttachBufferRequest& Attach, WDFREQUEST Request,
                            size_t Length)
{
    // The caller's pages are mapped before the lock is taken; a failure counts only once the checks
    // that come first have passed.
    PVOID buffer = nullptr;
    const NTSTATUS retrieval = WdfRequestRetrieveOutputBuffer(Request, Length, &buffer, nullptr);
    NTSTATUS status;
    {
        ExclusiveSpinLockGuard guard(&Context->ClientLock);
        status = AttachLocked(Context, Attach, Request, Length, retrieval, buffer);
    }
    LogEvent(EventClientAttached, Attach.ClientId, Attach.Flags, static_cast<ULONG>(status));
    return status;
}

NTSTATUS UnregisterClient(PDEVICE_CONTEXT Context, ULONG ClientId, WDFREQUEST Request)
{
    const ULONG process = RequestorProcess(Request);
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
        if (ClientId != 0 && Context->Clients[index].ClientId == ClientId)
        {
            if (Context->Clients[index].OwnerProcess != process)
                return STATUS_INVALID_PARAMETER;
            UnregisterSlotLocked(Context, index, nullptr);
            return STATUS_SUCCESS;
        }
    return STATUS_SUCCESS;
}

ULONG RequestorProcess(WDFREQUEST Request)
{
    return IoGetRequestorProcessId(WdfRequestWdmGetIrp(Request));
}

BOOLEAN ClientOfOtherProcess(PDEVICE_CONTEXT Context, ULONG ClientId, WDFREQUEST Request)
{
    const ULONG process = RequestorProcess(Request);
    SharedSpinLockGuard guard(&Context->ClientLock);
    const ClientSlot* slot = FindClientSlot(Context, ClientId);
    return slot != nullptr && slot->OwnerProcess != process;
}

VOID EvtFileCleanup(WDFFILEOBJECT FileObject)
{
    PDEVICE_CONTEXT context = GetDeviceContext(WdfFileObjectGetDevice(FileObject));
    // A device whose preparation never got as far as its locks has never taken a client.
    if (context->IoctlLock == nullptr)
        return;
    // As for the control codes: IoctlLock first, so that a rate or buffer-size change that unregisters
    // clients one at a time never interleaves with this file's unregistration.
    WaitLockGuard ioctl(context->IoctlLock);
    UnregisterClients(context, nullptr,
                      [FileObject](const ClientSlot& Slot) { return Slot.OwnerFile == FileObject; });
}

VOID UnregisterExclusiveClients(PDEVICE_CONTEXT Context)
{
    UnregisterClients(Context, nullptr,
                      [](const ClientSlot& Slot) { return (Slot.Flags & CLIENT_FLAG_EXCLUSIVE) != 0; });
}

BOOLEAN HasOtherExclusiveClient(PDEVICE_CONTEXT Context, ULONG ClientId)
{
    // Shared: a cancelled attach request may free a slot, and move the later ones, meanwhile.
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = Context->ClientCount; index-- > 0;)
    {
        const ClientSlot& slot = Context->Clients[index];
        if ((slot.Flags & CLIENT_FLAG_EXCLUSIVE) != 0 && slot.ClientId != ClientId)
            return TRUE;
    }
    return FALSE;
}

VOID OpenClientTable(PDEVICE_CONTEXT Context)
{
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    Context->ClientsOpen = TRUE;
}

BOOLEAN CloseClientTable(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    BOOLEAN held;
    {
        ExclusiveSpinLockGuard guard(&Context->ClientLock);
        Context->ClientsOpen = FALSE;
        held = EndDetachedRequestsLocked(Context, Request);
    }
    held = UnregisterClients(Context, Request, [](const ClientSlot&) { return true; }) || held;
    // The unregistration may have detached requests that their cancel routines claimed meanwhile.
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    return EndDetachedRequestsLocked(Context, Request) || held;
}

VOID EvtAttachRequestCancel(WDFREQUEST Request)
{
    PDEVICE_CONTEXT context = GetDeviceContext(WdfIoQueueGetDevice(WdfRequestGetIoQueue(Request)));
    ExclusiveSpinLockGuard guard(&context->ClientLock);
    // The slot that holds the request is freed without touching the buffer; the client's half
    // requests stay pending until they are cancelled in turn.
    ULONG clientId = 0;
    for (ULONG index = 0; index < context->ClientCount; ++index)
    {
        ClientSlot& slot = context->Clients[index];
        if (slot.AttachRequest != Request)
            continue;
        clientId = slot.ClientId;
        for (WDFREQUEST half : slot.HalfRequest)
            if (half != nullptr)
                DetachRequestLocked(context, half);
    }
    ForgetDetachedLocked(context, Request);
    WdfRequestComplete(Request, STATUS_CANCELLED);
    RemoveClientSlot(context, clientId);
    LogEvent(EventAttachCancelled, clientId);
}
