// The control codes that query the interface's identity and strings, tunnel vendor requests to it, and
// read or change the URB and buffer settings; each handler runs under IoctlLock and completes its request.
#include "Driver.h"
#include "EventLog.h"

namespace
{

constexpr USHORT EnglishUnitedStates = 0x0409;
constexpr UCHAR StateBlockRequest = 1;
constexpr UCHAR GlobalSettingRequest = 1;
constexpr USHORT ModeSetting = 0x000B;
constexpr UCHAR ReenumerateMode = 0xFF;
constexpr size_t BytesPerCharacter = sizeof(USHORT); // UTF-16 code units of a USB string descriptor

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
template <typename Value> VOID CompleteWithValue(WDFREQUEST Request, const Value& Reply)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = RetrieveOutput(Request, sizeof(Reply), &buffer);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    RtlCopyMemory(buffer, &Reply, sizeof(Reply));
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, sizeof(Reply));
}

} // namespace

NTSTATUS SendControlTransfer(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup,
                             PVOID Buffer, size_t Length, PULONG Transferred)
{
    WDF_MEMORY_DESCRIPTOR memory;
    PWDF_MEMORY_DESCRIPTOR data = nullptr;
    if (Length != 0)
    {
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, Buffer, static_cast<ULONG>(Length));
        data = &memory;
    }
    return WdfUsbTargetDeviceSendControlTransferSynchronously(Context->UsbDevice, Request,
                                                              WDF_NO_SEND_OPTIONS, Setup, data, Transferred);
}

VOID CompleteTransferRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status,
                             ULONG_PTR Information)
{
    if (Status == STATUS_END_OF_FILE)
        SendDeviceCommand(Context, Request);
    else if (!NT_SUCCESS(Status))
        WdfRequestComplete(Request, Status);
    else
        WdfRequestCompleteWithInformation(Request, Status, Information);
}

VOID CompleteWithControlRead(PDEVICE_CONTEXT Context, WDFREQUEST Request, PWDF_USB_CONTROL_SETUP_PACKET Setup)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    const NTSTATUS status = RetrieveOutput(Request, 1, &buffer, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    if (length > MaximumControlTransferLength)
    {
        WdfRequestComplete(Request, STATUS_INVALID_PARAMETER);
        return;
    }
    ULONG transferred = 0;
    const NTSTATUS transfer = SendControlTransfer(Context, Request, Setup, buffer, length, &transferred);
    CompleteTransferRequest(Context, Request, transfer, transferred);
}

ULONG_PTR ReplyLengthWithin(WDFREQUEST Request, ULONG_PTR Count)
{
    WDF_REQUEST_PARAMETERS parameters;
    WDF_REQUEST_PARAMETERS_INIT(&parameters);
    WdfRequestGetParameters(Request, &parameters);
    const size_t outputLength = parameters.Parameters.DeviceIoControl.OutputBufferLength;
    return outputLength == 0 || Count < outputLength ? Count : outputLength;
}

VOID SendDeviceCommand(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    UCHAR mode = ReenumerateMode;
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestHostToDevice, BmRequestToInterface,
                                             GlobalSettingRequest, ModeSetting, 0);
    const NTSTATUS status = SendControlTransfer(Context, Request, &setup, &mode, sizeof(mode), nullptr);
    WdfRequestCompleteWithInformation(Request, status,
                                      NT_SUCCESS(status) ? ReplyLengthWithin(Request, sizeof(mode)) : 0);
}

VOID QueryStringDescriptor(WDFREQUEST Request, PDEVICE_CONTEXT Context, size_t OutputLength,
                           UCHAR StringIndex)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    NTSTATUS status = RetrieveOutput(Request, OutputLength, &buffer, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    // Index 0 names no string (it is the language table): a descriptor field of 0 means "none".
    if (StringIndex == 0)
    {
        WdfRequestComplete(Request, STATUS_NOT_FOUND);
        return;
    }
    USHORT characters = 0;
    status = WdfUsbTargetDeviceQueryString(Context->UsbDevice, Request, WDF_NO_SEND_OPTIONS, nullptr,
                                           &characters, StringIndex, EnglishUnitedStates);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    if (characters == 0)
    {
        WdfRequestComplete(Request, STATUS_BUFFER_OVERFLOW);
        return;
    }
    // The reply is cut to whole characters of the output buffer; one that cannot hold a single character
    // is too small, rather than a reply that claims a byte it never wrote.
    const bool cut = length < static_cast<size_t>(characters) * BytesPerCharacter;
    if (cut)
        characters = static_cast<USHORT>(length / BytesPerCharacter);
    if (characters == 0)
    {
        WdfRequestComplete(Request, STATUS_BUFFER_TOO_SMALL);
        return;
    }
    USHORT read = characters;
    status =
        WdfUsbTargetDeviceQueryString(Context->UsbDevice, Request, WDF_NO_SEND_OPTIONS,
                                      static_cast<PUSHORT>(buffer), &read, StringIndex, EnglishUnitedStates);
    // A deliberately cut read is reported by the target as an overflow; the cut is the reply's form.
    if (cut && status == STATUS_BUFFER_OVERFLOW)
        status = STATUS_SUCCESS;
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    const USHORT written = read < characters ? read : characters;
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS,
                                      static_cast<ULONG_PTR>(written) * BytesPerCharacter);
}

VOID HandleGetProductId(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    const USHORT productId = Context->DeviceDescriptor.idProduct;
    CompleteWithValue(Request, productId);
}

