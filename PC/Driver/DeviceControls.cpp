// The control codes that query the interface's identity and strings, tunnel vendor requests to it, and
// read or change the URB and buffer settings; each handler runs under IoctlLock and returns its answer,
// with which the dispatch completes the request.
#include "Driver.h"
#include "EventLog.h"

#include <halvex/VendorRequestCodes.h>

namespace
{

// The language ID that both string queries pass, so that the length query and the read ask for the
// same string.
constexpr USHORT EnglishUnitedStates = 0x0409;
using Halvex::StateBlockRequest;
constexpr UCHAR GlobalSettingRequest = static_cast<UCHAR>(Halvex::VendorRequestCode::Global);
using Halvex::GlobalValue::ReenumerateMode;
constexpr USHORT ModeSetting = Halvex::GlobalValue::Mode;
constexpr size_t BytesPerCharacter = sizeof(USHORT); // UTF-16 code units of a USB string descriptor

// Thin wrapper: the framework fails a buffer shorter than Minimum, and Length may be left null
// when the caller needs only the pointer.
NTSTATUS RetrieveOutput(WDFREQUEST Request, size_t Minimum, PVOID* Buffer, size_t* Length = nullptr)
{
    return WdfRequestRetrieveOutputBuffer(Request, Minimum, Buffer, Length);
}

NTSTATUS RetrieveInput(WDFREQUEST Request, size_t Minimum, PVOID* Buffer, size_t* Length = nullptr)
{
    return WdfRequestRetrieveInputBuffer(Request, Minimum, Buffer, Length);
}

// Answers a control code whose reply is one fixed-size value; a shorter output buffer gets the
// framework's STATUS_BUFFER_TOO_SMALL.
template <typename Value> ControlReply ReplyWithValue(WDFREQUEST Request, const Value& Reply)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = RetrieveOutput(Request, sizeof(Reply), &buffer);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    RtlCopyMemory(buffer, &Reply, sizeof(Reply));
    // The byte count is the value's size rather than the buffer's, so a larger output buffer gets
    // back only sizeof(Value) bytes.
    return {STATUS_SUCCESS, sizeof(Reply)};
}

} // namespace

NTSTATUS SendControlTransfer(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup,
                             PVOID Buffer, size_t Length, PULONG Transferred)
{
    WDF_MEMORY_DESCRIPTOR memory;
    PWDF_MEMORY_DESCRIPTOR data = nullptr;
    // No memory descriptor at all when Length is 0, so the transfer has no data stage; the ULONG
    // cast stays in range because every caller that takes the length from a request first refuses
    // anything above MaximumControlTransferLength.
    if (Length != 0)
    {
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, Buffer, static_cast<ULONG>(Length));
        data = &memory;
    }
    return WdfUsbTargetDeviceSendControlTransferSynchronously(Context->UsbDevice, Request,
                                                              WDF_NO_SEND_OPTIONS, Setup, data, Transferred);
}

ControlReply TransferReply(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status,
                           ULONG_PTR Information)
{
    // The reply is then the device command's own status and count, and Information is dropped.
    if (Status == STATUS_END_OF_FILE)
        return SendDeviceCommand(Context, Request);
    if (!NT_SUCCESS(Status))
        return StatusReply(Status);
    return {Status, Information};
}

ControlReply ControlReadReply(PDEVICE_CONTEXT Context, WDFREQUEST Request,
                              PWDF_USB_CONTROL_SETUP_PACKET Setup)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    // A minimum of one byte refuses an empty output buffer; the whole buffer length becomes the
    // transfer's data stage.
    const NTSTATUS status = RetrieveOutput(Request, 1, &buffer, &length);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // For example a 0x10000-byte output buffer is refused rather than sent with a wLength that
    // would wrap to 0.
    if (length > MaximumControlTransferLength)
        return StatusReply(STATUS_INVALID_PARAMETER);
    ULONG transferred = 0;
    const NTSTATUS transfer = SendControlTransfer(Context, Request, Setup, buffer, length, &transferred);
    // The device may return fewer bytes than asked: the reply count is what it actually
    // transferred.
    return TransferReply(Context, Request, transfer, transferred);
}

ULONG_PTR ReplyLengthWithin(WDFREQUEST Request, ULONG_PTR Count)
{
    WDF_REQUEST_PARAMETERS parameters;
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    WdfRequestGetParameters(Request, &parameters);
    const size_t outputLength = parameters.Parameters.DeviceIoControl.OutputBufferLength;
    // For example output 4 and Count 10 gives 4, output 8 and Count 1 gives 1, and output 0 keeps
    // Count as it is.
    return outputLength == 0 || Count < outputLength ? Count : outputLength;
}

