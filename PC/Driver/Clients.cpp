// The client control codes that run under IoctlLock: channel masks, registration, unregistration and
// the attachment of a client's double buffer, with their buffer checks and replies. All but the
// attachment, which stays pending for the client's life, return their answer to the dispatch.
#include "Driver.h"

namespace
{

// Builds a mask with the low N bits set for the terminal's N channels, or 0 when the side has no
// input terminal.
ULONG MaskOfChannels(const StreamInterface& Side)
{
    if (Side.InputTerminal == nullptr)
        return 0;
    const ULONG channels = DescriptorByte(Side.InputTerminal, InputTerminalChannelsOffset);
    // Two channels give (1 << 2) - 1 = 3. A count of 32 or more yields all bits, because shifting
    // a 32-bit ULONG by 32 is undefined.
    return channels >= 32 ? 0xFFFFFFFF : (ULONG{1} << channels) - 1;
}

} // namespace

ControlReply HandleGetChannelMasks(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = WdfRequestRetrieveOutputBuffer(Request, sizeof(ChannelMasks), &buffer, nullptr);
    if (!NT_SUCCESS(status))
        return {status, sizeof(ChannelMasks)};
    // The third field is 4 only when the playback side has a format descriptor, and 0 otherwise.
    const ChannelMasks masks = {MaskOfChannels(Context->Capture), MaskOfChannels(Context->Playback),
                                static_cast<UCHAR>(Context->Playback.Format != nullptr ? 4 : 0)};
    RtlCopyMemory(buffer, &masks, sizeof(masks));
    return {STATUS_SUCCESS, sizeof(masks)};
}

// The output buffer is retrieved before RegisterClient runs, so a caller whose reply buffer is too
// small fails without taking one of the table's slots.
ControlReply HandleRegisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, sizeof(RegisterClientRequest), &input, nullptr);
    if (!NT_SUCCESS(status))
        return {status, sizeof(RegisterClientRequest)};
    RegisterClientRequest registration;
    // The handler works from this local copy of the input, not from the caller's buffer.
    RtlCopyMemory(&registration, input, sizeof(registration));
    PVOID output = nullptr;
    status = WdfRequestRetrieveOutputBuffer(Request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status))
        return {status, sizeof(ULONG)};
    ULONG clientId = 0;
    status = RegisterClient(Context, registration, Request, &clientId);
    // RegisterClient fails when the table is closed or already holds MaximumClients, and the reply
    // then carries no bytes.
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    RtlCopyMemory(output, &clientId, sizeof(clientId));
    return {STATUS_SUCCESS, sizeof(clientId)};
}

ControlReply HandleUnregisterClient(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    const NTSTATUS status = WdfRequestRetrieveInputBuffer(Request, sizeof(ULONG), &input, nullptr);
    if (!NT_SUCCESS(status))
        return {status, sizeof(ULONG)};
    ULONG clientId;
    RtlCopyMemory(&clientId, input, sizeof(clientId));
    // An unknown or zero id still succeeds here. Only a client owned by another process yields a
    // failure.
    const NTSTATUS unregistered = UnregisterClient(Context, clientId, Request);
    if (!NT_SUCCESS(unregistered))
        return StatusReply(unregistered);
    return {STATUS_SUCCESS, ReplyLengthWithin(Request, sizeof(clientId))};
}

// Completes the request itself only on failure. On success the request stays pending, held by the
// client's slot and cancelable through EvtAttachRequestCancel.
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
