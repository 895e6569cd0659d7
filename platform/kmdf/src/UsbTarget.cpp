// The framework's USB target over the simulated bus: the device, its interfaces, settings and pipes,
// and synchronous control transfers on the default pipe.
#include <wdfusb.h>

#include <mutex>
#include <vector>

#include <vq/kmdf/NtStatus.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"
#include "Isochronous.h"
#include "Pnp.h"
#include "UsbObjects.h"

using namespace vq::kmdf::detail;

namespace
{
// Relies on offsets from ParseInterfaces, which records an interface descriptor only when it lies
// wholly inside configuration and is at least sizeof(USB_INTERFACE_DESCRIPTOR) long.
const USB_INTERFACE_DESCRIPTOR* InterfaceAt(const UsbDeviceObject& usb, size_t offset)
{
    return reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(usb.configuration.data() + offset);
}

// The bus driver's own view of the configuration: interfaces and their settings with endpoints, from
// whatever bytes the function reports (a malformed tail is ignored).
void ParseInterfaces(UsbDeviceObject& usb)
{
    // Walks descriptors by their bLength. For example, a 9-byte configuration descriptor,
    // interface 0 alternate 0 at 9, an endpoint at 18, interface 0 alternate 1 at 25 and endpoints
    // at 34 and 41 give one interface object with settings {9, [18]} and {25, [34, 41]}.
    const auto& bytes = usb.configuration;
    UsbInterfaceObject* current = nullptr;
    for (size_t offset = 0; offset + 2 <= bytes.size();)
    {
        UCHAR length = bytes[offset];
        // A length below 2 would never advance the walk, and one running past the end would read
        // beyond the bytes. Either case ends parsing and keeps what was found so far.
        if (length < 2 || offset + length > bytes.size())
            break;
        UCHAR type = bytes[offset + 1];
        // A descriptor too short for its type is not recorded but is still stepped over by its
        // bLength.
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR))
        {
            // Byte 2 is bInterfaceNumber. Alternate settings share it, so they join one interface
            // object, and their settings are indexed in the order they appear, not by
            // bAlternateSetting.
            UCHAR number = bytes[offset + 2];
            current = nullptr;
            for (auto* candidate : usb.interfaces)
                if (candidate->number == number)
                    current = candidate;
            if (current == nullptr)
            {
                auto object = std::make_unique<UsbInterfaceObject>();
                object->usb = &usb;
                object->number = number;
                // Interface objects are adopted under the USB device object, and the device's
                // interfaces list keeps them in order of first appearance.
                current = static_cast<UsbInterfaceObject*>(
                    Adopt(std::move(object), nullptr, &usb, "the USB target"));
                usb.interfaces.push_back(current);
            }
            current->settings.push_back({offset, {}});
        }
        else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR) &&
                 current != nullptr)
        {
            // An endpoint goes to the latest interface descriptor's last setting. Endpoints before
            // any interface descriptor, and all other descriptor types, are passed over.
            current->settings.back().endpoints.push_back(offset);
        }
        offset += length;
    }
}

// A new setting replaces the interface's pipes: the bus cancels what is in flight on the old ones and
// waits for those completions before the old pipes go.
void ConfigurePipes(UsbInterfaceObject& iface, UCHAR settingIndex)
{
    // Cancellation runs over every old pipe before the first is destroyed;
    // UsbPipeObject::CheckDeletion ends the process if a pipe still has URBs in flight when it is
    // deleted.
    for (auto* pipe : iface.pipes)
        Env().isochronous->CancelPipe(*pipe);
    for (auto* pipe : iface.pipes)
        Destroy(pipe);
    // Old pipe handles end here, so a driver must fetch its pipes again after every setting
    // change, even a change to the setting already current.
    iface.pipes.clear();
    iface.current = settingIndex;
    // settingIndex must index settings. Both callers keep this: SelectConfig passes 0, every
    // interface object gets a setting when it is made, and SelectSetting range-checks.
    for (size_t offset : iface.settings[settingIndex].endpoints)
    {
        auto pipe = std::make_unique<UsbPipeObject>();
        pipe->iface = &iface;
        // The copy stays in bounds because ParseInterfaces recorded only endpoint offsets whose
        // descriptor is at least sizeof(USB_ENDPOINT_DESCRIPTOR) long and inside the
        // configuration.
        std::memcpy(&pipe->endpoint, iface.usb->configuration.data() + offset,
                    sizeof(USB_ENDPOINT_DESCRIPTOR));
        pipe->settingIndex = settingIndex;
        auto* raw = static_cast<UsbPipeObject*>(Adopt(std::move(pipe), nullptr, &iface, "the USB target"));
        auto target = std::make_unique<IoTargetObject>();
        target->pipe = raw;
        // Each pipe gets exactly one I/O target, adopted as its child and pointing back at it.
        raw->target = static_cast<IoTargetObject*>(Adopt(std::move(target), nullptr, raw, "the USB target"));
        iface.pipes.push_back(raw);
    }
}