VOID HandleSetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    NTSTATUS status = RetrieveInput(Request, sizeof(USHORT), &buffer);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    USHORT samples;
    RtlCopyMemory(&samples, buffer, sizeof(samples));
    status = WriteSamplesPerBuffer(Context, samples);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    UnregisterExclusiveClients(Context);
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, ReplyLengthWithin(Request, sizeof(samples)));
}

VOID HandleReadStateBlock(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                             StateBlockRequest, 0, 0);
    CompleteWithControlRead(Context, Request, &setup);
}

VOID HandleVendorWrite(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    size_t length = 0;
    const NTSTATUS status = RetrieveInput(Request, sizeof(VendorRequest), &buffer, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    const size_t dataLength = length - sizeof(VendorRequest);
    if (dataLength > MaximumControlTransferLength)
    {
        WdfRequestComplete(Request, STATUS_INVALID_PARAMETER);
        return;
    }
    VendorRequest header;
    RtlCopyMemory(&header, buffer, sizeof(header));
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestHostToDevice, BmRequestToInterface,
                                             header.Request, header.Value, header.Index);
    const NTSTATUS transfer = SendControlTransfer(
        Context, Request, &setup, static_cast<PUCHAR>(buffer) + sizeof(header), dataLength, nullptr);
    CompleteTransferRequest(Context, Request, transfer, ReplyLengthWithin(Request, length));
}

VOID HandleVendorRead(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID input = nullptr;
    NTSTATUS status = RetrieveInput(Request, sizeof(VendorRequest), &input);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    // Input and output share one system buffer: the header is taken before the reply lands in it.
    VendorRequest header;
    RtlCopyMemory(&header, input, sizeof(header));
    WDF_USB_CONTROL_SETUP_PACKET setup;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&setup, BmRequestDeviceToHost, BmRequestToInterface,
                                             header.Request, header.Value, header.Index);
    CompleteWithControlRead(Context, Request, &setup);
}

VOID HandleGetChannelName(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength)
{
    PVOID buffer = nullptr;
    const NTSTATUS status = RetrieveInput(Request, sizeof(ChannelNameRequest), &buffer);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    ChannelNameRequest nameRequest;
    RtlCopyMemory(&nameRequest, buffer, sizeof(nameRequest));
    const StreamInterface& side = nameRequest.IsInput != 0 ? Context->Capture : Context->Playback;
    if (side.InputTerminal == nullptr)
    {
        WdfRequestComplete(Request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    // The names are the strings iChannelNames .. iChannelNames + bNrChannels - 1 (none when iChannelNames
    // is 0); any other index would answer with an unrelated string, and one past 255 with a wrapped one.
    const ULONG firstName = DescriptorByte(side.InputTerminal, InputTerminalChannelNamesOffset);
    const ULONG channels = DescriptorByte(side.InputTerminal, InputTerminalChannelsOffset);
    const ULONG stringIndex = firstName + nameRequest.Channel;
    if (firstName == 0)
    {
        WdfRequestComplete(Request, STATUS_NOT_FOUND);
        return;
    }
    if (nameRequest.Channel >= channels || stringIndex > 0xFF)
    {
        WdfRequestComplete(Request, STATUS_INVALID_PARAMETER);
        return;
    }
    QueryStringDescriptor(Request, Context, OutputLength, static_cast<UCHAR>(stringIndex));
}

VOID HandleGetSamplesPerBuffer(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    NTSTATUS status = RetrieveOutput(Request, sizeof(ULONG), &buffer);
    if (NT_SUCCESS(status))
        status = ReadSamplesPerBuffer(Context);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    const ULONG samples = Context->SamplesPerBuffer;
    RtlCopyMemory(buffer, &samples, sizeof(samples));
    WdfRequestCompleteWithInformation(Request, STATUS_SUCCESS, sizeof(samples));
}

VOID HandleGetUrbSettings(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    const UrbSettings settings = {static_cast<UCHAR>(Context->FramesPerUrb),
                                  static_cast<UCHAR>(Context->UrbsInQueue & 0xFF)};
    CompleteWithValue(Request, settings);
}

VOID HandleSetFramesPerUrb(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    PVOID buffer = nullptr;
    NTSTATUS status = RetrieveInput(Request, sizeof(UCHAR), &buffer);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    status = WriteFramesPerUrb(Context, *static_cast<PUCHAR>(buffer));
    if (!NT_SUCCESS(status))
    {
        WdfRequestCompleteWithInformation(Request, status, sizeof(UCHAR));
        return;
    }
    SendDeviceCommand(Context, Request);
}

VOID HandleGetClientCount(PDEVICE_CONTEXT Context, WDFREQUEST Request, size_t OutputLength)
{
    // Any output length but exactly four is refused with STATUS_BUFFER_OVERFLOW. Where the count fits it
    // is still written, so that the refusal's byte count names bytes that are really there.
    const bool exact = OutputLength == sizeof(ULONG);
    PVOID buffer = nullptr;
    const NTSTATUS status = OutputLength < sizeof(ULONG) ? STATUS_BUFFER_TOO_SMALL
                                                         : RetrieveOutput(Request, sizeof(ULONG), &buffer);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, exact ? status : STATUS_BUFFER_OVERFLOW);
        return;
    }
    const ULONG count = CountClients(Context);
    RtlCopyMemory(buffer, &count, sizeof(count));
    WdfRequestCompleteWithInformation(Request, exact ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW,
                                      sizeof(count));
}
