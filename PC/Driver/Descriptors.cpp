// The copy of the configuration descriptor and the walk that finds the audio-control interface, its
// terminals and clock selector, and the two streaming sides. The walks trust no length: a descriptor
// that is shorter than its own header or runs past the copy ends the walk.
#include "Driver.h"
#include "EventLog.h"

namespace
{

// The descriptor at Offset when it lies whole inside the copy, else null.
PUCHAR DescriptorAt(PDEVICE_CONTEXT Context, ULONG Offset)
{
    const ULONG length = Context->ConfigLength;
    if (Offset + sizeof(USB_COMMON_DESCRIPTOR) > length)
        return nullptr;
    PUCHAR descriptor = Context->ConfigDescriptor + Offset;
    const ULONG descriptorLength = descriptor[0];
    if (descriptorLength < sizeof(USB_COMMON_DESCRIPTOR) || Offset + descriptorLength > length)
        return nullptr;
    return descriptor;
}

UCHAR DescriptorType(const UCHAR* Descriptor)
{
    return Descriptor[1];
}

UCHAR DescriptorLength(const UCHAR* Descriptor)
{
    return Descriptor[0];
}

VOID ForgetStreamDescriptors(StreamInterface& Side)
{
    Side.Interface = nullptr;
    Side.Setting0 = nullptr;
    Side.StreamingSetting = nullptr;
    Side.General = nullptr;
    Side.Endpoint = nullptr;
    Side.Pipe = nullptr;
    Side.PipeIndex = 0;
    Side.InputTerminal = nullptr;
    Side.OutputTerminal = nullptr;
    Side.Format = nullptr;
}

WDFUSBINTERFACE FindUsbInterface(PDEVICE_CONTEXT Context, UCHAR InterfaceNumber)
{
    const UCHAR count = WdfUsbTargetDeviceGetNumInterfaces(Context->UsbDevice);
    for (UCHAR index = 0; index < count; ++index)
    {
        WDFUSBINTERFACE usbInterface = WdfUsbTargetDeviceGetInterface(Context->UsbDevice, index);
        if (usbInterface != nullptr && WdfUsbInterfaceGetInterfaceNumber(usbInterface) == InterfaceNumber)
            return usbInterface;
    }
    return nullptr;
}

VOID ClassifyAudioControlDescriptor(PDEVICE_CONTEXT Context, PUCHAR Descriptor, ULONG* ExpectedTotal)
{
    const UCHAR length = DescriptorLength(Descriptor);
    switch (DescriptorByte(Descriptor, DescriptorSubtypeOffset))
    {
    case AcHeaderSubtype:
        if (length >= AcHeaderMinimumLength)
        {
            Context->AcHeader = Descriptor;
            *ExpectedTotal = DescriptorWord(Descriptor, AcHeaderTotalLengthOffset);
        }
        break;
    case InputTerminalSubtype:
        if (length >= InputTerminalMinimumLength)
        {
            if (DescriptorWord(Descriptor, TerminalTypeOffset) == UsbStreamingTerminalType)
                Context->Playback.InputTerminal = Descriptor;
            else
                Context->Capture.InputTerminal = Descriptor;
        }
        break;
    case OutputTerminalSubtype:
        if (length >= OutputTerminalMinimumLength)
        {
            if (DescriptorWord(Descriptor, TerminalTypeOffset) == UsbStreamingTerminalType)
                Context->Capture.OutputTerminal = Descriptor;
            else
                Context->Playback.OutputTerminal = Descriptor;
        }
        break;
    case ClockSelectorSubtype:
        if (length >= ClockSelectorMinimumLength)
            Context->ClockSelector = Descriptor;
        break;
    default:
        break;
    }
}

// A side takes the streaming setting whose AS_GENERAL is met: the side's channel count decides between
// the alternate settings of an interface. A setting that carries the terminal's count replaces any
// other; one that does not replaces only a setting that does not either, so that the side keeps the
// last setting it can stream (or, without one, the last setting, which the start then refuses).
BOOLEAN TakesSetting(const StreamInterface& Side, const UCHAR* General)
{
    return Side.General == nullptr || SettingCarriesTerminalChannels(Side, General) ||
           !SettingCarriesTerminalChannels(Side, Side.General);
}

// The endpoint and format of the setting a side gave up do not belong to the one it takes.
VOID ForgetSettingDescriptors(StreamInterface& Side)
{
    Side.Endpoint = nullptr;
    Side.PipeIndex = 0;
    Side.Format = nullptr;
}

} // namespace

