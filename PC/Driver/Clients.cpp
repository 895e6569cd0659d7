// The client control codes and the client table. The codes are dispatched with their retrieval rules and
// under IoctlLock; a client can register only once the streaming engine serves the table, so until then
// registration, attachment and half waits answer STATUS_NOT_IMPLEMENTED and the table stays empty.
#include "Driver.h"
#include "Locks.h"

namespace
{

ULONG MaskOfChannels(const StreamInterface& Side)
{
    if (Side.InputTerminal == nullptr)
        return 0;
    const ULONG channels = DescriptorByte(Side.InputTerminal, InputTerminalChannelsOffset);
    return channels >= 32 ? 0xFFFFFFFF : (ULONG{1} << channels) - 1;
}

} // namespace

ULONG CountClients(PDEVICE_CONTEXT Context)
{
    ExclusiveSpinLockGuard guard(&Context->ClientLock);
    return Context->ClientCount;
}

NTSTATUS RegisterClient(PDEVICE_CONTEXT Context, const RegisterClientRequest& Request, ULONG* ClientId)
{
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(Request);
    *ClientId = 0;
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS AttachClientBuffer(PDEVICE_CONTEXT Context, const AttachBufferRequest& Attach, WDFREQUEST Request,
                            size_t Length)
{
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(Attach);
    UNREFERENCED_PARAMETER(Request);
    UNREFERENCED_PARAMETER(Length);
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS ArmHalfRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(Request);
    return STATUS_NOT_IMPLEMENTED;
}

VOID UnregisterClient(PDEVICE_CONTEXT Context, ULONG ClientId)
{
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(ClientId);
}

VOID UnregisterAllClients(PDEVICE_CONTEXT Context)
{
    UNREFERENCED_PARAMETER(Context);
}

VOID UnregisterExclusiveClients(PDEVICE_CONTEXT Context)
{
    UNREFERENCED_PARAMETER(Context);
}

BOOLEAN HasOtherExclusiveClient(PDEVICE_CONTEXT Context, ULONG ClientId)
{
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(ClientId);
    return FALSE;
}

BOOLEAN IsClientRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    SharedSpinLockGuard guard(&Context->ClientLock);
    for (ULONG index = 0; index < Context->ClientCount; ++index)
    {
        const ClientSlot& slot = Context->Clients[index];
        if (slot.AttachRequest == Request || slot.HalfRequest[0] == Request || slot.HalfRequest[1] == Request)
            return TRUE;
    }
    return FALSE;
}

VOID HandleGetChannelMasks(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = WdfRequestRetrieveOutputBuffer(Request, sizeof(ChannelMasks), &buffer, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(ChannelMasks));
        return;
    }
    const ChannelMasks masks = {MaskOfChannels(Context->Capture), MaskOfChannels(Context->Playback),
                                static_cast<UCHAR>(Context->Playback.Format != nullptr ? 4 : 0)};
    RtlCopyMemory(buffer, &masks, sizeof(masks));
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, sizeof(masks));
}

VOID HandleRegisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, sizeof(RegisterClientRequest), &input, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(RegisterClientRequest));
        return;
    }
    RegisterClientRequest registration;
    RtlCopyMemory(&registration, input, sizeof(registration));
    PVOID output = nullptr;
    status = WdfRequestRetrieveOutputBuffer(Request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(ULONG));
        return;
    }
    ULONG clientId = 0;
    status = RegisterClient(Context, registration, &clientId);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    RtlCopyMemory(output, &clientId, sizeof(clientId));
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, sizeof(clientId));
}

VOID HandleUnregisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    const NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, sizeof(ULONG), &input, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(ULONG));
        return;
    }
    ULONG clientId;
    RtlCopyMemory(&clientId, input, sizeof(clientId));
    UnregisterClient(Context, clientId);
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, ReplyLengthWithin(Request, sizeof(clientId)));
}

VOID HandleAttachBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength)
{
    PVOID input = nullptr;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, sizeof(AttachBufferRequest), &input, nullptr);
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(AttachBufferRequest));
        return;
    }
    AttachBufferRequest attach;
    RtlCopyMemory(&attach, input, sizeof(attach));
    status = AttachClientBuffer(Context, attach, Request, OutputLength);
    if (!NT_SUCCESS(status))
        WdfRequestCompleteWithInformation(Request, status, OutputLength);
}