ControlReply SendDeviceCommand(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    UCHAR mode = ReenumerateMode;
    WDF_USB_CONTROL_SETUP_PACKET setup;
    // Vendor OUT to the interface with wValue ModeSetting and wIndex 0; its one data byte is the
    // ReenumerateMode value.
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestHostToDevice, BmRequestToInterface,
                                             GlobalSettingRequest, ModeSetting, 0);
    const NTSTATUS status = SendControlTransfer(Context, Request, &setup, &mode, sizeof(mode), nullptr);
    // On success the count is the one byte sent, clipped to the caller's output buffer; on failure
    // it is 0.
    return {status, NT_SUCCESS(status) ? ReplyLengthWithin(Request, sizeof(mode)) : 0};
}

ControlReply QueryStringDescriptor(WDFREQUEST Request, PDEVICE_CONTEXT Context, size_t OutputLength,
                                   UCHAR StringIndex)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    NTSTATUS status = RetrieveOutput(Request, OutputLength, &buffer, &length);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // Index 0 names no string (it is the language table): a descriptor field of 0 means "none".
    if (StringIndex == 0)
        return StatusReply(STATUS_NOT_FOUND);
    USHORT characters = 0;
    // A first query without a buffer only reports the string's length in characters into
    // characters.
    status = WdfUsbTargetDeviceQueryString(Context->UsbDevice, Request, WDF_NO_SEND_OPTIONS, nullptr,
                                           &characters, StringIndex, EnglishUnitedStates);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // A string of no characters is answered with STATUS_BUFFER_OVERFLOW, not with an empty reply.
    if (characters == 0)
        return StatusReply(STATUS_BUFFER_OVERFLOW);
    // The reply is cut to whole characters of the output buffer; one that cannot hold a single character
    // is too small, rather than a reply that claims a byte it never wrote.
    const bool cut = length < static_cast<size_t>(characters) * BytesPerCharacter;
    // For example a 10-character string (20 bytes) into a 7-byte buffer is cut to 3 characters, a
    // 6-byte reply; a 1-byte buffer leaves 0 characters and is too small.
    if (cut)
        characters = static_cast<USHORT>(length / BytesPerCharacter);
    if (characters == 0)
        return StatusReply(STATUS_BUFFER_TOO_SMALL);
    USHORT read = characters;
    status =
        WdfUsbTargetDeviceQueryString(Context->UsbDevice, Request, WDF_NO_SEND_OPTIONS,
                                      static_cast<PUSHORT>(buffer), &read, StringIndex, EnglishUnitedStates);
    // A deliberately cut read is reported by the target as an overflow; the cut is the reply's form.
    if (cut && status == STATUS_BUFFER_OVERFLOW)
        status = STATUS_SUCCESS;
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // The smaller of what the target reported and what was asked, so the count never reaches past
    // the buffer: a reported 12 against an asked 3 replies with 6 bytes.
    const USHORT written = read < characters ? read : characters;
    return {STATUS_SUCCESS, static_cast<ULONG_PTR>(written) * BytesPerCharacter};
}

ControlReply HandleGetProductId(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    // Answered from the device descriptor held in the context, with no transfer to the device.
    const USHORT productId = Context->DeviceDescriptor.idProduct;
    return ReplyWithValue(Request, productId);
}

ControlReply HandleSetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    NTSTATUS status = RetrieveInput(Request, sizeof(USHORT), &buffer);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    USHORT samples;
    RtlCopyMemory(&samples, buffer, sizeof(samples));
    status = WriteSamplesPerBuffer(Context, samples);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // Once the new value is stored, the exclusive clients are unregistered before the reply.
    UnregisterExclusiveClients(Context);
    // Two bytes clipped to the output buffer; without an output buffer the count stays 2.
    return {STATUS_SUCCESS, ReplyLengthWithin(Request, sizeof(samples))};
}

ControlReply HandleReadStateBlock(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    WDF_USB_CONTROL_SETUP_PACKET setup;
    // Vendor IN to the interface with wValue and wIndex 0; the length read is the caller's output
    // buffer length.
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                             StateBlockRequest, 0, 0);
    return ControlReadReply(Context, Request, &setup);
}

ControlReply HandleVendorWrite(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    const NTSTATUS status = RetrieveInput(Request, sizeof(VendorRequest), &buffer, &length);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // Cannot wrap: the retrieval already guarantees at least a whole header, and the bytes behind
    // it are the OUT data stage.
    const size_t dataLength = length - sizeof(VendorRequest);
    if (dataLength > MaximumControlTransferLength)
        return StatusReply(STATUS_INVALID_PARAMETER);
    VendorRequest header;
    RtlCopyMemory(&header, buffer, sizeof(header));
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestHostToDevice, BmRequestToInterface,
                                             header.Request, header.Value, header.Index);
    const NTSTATUS transfer = SendControlTransfer(
        Context, Request, &setup, static_cast<PUCHAR>(buffer) + sizeof(header), dataLength, nullptr);
    // Success reports the whole input length (header and data), clipped to the output buffer; with
    // no output buffer the full length stands.
    return TransferReply(Context, Request, transfer, ReplyLengthWithin(Request, length));
}