ULONG InputTerminalChannels(const StreamInterface& Side)
{
    return Side.InputTerminal != nullptr ? DescriptorByte(Side.InputTerminal, InputTerminalChannelsOffset)
                                         : 0;
}

ULONG SettingChannels(const UCHAR* General)
{
    return General != nullptr && DescriptorLength(General) > AsGeneralChannelsOffset
               ? DescriptorByte(General, AsGeneralChannelsOffset)
               : 0;
}

BOOLEAN SettingCarriesTerminalChannels(const StreamInterface& Side, const UCHAR* General)
{
    if (Side.InputTerminal == nullptr || General == nullptr ||
        DescriptorLength(General) <= AsGeneralChannelsOffset)
        return TRUE;
    return SettingChannels(General) == InputTerminalChannels(Side);
}

VOID FreeConfigDescriptor(PDEVICE_CONTEXT Context)
{
    Context->AcInterface = nullptr;
    Context->AcHeader = nullptr;
    Context->ClockSelector = nullptr;
    ForgetStreamDescriptors(Context->Capture);
    ForgetStreamDescriptors(Context->Playback);
    if (Context->ConfigDescriptor != nullptr)
        ExFreePoolWithTag(Context->ConfigDescriptor, ConfigDescriptorPoolTag);
    Context->ConfigDescriptor = nullptr;
    Context->ConfigLength = 0;
    Context->ParseOffset = 0;
}

NTSTATUS ReadConfigDescriptor(PDEVICE_CONTEXT Context)
{
    FreeConfigDescriptor(Context);
    USHORT size = 0;
    NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(Context->UsbDevice, nullptr, &size);
    if (status != STATUS_BUFFER_TOO_SMALL)
        return status;
    auto* copy = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, size, ConfigDescriptorPoolTag));
    if (copy == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    USHORT copied = size;
    status = WdfUsbTargetDeviceRetrieveConfigDescriptor(Context->UsbDevice, copy, &copied);
    LogEvent(EventConfigDescriptorRead, static_cast<ULONG>(status), copied);
    if (!NT_SUCCESS(status))
    {
        ExFreePoolWithTag(copy, ConfigDescriptorPoolTag);
        return status;
    }
    Context->ConfigDescriptor = copy;
    Context->ConfigLength = copied < size ? copied : size;
    return STATUS_SUCCESS;
}