vq::kmdf::ControlOutcome Transfer(UsbDeviceObject& usb, const vq::kmdf::SetupPacket& setup, uint8_t* data)
{
    // The default-pipe mutex is held across the function's Control call, so control transfers on
    // one device never overlap. This includes the standard requests that configuration and setting
    // selection send.
    std::lock_guard lock(usb.defaultPipe);
    DeviceNode& node = *usb.node;
    {
        // node.mutex covers only the removed check and is released before the function runs, so
        // Control is never called with the node lock held.
        std::lock_guard nodeLock(node.mutex);
        if (node.removed)
            return {static_cast<uint32_t>(STATUS_NO_SUCH_DEVICE), vq::nt::UsbdDeviceGone, 0};
    }
    vq::kmdf::ControlOutcome outcome = node.function.Control(setup, data);
    // The function may report more than was asked. For example, 300 bytes for wLength 255 is cut
    // to 255, so callers never see more than their buffer.
    if (outcome.transferred > setup.wLength)
        outcome.transferred = setup.wLength;
    return outcome;
}

NTSTATUS SendStandard(UsbDeviceObject& usb, UCHAR bmRequestType, UCHAR request, USHORT value, USHORT index)
{
    // No data stage: wLength 0 and a null buffer. Callers pass bmRequestType 0x00 to address the
    // device or 0x01 to address an interface, both host-to-device standard requests.
    vq::kmdf::SetupPacket setup{bmRequestType, request, value, index, 0};
    return static_cast<NTSTATUS>(Transfer(usb, setup, nullptr).status);
}

UsbInterfaceObject* InterfaceOf(WDFUSBINTERFACE handle, const char* function)
{
    return LookupAs<UsbInterfaceObject>(handle, function);
}

UsbDeviceObject* UsbOf(WDFUSBDEVICE handle, const char* function)
{
    return LookupAs<UsbDeviceObject>(handle, function);
}

void FillPipeInformation(const UsbPipeObject& pipe, PWDF_USB_PIPE_INFORMATION info)
{
    // Pipe information is optional; a null pointer leaves nothing to fill.
    if (info == nullptr)
        return;
    if (info->Size != sizeof(WDF_USB_PIPE_INFORMATION))
        Fail("WDF_USB_PIPE_INFORMATION not initialised (WDF_USB_PIPE_INFORMATION_INIT)");
    USHORT packet = pipe.endpoint.wMaxPacketSize;
    // Bits 0–10 give the packet size and bits 11–12 the extra transactions per microframe.
    // wMaxPacketSize 0x1400 gives 1024 × 3 = 3072 here, while MaxPacket() gives 1024.
    info->MaximumPacketSize = (packet & 0x7FF) * (1 + ((packet >> 11) & 3));
    info->EndpointAddress = pipe.endpoint.bEndpointAddress;
    info->Interval = pipe.endpoint.bInterval;
    info->SettingIndex = pipe.settingIndex;
    // The two type bits share USBD_PIPE_TYPE's numbering: 0 control, 1 isochronous, 2 bulk, 3
    // interrupt.
    info->PipeType = static_cast<USBD_PIPE_TYPE>(pipe.endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK);
    info->MaximumTransferSize = 0;
}
} // namespace