ControlReply HandleVendorRead(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    const NTSTATUS status = RetrieveInput(Request, sizeof(VendorRequest), &input);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // Input and output share one system buffer: the header is taken before the reply lands in it.
    VendorRequest header;
    RtlCopyMemory(&header, input, sizeof(header));
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                             header.Request, header.Value, header.Index);
    return ControlReadReply(Context, Request, &setup);
}

ControlReply HandleGetChannelName(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = RetrieveInput(Request, sizeof(ChannelNameRequest), &buffer);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    ChannelNameRequest nameRequest;
    RtlCopyMemory(&nameRequest, buffer, sizeof(nameRequest));
    // A nonzero IsInput selects the capture side, any other value playback.
    const StreamInterface& side = nameRequest.IsInput != 0 ? Context->Capture : Context->Playback;
    if (side.InputTerminal == nullptr)
        return StatusReply(STATUS_INVALID_DEVICE_REQUEST);
    // The names are the strings iChannelNames .. iChannelNames + bNrChannels - 1 (none when iChannelNames
    // is 0); any other index would answer with an unrelated string, and one past 255 with a wrapped one.
    const ULONG firstName = DescriptorByte(side.InputTerminal, InputTerminalChannelNamesOffset);
    const ULONG channels = DescriptorByte(side.InputTerminal, InputTerminalChannelsOffset);
    const ULONG stringIndex = firstName + nameRequest.Channel;
    // Checked before the channel bounds, so a side without names answers STATUS_NOT_FOUND for
    // every channel.
    if (firstName == 0)
        return StatusReply(STATUS_NOT_FOUND);
    // For example iChannelNames 5 with 2 channels maps channel 0 to string 5 and 1 to 6, and
    // refuses 2; iChannelNames 250 with channel 6 gives 256, refused.
    if (nameRequest.Channel >= channels || stringIndex > 0xFF)
        return StatusReply(STATUS_INVALID_PARAMETER);
    return QueryStringDescriptor(Request, Context, OutputLength, static_cast<UCHAR>(stringIndex));
}

ControlReply HandleGetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    // The output buffer is checked first, so a short buffer fails without ReadSamplesPerBuffer
    // being called.
    NTSTATUS status = RetrieveOutput(Request, sizeof(ULONG), &buffer);
    if (NT_SUCCESS(status))
        status = ReadSamplesPerBuffer(Context);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // The USHORT field is widened and replied as four bytes.
    const ULONG samples = Context->SamplesPerBuffer;
    RtlCopyMemory(buffer, &samples, sizeof(samples));
    return {STATUS_SUCCESS, sizeof(samples)};
}

ControlReply HandleGetUrbSettings(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    // Both values are narrowed to one byte each: an UrbsInQueue of 0x0104 is replied as 0x04.
    const UrbSettings settings = {static_cast<UCHAR>(Context->FramesPerUrb),
                                  static_cast<UCHAR>(Context->UrbsInQueue & 0xFF)};
    return ReplyWithValue(Request, settings);
}

ControlReply HandleSetFramesPerUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    NTSTATUS status = RetrieveInput(Request, sizeof(UCHAR), &buffer);
    if (!NT_SUCCESS(status))
        return StatusReply(status);
    // The first input byte is the new frames-per-URB value.
    status = WriteFramesPerUrb(Context, *static_cast<PUCHAR>(buffer));
    if (!NT_SUCCESS(status))
        return {status, sizeof(UCHAR)};
    // After a stored value the answer, status and byte count, is the device command's.
    return SendDeviceCommand(Context, Request);
}

ControlReply HandleGetClientCount(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength)
{
    // Any output length but exactly four is refused with STATUS_BUFFER_OVERFLOW. Where the count fits it
    // is still written, so that the refusal's byte count names bytes that are really there.
    const bool exact = OutputLength == sizeof(ULONG);
    PVOID buffer = nullptr;
    // A buffer shorter than four bytes is not retrieved at all; the too-small status it gets is
    // then replaced by the overflow below.
    const NTSTATUS status = OutputLength < sizeof(ULONG) ? STATUS_BUFFER_TOO_SMALL
                                                         : RetrieveOutput(Request, sizeof(ULONG), &buffer);
    if (!NT_SUCCESS(status))
        return StatusReply(exact ? status : STATUS_BUFFER_OVERFLOW);
    const ULONG count = CountClients(Context);
    RtlCopyMemory(buffer, &count, sizeof(count));
    // For example an 8-byte buffer gets the count written and STATUS_BUFFER_OVERFLOW with 4 bytes;
    // a 2-byte buffer gets the overflow with none.
    return {exact ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW, sizeof(count)};
}