NTSTATUS ParseConfigDescriptor(PDEVICE_CONTEXT Context)
{
    Context->ParseOffset = 0;
    while (Context->ParseOffset < Context->ConfigLength)
    {
        PUCHAR descriptor = DescriptorAt(Context, Context->ParseOffset);
        if (descriptor == nullptr)
        {
            // The nested walks stop at the same descriptor; the walk as a whole ends here.
            LogEvent(EventDescriptorWalkEnded, Context->ParseOffset,
                     Context->ConfigDescriptor[Context->ParseOffset]);
            break;
        }
        Context->ParseOffset = static_cast<USHORT>(Context->ParseOffset + DescriptorLength(descriptor));
        if (DescriptorType(descriptor) == USB_INTERFACE_DESCRIPTOR_TYPE &&
            DescriptorLength(descriptor) >= InterfaceDescriptorMinimumLength)
            ParseInterfaceDescriptor(Context, reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(descriptor));
    }
    LogEvent(EventAudioControlParsed, Context->AcHeader != nullptr, InputTerminalChannels(Context->Capture),
             InputTerminalChannels(Context->Playback),
             Context->ClockSelector != nullptr
                 ? DescriptorByte(Context->ClockSelector, ClockSelectorFirstSourceOffset)
                 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS ParseInterfaceDescriptor(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface)
{
    if (Interface->bInterfaceClass != AudioInterfaceClass)
        return STATUS_SUCCESS;
    if (Interface->bInterfaceSubClass == AudioControlSubclass)
        return ParseAudioControl(Context, Interface);
    if (Interface->bInterfaceSubClass == AudioStreamingSubclass)
        return ParseAudioStreaming(Context, Interface);
    return STATUS_SUCCESS;
}

NTSTATUS ParseAudioControl(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface)
{
    if (Interface->bInterfaceProtocol != Uac2InterfaceProtocol)
        return STATUS_SUCCESS;
    Context->AcInterface = Interface;

    // The class-specific descriptors follow until the header's wTotalLength is used up; before the
    // header is met the total is 1, so that a missing header ends the walk after one descriptor.
    ULONG expectedTotal = 1;
    ULONG sum = 0;
    while (sum < expectedTotal)
    {
        PUCHAR descriptor = DescriptorAt(Context, Context->ParseOffset);
        if (descriptor == nullptr)
            break;
        const UCHAR length = DescriptorLength(descriptor);
        Context->ParseOffset = static_cast<USHORT>(Context->ParseOffset + length);
        sum += length;
        if (length >= ClassDescriptorMinimumLength)
            ClassifyAudioControlDescriptor(Context, descriptor, &expectedTotal);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ParseAudioStreaming(PDEVICE_CONTEXT Context, PUSB_INTERFACE_DESCRIPTOR Interface)
{
    if (Interface->bInterfaceProtocol != Uac2InterfaceProtocol)
        return STATUS_SUCCESS;

    StreamInterface* side = nullptr;
    PUSB_INTERFACE_DESCRIPTOR setting = nullptr;
    UCHAR endpointCounter = 0;
    for (PUCHAR descriptor; (descriptor = DescriptorAt(Context, Context->ParseOffset)) != nullptr;
         Context->ParseOffset = static_cast<USHORT>(Context->ParseOffset + DescriptorLength(descriptor)))
    {
        const UCHAR length = DescriptorLength(descriptor);
        switch (DescriptorType(descriptor))
        {
        case USB_INTERFACE_DESCRIPTOR_TYPE: {
            auto* next = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(descriptor);
            // Another interface (or one too short to name its number) is left to the outer walk.
            if (length < InterfaceDescriptorMinimumLength ||
                next->bInterfaceNumber != Interface->bInterfaceNumber)
                return STATUS_SUCCESS;
            setting = next;
            // Pipe indexes count the endpoints of one alternate setting.
            endpointCounter = 0;
            break;
        }
        case USB_ENDPOINT_DESCRIPTOR_TYPE: {
            if (length < EndpointDescriptorMinimumLength || side == nullptr)
                break;
            auto* endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(descriptor);
            if ((endpoint->bmAttributes & EndpointUsageMask) != FeedbackEndpointUsage)
            {
                side->Endpoint = endpoint;
                side->PipeIndex = endpointCounter;
                LogEvent(EventStreamEndpoint, side == &Context->Capture ? 0 : 1, endpoint->bEndpointAddress,
                         endpointCounter, endpoint->wMaxPacketSize);
            }
            ++endpointCounter;
            break;
        }
        case ClassSpecificInterfaceType:
            if (length < ClassDescriptorMinimumLength)
                break;
            if (DescriptorByte(descriptor, DescriptorSubtypeOffset) == AsGeneralSubtype &&
                length >= AsGeneralMinimumLength)
            {
                PUCHAR captureTerminal = Context->Capture.OutputTerminal;
                const bool isCapture =
                    captureTerminal != nullptr && DescriptorByte(descriptor, AsGeneralTerminalLinkOffset) ==
                                                      DescriptorByte(captureTerminal, TerminalIdOffset);
                side = isCapture ? &Context->Capture : &Context->Playback;
                if (!TakesSetting(*side, descriptor))
                {
                    // The setting's own endpoints and format stay with it.
                    side = nullptr;
                    break;
                }
                if (side->General != nullptr)
                    ForgetSettingDescriptors(*side);
                side->Setting0 = Interface;
                side->StreamingSetting = setting;
                side->General = descriptor;
                side->Interface = FindUsbInterface(Context, Interface->bInterfaceNumber);
                LogEvent(EventStreamSideFound, isCapture ? 0 : 1, Interface->bInterfaceNumber,
                         setting != nullptr ? setting->bAlternateSetting : 0);
            }
            else if (DescriptorByte(descriptor, DescriptorSubtypeOffset) == FormatTypeSubtype &&
                     length >= FormatTypeMinimumLength && side != nullptr)
            {
                side->Format = descriptor;
                LogEvent(EventStreamFormat, side == &Context->Capture ? 0 : 1,
                         DescriptorByte(descriptor, FormatSubslotSizeOffset));
            }
            break;
        default:
            break;
        }
    }
    return STATUS_SUCCESS;
}