extern "C"
{

    NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE Device, PWDF_USB_DEVICE_CREATE_CONFIG Config,
                                                    PWDF_OBJECT_ATTRIBUTES Attributes,
                                                    WDFUSBDEVICE* UsbDevice)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetDeviceCreateWithParameters");
        auto* device = LookupAs<DeviceObject>(Device, "WdfUsbTargetDeviceCreateWithParameters");
        *UsbDevice = nullptr;
        if (Config == nullptr || Config->Size != sizeof(WDF_USB_DEVICE_CREATE_CONFIG))
            Fail("WdfUsbTargetDeviceCreateWithParameters: WDF_USB_DEVICE_CREATE_CONFIG not initialised");
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceCreateWithParameters", injected))
            return injected;
        // A removed device gets STATUS_NO_SUCH_DEVICE, and no object is created.
        if (device->node->removed)
            return STATUS_NO_SUCH_DEVICE;
        auto usb = std::make_unique<UsbDeviceObject>();
        usb->node = device->node;
        usb->contractVersion = Config->USBDClientContractVersion;
        usb->deviceDescriptor = device->node->function.DeviceDescriptor();
        // Sized to exactly sizeof(USB_DEVICE_DESCRIPTOR), padding a short reply with zeros or
        // dropping extra bytes. This lets GetDeviceDescriptor always copy that many bytes.
        usb->deviceDescriptor.resize(sizeof(USB_DEVICE_DESCRIPTOR));
        usb->configuration = device->node->function.ConfigurationDescriptor();
        // Clipped to 65535 bytes so the size fits the USHORT length that RetrieveConfigDescriptor
        // reports.
        if (usb->configuration.size() > 0xFFFF)
            usb->configuration.resize(0xFFFF);
        auto* raw = static_cast<UsbDeviceObject*>(
            Adopt(std::move(usb), Attributes, device, "WdfUsbTargetDeviceCreateWithParameters"));
        // Parsing follows Adopt because the interface objects are adopted under the already
        // adopted USB device object.
        ParseInterfaces(*raw);
        {
            std::lock_guard lock(device->node->mutex);
            // The node records the contract version under its own mutex.
            device->node->usbContractVersion = raw->contractVersion;
        }
        *UsbDevice = static_cast<WDFUSBDEVICE>(raw->Handle());
        return STATUS_SUCCESS;
    }

    void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE UsbDevice,
                                               PUSB_DEVICE_DESCRIPTOR UsbDeviceDescriptor)
    {
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceGetDeviceDescriptor");
        // Copies exactly sizeof(USB_DEVICE_DESCRIPTOR) bytes, which the vector holds after the
        // resize at creation.
        std::memcpy(UsbDeviceDescriptor, usb->deviceDescriptor.data(), sizeof(USB_DEVICE_DESCRIPTOR));
    }

    NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE UsbDevice, PVOID ConfigDescriptor,
                                                        PUSHORT ConfigDescriptorLength)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceRetrieveConfigDescriptor", injected))
            return injected;
        // No truncation: creation clipped configuration to 0xFFFF bytes.
        auto size = static_cast<USHORT>(usb->configuration.size());
        // A null buffer or a too-small length returns the needed size with
        // STATUS_BUFFER_TOO_SMALL, and ConfigDescriptorLength itself must be given. An empty
        // configuration with a null buffer still returns STATUS_BUFFER_TOO_SMALL, with length 0.
        if (ConfigDescriptor == nullptr || *ConfigDescriptorLength < size)
        {
            *ConfigDescriptorLength = size;
            return STATUS_BUFFER_TOO_SMALL;
        }
        // The copy is skipped for an empty configuration, whose data() may be null.
        if (size != 0)
            std::memcpy(ConfigDescriptor, usb->configuration.data(), size);
        *ConfigDescriptorLength = size;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES PipeAttributes,
                                            PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetDeviceSelectConfig");
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceSelectConfig");
        (void)PipeAttributes;
        if (Params == nullptr || Params->Size != sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS))
            Fail("WdfUsbTargetDeviceSelectConfig: WDF_USB_DEVICE_SELECT_CONFIG_PARAMS not initialised");
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceSelectConfig", injected))
            return injected;
        // Multi-interface and interface-pair selections accept any number of interfaces.
        // Single-interface needs exactly one and otherwise returns STATUS_INVALID_PARAMETER. Any
        // other type ends the process.
        switch (Params->Type)
        {
        case WdfUsbTargetDeviceSelectConfigTypeMultiInterface:
        case WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs:
            break;
        case WdfUsbTargetDeviceSelectConfigTypeSingleInterface:
            if (usb->interfaces.size() != 1)
                return STATUS_INVALID_PARAMETER;
            break;
        default:
            Fail("WdfUsbTargetDeviceSelectConfig: a selection type the stand-in does not offer");
        }
        // Byte 5 of the configuration descriptor is bConfigurationValue; if the descriptor is
        // shorter than its fixed size, 1 is sent.
        UCHAR value =
            usb->configuration.size() >= sizeof(USB_CONFIGURATION_DESCRIPTOR) ? usb->configuration[5] : 1;
        NTSTATUS status = SendStandard(*usb, 0x00, USB_REQUEST_SET_CONFIGURATION, value, 0);
        // A failed SET_CONFIGURATION leaves every interface's pipes as they were.
        if (!NT_SUCCESS(status))
            return status;
        // Every interface returns to setting 0 with its pipes rebuilt before any pair is applied.
        for (auto* iface : usb->interfaces)
            ConfigurePipes(*iface, 0);
        if (Params->Type == WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs)
        {
            // Each pair goes through the public WdfUsbInterfaceSelectSetting, so each sends its
            // own SET_INTERFACE. On the first failure that status is returned, and earlier pairs
            // stay selected.
            for (UCHAR i = 0; i < Params->Types.MultiInterface.NumberInterfaces; ++i)
            {
                auto& pair = Params->Types.MultiInterface.Pairs[i];
                WDF_USB_INTERFACE_SELECT_SETTING_PARAMS select;
                WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&select, pair.SettingIndex);
                status = WdfUsbInterfaceSelectSetting(pair.UsbInterface, nullptr, &select);
                if (!NT_SUCCESS(status))
                    return status;
            }
        }
        // Single-interface reports the one interface, which the switch above proved exists, and
        // its pipe count for setting 0. The other types report only the interface count.
        if (Params->Type == WdfUsbTargetDeviceSelectConfigTypeSingleInterface)
        {
            Params->Types.SingleInterface.ConfiguredUsbInterface =
                static_cast<WDFUSBINTERFACE>(usb->interfaces.front()->Handle());
            Params->Types.SingleInterface.NumberConfiguredPipes =
                static_cast<UCHAR>(usb->interfaces.front()->pipes.size());
        }
        else
        {
            Params->Types.MultiInterface.NumberOfConfiguredInterfaces =
                static_cast<UCHAR>(usb->interfaces.size());
        }
        return STATUS_SUCCESS;
    }

    UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE UsbDevice)
    {
        // The count is of parsed interfaces, not bNumInterfaces from the configuration descriptor.
        return static_cast<UCHAR>(UsbOf(UsbDevice, "WdfUsbTargetDeviceGetNumInterfaces")->interfaces.size());
    }

    WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE UsbDevice, UCHAR InterfaceIndex)
    {
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceGetInterface");
        // An index past the end returns a null handle rather than ending the process.
        if (InterfaceIndex >= usb->interfaces.size())
            return nullptr;
        return static_cast<WDFUSBINTERFACE>(usb->interfaces[InterfaceIndex]->Handle());
    }

    NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                                                PWDF_REQUEST_SEND_OPTIONS RequestOptions,
                                                                PWDF_USB_CONTROL_SETUP_PACKET SetupPacket,
                                                                PWDF_MEMORY_DESCRIPTOR MemoryDescriptor,
                                                                PULONG BytesTransferred)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetDeviceSendControlTransferSynchronously");
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceSendControlTransferSynchronously");
        // A request, if given, is only validated; the transfer runs synchronously on this thread
        // either way.
        if (Request != nullptr)
            LookupAs<RequestObject>(Request, "WdfUsbTargetDeviceSendControlTransferSynchronously");
        // Only the options' Size is checked; no other field of the options is read here.
        if (RequestOptions != nullptr && RequestOptions->Size != sizeof(WDF_REQUEST_SEND_OPTIONS))
            Fail("WdfUsbTargetDeviceSendControlTransferSynchronously: WDF_REQUEST_SEND_OPTIONS not "
                 "initialised");
        // Zeroed first so every failure reports 0 bytes.
        if (BytesTransferred != nullptr)
            *BytesTransferred = 0;
        uint8_t* buffer = nullptr;
        size_t length = 0;
        if (MemoryDescriptor != nullptr)
        {
            switch (MemoryDescriptor->Type)
            {
            case WdfMemoryDescriptorTypeBuffer:
                buffer = static_cast<uint8_t*>(MemoryDescriptor->u.BufferType.Buffer);
                length = MemoryDescriptor->u.BufferType.Length;
                break;
            case WdfMemoryDescriptorTypeMdl:
                // An MDL's buffer is taken from its address field, with the length from
                // BufferLength.
                buffer = static_cast<uint8_t*>(MemoryDescriptor->u.MdlType.Mdl->address);
                length = MemoryDescriptor->u.MdlType.BufferLength;
                break;
            case WdfMemoryDescriptorTypeHandle: {
                size_t size;
                buffer =
                    static_cast<uint8_t*>(MemoryBuffer(MemoryDescriptor->u.HandleType.Memory, &size,
                                                       "WdfUsbTargetDeviceSendControlTransferSynchronously"));
                length = size;
                if (MemoryDescriptor->u.HandleType.Offsets != nullptr)
                {
                    auto* offsets = MemoryDescriptor->u.HandleType.Offsets;
                    // The offsets must lie within the memory. For example, 64 bytes with offset 60
                    // and length 8 needs 68 and returns STATUS_INVALID_PARAMETER.
                    if (offsets->BufferOffset + offsets->BufferLength > size)
                        return STATUS_INVALID_PARAMETER;
                    buffer += offsets->BufferOffset;
                    length = offsets->BufferLength;
                }
                break;
            }
            default:
                Fail("WdfUsbTargetDeviceSendControlTransferSynchronously: invalid memory descriptor");
            }
            // A zero-length transfer may carry a null buffer; a nonzero length may not.
            if (buffer == nullptr && length != 0)
                Fail("WdfUsbTargetDeviceSendControlTransferSynchronously: null buffer of %zu bytes", length);
        }
        // A control transfer's data stage carries at most 65535 bytes; the framework does not cut it.
        if (length > 0xFFFF)
            return STATUS_INVALID_PARAMETER;
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceSendControlTransferSynchronously", injected))
            return injected;
        // The driver's wLength is overwritten in its own setup packet with the buffer length, so
        // the data stage always matches the buffer. The packet is then read back through its
        // Generic bytes.
        SetupPacket->Packet.wLength = static_cast<USHORT>(length);
        auto setup = vq::kmdf::SetupPacket::FromBytes(SetupPacket->Generic.Bytes);
        vq::kmdf::ControlOutcome outcome = Transfer(*usb, setup, buffer);
        // BytesTransferred is set only on success, and Transfer has already clipped it to wLength.
        if (BytesTransferred != nullptr && NT_SUCCESS(static_cast<NTSTATUS>(outcome.status)))
            *BytesTransferred = outcome.transferred;
        return static_cast<NTSTATUS>(outcome.status);
    }

    NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                           PWDF_REQUEST_SEND_OPTIONS RequestOptions, PUSHORT String,
                                           PUSHORT NumCharacters, UCHAR StringIndex, USHORT LangID)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetDeviceQueryString");
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceQueryString");
        if (Request != nullptr)
            LookupAs<RequestObject>(Request, "WdfUsbTargetDeviceQueryString");
        (void)RequestOptions;
        // NumCharacters is required: on entry it holds String's capacity in characters, and on
        // return it holds the count.
        if (NumCharacters == nullptr)
            Fail("WdfUsbTargetDeviceQueryString: null NumCharacters");
        NTSTATUS injected;
        if (TakeFailure("WdfUsbTargetDeviceQueryString", injected))
            return injected;
        // A string descriptor's bLength is one byte, so 255 bytes hold any reply. wValue carries
        // the descriptor type in its high byte and the index in its low byte, and wIndex carries
        // the language.
        uint8_t reply[255];
        vq::kmdf::SetupPacket setup{0x80, USB_REQUEST_GET_DESCRIPTOR,
                                    static_cast<uint16_t>(USB_STRING_DESCRIPTOR_TYPE << 8 | StringIndex),
                                    LangID, sizeof reply};
        vq::kmdf::ControlOutcome outcome = Transfer(*usb, setup, reply);
        if (!NT_SUCCESS(static_cast<NTSTATUS>(outcome.status)))
            return static_cast<NTSTATUS>(outcome.status);
        // At least bLength and bDescriptorType must arrive, and the type must be a string
        // descriptor; otherwise the query fails with STATUS_UNSUCCESSFUL.
        if (outcome.transferred < 2 || reply[1] != USB_STRING_DESCRIPTOR_TYPE)
            return STATUS_UNSUCCESSFUL;
        // A bLength larger than what arrived is cut to the bytes received. For example, bLength 10
        // with 6 bytes received gives (6 − 2) / 2 = 2 characters, and bLength 9 gives 3, dropping
        // the odd byte.
        size_t length = std::min<size_t>(reply[0], outcome.transferred);
        auto characters = static_cast<USHORT>(length >= 2 ? (length - 2) / 2 : 0);
        if (String != nullptr)
        {
            // A String buffer too small for the text gets the first characters and success, with
            // NumCharacters set to the number copied. The result is not null-terminated.
            USHORT count = std::min(*NumCharacters, characters);
            for (USHORT i = 0; i < count; ++i)
                String[i] = static_cast<USHORT>(reply[2 + 2 * i] | reply[3 + 2 * i] << 8);
            *NumCharacters = count;
        }
        else
        {
            *NumCharacters = characters;
        }
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE UsbDevice, PULONG CurrentFrameNumber)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceRetrieveCurrentFrameNumber");
        // The frame number is read from the node's bus clock, with no removal check, so it
        // succeeds after removal too.
        auto* usb = UsbOf(UsbDevice, "WdfUsbTargetDeviceRetrieveCurrentFrameNumber");
        *CurrentFrameNumber = usb->node->pnp.clock.Frame();
        return STATUS_SUCCESS;
    }

    BYTE WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE UsbInterface)
    {
        return InterfaceOf(UsbInterface, "WdfUsbInterfaceGetInterfaceNumber")->number;
    }

    BYTE WdfUsbInterfaceGetNumEndpoints(WDFUSBINTERFACE UsbInterface, UCHAR SettingIndex)
    {
        auto* iface = InterfaceOf(UsbInterface, "WdfUsbInterfaceGetNumEndpoints");
        // An unknown setting yields 0 rather than ending the process.
        if (SettingIndex >= iface->settings.size())
            return 0;
        // This is the descriptor's own bNumEndpoints, which can differ from the endpoints
        // ParseInterfaces found for the setting, and so from the pipes that setting gets.
        return InterfaceAt(*iface->usb, iface->settings[SettingIndex].offset)->bNumEndpoints;
    }

    void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE UsbInterface, UCHAR SettingIndex,
                                      PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor)
    {
        auto* iface = InterfaceOf(UsbInterface, "WdfUsbInterfaceGetDescriptor");
        // An unknown setting leaves a zero-filled descriptor.
        if (SettingIndex >= iface->settings.size())
        {
            RtlZeroMemory(InterfaceDescriptor, sizeof(USB_INTERFACE_DESCRIPTOR));
            return;
        }
        std::memcpy(InterfaceDescriptor, InterfaceAt(*iface->usb, iface->settings[SettingIndex].offset),
                    sizeof(USB_INTERFACE_DESCRIPTOR));
    }

    NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE UsbInterface,
                                          PWDF_OBJECT_ATTRIBUTES PipesAttributes,
                                          PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS Params)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbInterfaceSelectSetting");
        auto* iface = InterfaceOf(UsbInterface, "WdfUsbInterfaceSelectSetting");
        (void)PipesAttributes;
        if (Params == nullptr || Params->Size != sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS))
            Fail("WdfUsbInterfaceSelectSetting: WDF_USB_INTERFACE_SELECT_SETTING_PARAMS not initialised");
        // settings.size() stands for no match, so an unmatched descriptor is caught by the range
        // check below.
        size_t index = iface->settings.size();
        if (Params->Type == WdfUsbInterfaceSelectSettingTypeSetting)
            index = Params->Types.Interface.SettingIndex;
        else if (Params->Type == WdfUsbInterfaceSelectSettingTypeDescriptor)
        {
            const USB_INTERFACE_DESCRIPTOR* wanted = Params->Types.Descriptor.InterfaceDescriptor;
            if (wanted == nullptr)
                return STATUS_INVALID_PARAMETER;
            // Both interface number and alternate setting must match; since all settings carry
            // this interface's number, a descriptor from another interface never matches. If
            // several settings match, the last one wins.
            for (size_t i = 0; i < iface->settings.size(); ++i)
            {
                const USB_INTERFACE_DESCRIPTOR* setting = InterfaceAt(*iface->usb, iface->settings[i].offset);
                if (setting->bInterfaceNumber == wanted->bInterfaceNumber &&
                    setting->bAlternateSetting == wanted->bAlternateSetting)
                    index = i;
            }
        }
        else
            Fail("WdfUsbInterfaceSelectSetting: a selection type the stand-in does not offer");
        if (index >= iface->settings.size())
            return STATUS_INVALID_PARAMETER;
        NTSTATUS injected;
        // Injected failures come after validation, and any failure leaves the current pipes
        // untouched.
        if (TakeFailure("WdfUsbInterfaceSelectSetting", injected))
            return injected;
        // The value sent is the setting's bAlternateSetting, which need not equal its index. With
        // settings listed as alternates 0 and 2, index 1 sends 2.
        UCHAR alternate = InterfaceAt(*iface->usb, iface->settings[index].offset)->bAlternateSetting;
        // An interface-recipient SET_INTERFACE, with the interface number in wIndex.
        NTSTATUS status =
            SendStandard(*iface->usb, 0x01, USB_REQUEST_SET_INTERFACE, alternate, iface->number);
        if (!NT_SUCCESS(status))
            return status;
        // Runs even when the setting is already current, so the pipes are always rebuilt and their
        // old handles end.
        ConfigurePipes(*iface, static_cast<UCHAR>(index));
        return STATUS_SUCCESS;
    }

    BYTE WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE Interface)
    {
        // This is the index into the parsed settings, not bAlternateSetting.
        return InterfaceOf(Interface, "WdfUsbInterfaceGetConfiguredSettingIndex")->current;
    }

    BYTE WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE UsbInterface)
    {
        return static_cast<BYTE>(
            InterfaceOf(UsbInterface, "WdfUsbInterfaceGetNumConfiguredPipes")->pipes.size());
    }

    WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE UsbInterface, UCHAR PipeIndex,
                                                PWDF_USB_PIPE_INFORMATION PipeInfo)
    {
        auto* iface = InterfaceOf(UsbInterface, "WdfUsbInterfaceGetConfiguredPipe");
        // An out-of-range index returns null and leaves PipeInfo untouched.
        if (PipeIndex >= iface->pipes.size())
            return nullptr;
        FillPipeInformation(*iface->pipes[PipeIndex], PipeInfo);
        return static_cast<WDFUSBPIPE>(iface->pipes[PipeIndex]->Handle());
    }

    void WdfUsbTargetPipeGetInformation(WDFUSBPIPE Pipe, PWDF_USB_PIPE_INFORMATION PipeInformation)
    {
        FillPipeInformation(*LookupAs<UsbPipeObject>(Pipe, "WdfUsbTargetPipeGetInformation"),
                            PipeInformation);
    }

} // extern "C"
