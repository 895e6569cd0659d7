/*
 * Declares the USB side of the framework API that the driver calls. Setup-packet builders fill an
 * 8-byte control setup packet. Select-config and select-setting parameter structures choose how
 * interfaces get configured, and pipe information and completion parameters describe configured
 * pipes and finished transfers. The driver creates a USB target device, selects a configuration
 * through it, then walks from interfaces to their configured pipes. Each pipe yields an I/O target
 * and a pipe handle, so an isochronous URB created on the device can be formatted for a pipe and
 * sent to that target. Each INIT helper zeroes its whole structure before setting fields, so any
 * member it does not set reads as zero.
 */
#pragma once
// The framework's USB target (version 1.11 names and signatures): the USB device, its interfaces and
// their configured pipes, synchronous control transfers and string queries, isochronous URBs and the
// pipes' I/O targets that carry them.
#include <usbdlib.h>
#include <wdf.h>

typedef enum _WDF_USB_BMREQUEST_DIRECTION
{
    BmRequestHostToDevice = 0,
    BmRequestDeviceToHost = 1
} WDF_USB_BMREQUEST_DIRECTION;

typedef enum _WDF_USB_BMREQUEST_TYPE
{
    BmRequestStandard = 0,
    BmRequestClass = 1,
    BmRequestVendor = 2
} WDF_USB_BMREQUEST_TYPE;

typedef enum _WDF_USB_BMREQUEST_RECIPIENT
{
    BmRequestToDevice = 0,
    BmRequestToInterface = 1,
    BmRequestToEndpoint = 2,
    BmRequestToOther = 3
} WDF_USB_BMREQUEST_RECIPIENT;

#pragma pack(push, 1)
// Packet gives named access to the fields and Generic gives the same eight bytes raw. pack(1)
// keeps bRequest, wValue, wIndex and wLength at byte offsets 1, 2, 4 and 6 with no padding.
typedef union _WDF_USB_CONTROL_SETUP_PACKET {
    struct
    {
        union {
            struct
            {
                // On compilers that allocate bit-fields from the low bit, as GCC does on
                // little-endian targets, these fill bmRequestType as Recipient bits 0-1, Reserved
                // 2-4, Type 5-6 and Dir bit 7. For example, a device-to-host vendor request to an
                // interface (Dir 1, Type 2, Recipient 1) gives Byte 0x80 | 0x40 | 0x01 = 0xC1.
                BYTE Recipient : 2;
                BYTE Reserved : 3;
                BYTE Type : 2;
                BYTE Dir : 1;
            } Request;
            BYTE Byte;
        } bm;
        BYTE bRequest;
        union {
            struct
            {
                // Bytes splits Value by memory order, so LowByte is the low half of Value only on
                // a little-endian host.
                BYTE LowByte;
                BYTE HiByte;
            } Bytes;
            USHORT Value;
        } wValue;
        union {
            struct
            {
                BYTE LowByte;
                BYTE HiByte;
            } Bytes;
            USHORT Value;
        } wIndex;
        // None of the INIT helpers below write wLength, so it is still zero after they run.
        USHORT wLength;
    } Packet;
    struct
    {
        BYTE Bytes[8];
    } Generic;
} WDF_USB_CONTROL_SETUP_PACKET, *PWDF_USB_CONTROL_SETUP_PACKET;
#pragma pack(pop)
// A layout change to the union fails compilation here instead of producing a packet of the wrong
// size.
static_assert(sizeof(WDF_USB_CONTROL_SETUP_PACKET) == 8);

// Zeroes all eight bytes and then writes the standard type. The class and vendor variants call
// this and overwrite only Type, so the Reserved bits and wLength stay zero in all three. Enum
// values wider than their bit-field are cut to the low bits: Direction keeps bit 0 and Recipient
// keeps bits 0-1.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT(PWDF_USB_CONTROL_SETUP_PACKET Packet,
                                              WDF_USB_BMREQUEST_DIRECTION Direction,
                                              WDF_USB_BMREQUEST_RECIPIENT Recipient, BYTE Request,
                                              USHORT Value, USHORT Index)
{
    RtlZeroMemory(Packet, sizeof(WDF_USB_CONTROL_SETUP_PACKET));
    Packet->Packet.bm.Request.Dir = static_cast<BYTE>(Direction);
    Packet->Packet.bm.Request.Type = static_cast<BYTE>(BmRequestStandard);
    Packet->Packet.bm.Request.Recipient = static_cast<BYTE>(Recipient);
    Packet->Packet.bRequest = Request;
    // Value and Index are stored as host-order USHORTs into the two-byte fields.
    Packet->Packet.wValue.Value = Value;
    Packet->Packet.wIndex.Value = Index;
}

inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(PWDF_USB_CONTROL_SETUP_PACKET Packet,
                                                    WDF_USB_BMREQUEST_DIRECTION Direction,
                                                    WDF_USB_BMREQUEST_RECIPIENT Recipient, BYTE Request,
                                                    USHORT Value, USHORT Index)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT(Packet, Direction, Recipient, Request, Value, Index);
    // This must come after the base helper, because that helper zeroes the packet and sets the
    // standard type first.
    Packet->Packet.bm.Request.Type = static_cast<BYTE>(BmRequestClass);
}

inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(PWDF_USB_CONTROL_SETUP_PACKET Packet,
                                                     WDF_USB_BMREQUEST_DIRECTION Direction,
                                                     WDF_USB_BMREQUEST_RECIPIENT Recipient, BYTE Request,
                                                     USHORT Value, USHORT Index)
{
    WDF_USB_CONTROL_SETUP_PACKET_INIT(Packet, Direction, Recipient, Request, Value, Index);
    // Same order as the class variant: the base helper runs first, then Type is replaced.
    Packet->Packet.bm.Request.Type = static_cast<BYTE>(BmRequestVendor);
}

// ---- The USB target device ----
typedef struct _WDF_USB_DEVICE_CREATE_CONFIG
{
    ULONG Size;
    ULONG USBDClientContractVersion;
} WDF_USB_DEVICE_CREATE_CONFIG, *PWDF_USB_DEVICE_CREATE_CONFIG;

// The contract version given here decides whether WdfUsbTargetDeviceCreateIsochUrb can be used on
// the resulting target.
inline void WDF_USB_DEVICE_CREATE_CONFIG_INIT(PWDF_USB_DEVICE_CREATE_CONFIG Config,
                                              ULONG USBDClientContractVersion)
{
    RtlZeroMemory(Config, sizeof(WDF_USB_DEVICE_CREATE_CONFIG));
    Config->Size = sizeof(WDF_USB_DEVICE_CREATE_CONFIG);
    Config->USBDClientContractVersion = USBDClientContractVersion;
}

// Type selects which member of the Types union in the select-config parameters applies. Invalid is
// zero, so a zeroed structure that no INIT helper has touched carries no usable type.
typedef enum _WdfUsbTargetDeviceSelectConfigType
{
    WdfUsbTargetDeviceSelectConfigTypeInvalid = 0,
    WdfUsbTargetDeviceSelectConfigTypeDeconfig = 1,
    WdfUsbTargetDeviceSelectConfigTypeSingleInterface = 2,
    WdfUsbTargetDeviceSelectConfigTypeMultiInterface = 3,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs = 4,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor = 5,
    WdfUsbTargetDeviceSelectConfigTypeUrb = 6
} WdfUsbTargetDeviceSelectConfigType;

typedef struct _WDF_USB_INTERFACE_SETTING_PAIR
{
    WDFUSBINTERFACE UsbInterface;
    UCHAR SettingIndex;
} WDF_USB_INTERFACE_SETTING_PAIR, *PWDF_USB_INTERFACE_SETTING_PAIR;

// Only the union member matching Type is meaningful. MultiInterface serves both the MultiInterface
// and InterfacesPairs types. The helpers below leave NumberConfiguredPipes, ConfiguredUsbInterface
// and NumberOfConfiguredInterfaces at zero.
typedef struct _WDF_USB_DEVICE_SELECT_CONFIG_PARAMS
{
    ULONG Size;
    WdfUsbTargetDeviceSelectConfigType Type;
    union {
        struct
        {
            PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
            PUSB_INTERFACE_DESCRIPTOR* InterfaceDescriptors;
            ULONG NumInterfaceDescriptors;
        } Descriptor;
        struct
        {
            PURB Urb;
        } Urb;
        struct
        {
            UCHAR NumberConfiguredPipes;
            WDFUSBINTERFACE ConfiguredUsbInterface;
        } SingleInterface;
        struct
        {
            UCHAR NumberInterfaces;
            PWDF_USB_INTERFACE_SETTING_PAIR Pairs;
            UCHAR NumberOfConfiguredInterfaces;
        } MultiInterface;
    } Types;
} WDF_USB_DEVICE_SELECT_CONFIG_PARAMS, *PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS;

// With both a pairs array and a nonzero count, the type becomes InterfacesPairs and only the
// pointer is stored, so the array must stay valid until the select call reads it. If either is
// missing, the type falls back to MultiInterface and the count is dropped. That covers the
// defaults (0, nullptr) and also a count of 3 with nullptr.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params, UCHAR NumberInterfaces = 0,
    PWDF_USB_INTERFACE_SETTING_PAIR SettingPairs = nullptr)
{
    RtlZeroMemory(Params, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    Params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    if (SettingPairs != nullptr && NumberInterfaces != 0)
    {
        Params->Type = WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs;
        Params->Types.MultiInterface.NumberInterfaces = NumberInterfaces;
        Params->Types.MultiInterface.Pairs = SettingPairs;
    }
    else
    {
        Params->Type = WdfUsbTargetDeviceSelectConfigTypeMultiInterface;
    }
}

// Chooses single-interface configuration; the SingleInterface result members stay zero here.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params)
{
    RtlZeroMemory(Params, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    Params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    Params->Type = WdfUsbTargetDeviceSelectConfigTypeSingleInterface;
}

// WdfUsbTargetPipeGetType returns this enum. The PipeType field of the pipe information uses
// USBD_PIPE_TYPE from usbdlib.h instead, whose numbering need not match these values.
typedef enum _WDF_USB_PIPE_TYPE
{
    WdfUsbPipeTypeInvalid = 0,
    WdfUsbPipeTypeControl,
    WdfUsbPipeTypeIsochronous,
    WdfUsbPipeTypeBulk,
    WdfUsbPipeTypeInterrupt
} WDF_USB_PIPE_TYPE;

// Tells which Parameters member of the USB completion parameters applies. Parameters declares
// members only for the PipeUrb and DeviceUrb types.
typedef enum _WDF_USB_REQUEST_TYPE
{
    WdfUsbRequestTypeInvalid = 0,
    WdfUsbRequestTypeNoFormat,
    WdfUsbRequestTypeDeviceString,
    WdfUsbRequestTypeDeviceControlTransfer,
    WdfUsbRequestTypeDeviceUrb,
    WdfUsbRequestTypePipeWrite,
    WdfUsbRequestTypePipeRead,
    WdfUsbRequestTypePipeUrb
} WDF_USB_REQUEST_TYPE;

// The USB part of a request's completion parameters (WDF_REQUEST_COMPLETION_PARAMS.Parameters.Usb).
typedef struct _WDF_USB_REQUEST_COMPLETION_PARAMS
{
    // USB-level status, kept apart from the NTSTATUS in the enclosing completion parameters'
    // IoStatus.
    USBD_STATUS UsbdStatus;
    WDF_USB_REQUEST_TYPE Type;
    union {
        struct
        {
            WDFMEMORY Buffer;
        } PipeUrb;
        struct
        {
            WDFMEMORY Buffer;
        } DeviceUrb;
    } Parameters;
} WDF_USB_REQUEST_COMPLETION_PARAMS;

// Filled by WdfUsbInterfaceGetConfiguredPipe or WdfUsbTargetPipeGetInformation. The caller runs
// WDF_USB_PIPE_INFORMATION_INIT first so that Size is set.
typedef struct _WDF_USB_PIPE_INFORMATION
{
    ULONG Size;
    ULONG MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    UCHAR SettingIndex;
    USBD_PIPE_TYPE PipeType;
    ULONG MaximumTransferSize;
} WDF_USB_PIPE_INFORMATION, *PWDF_USB_PIPE_INFORMATION;

inline void WDF_USB_PIPE_INFORMATION_INIT(PWDF_USB_PIPE_INFORMATION Info)
{
    RtlZeroMemory(Info, sizeof(WDF_USB_PIPE_INFORMATION));
    Info->Size = sizeof(WDF_USB_PIPE_INFORMATION);
}

// These values start at 0x10, so they never coincide with the select-config types 0 to 6 kept in
// the similar Type field.
typedef enum _WdfUsbTargetDeviceSelectSettingType
{
    WdfUsbInterfaceSelectSettingTypeDescriptor = 0x10,
    WdfUsbInterfaceSelectSettingTypeSetting = 0x11,
    WdfUsbInterfaceSelectSettingTypeUrb = 0x12
} WdfUsbTargetDeviceSelectSettingType;

// As with the select-config parameters, only the union member that matches Type is read.
typedef struct _WDF_USB_INTERFACE_SELECT_SETTING_PARAMS
{
    ULONG Size;
    WdfUsbTargetDeviceSelectSettingType Type;
    union {
        struct
        {
            PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
        } Descriptor;
        struct
        {
            UCHAR SettingIndex;
        } Interface;
        struct
        {
            PURB Urb;
        } Urb;
    } Types;
} WDF_USB_INTERFACE_SELECT_SETTING_PARAMS, *PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS;

// Stores only the descriptor pointer, so the descriptor must outlive the
// WdfUsbInterfaceSelectSetting call that uses it.
inline void WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_DESCRIPTOR(
    PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS Params, PUSB_INTERFACE_DESCRIPTOR Interface)
{
    RtlZeroMemory(Params, sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS));
    Params->Size = sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS);
    Params->Type = WdfUsbInterfaceSelectSettingTypeDescriptor;
    Params->Types.Descriptor.InterfaceDescriptor = Interface;
}

// Selects by alternate-setting index, held in a UCHAR, so only settings 0 to 255 can be named.
inline void WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(
    PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS Params, UCHAR SettingIndex)
{
    RtlZeroMemory(Params, sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS));
    Params->Size = sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS);
    Params->Type = WdfUsbInterfaceSelectSettingTypeSetting;
    Params->Types.Interface.SettingIndex = SettingIndex;
}

extern "C"
{
    // Config is expected to have been through WDF_USB_DEVICE_CREATE_CONFIG_INIT, so its Size and
    // contract version are set.
    NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE Device, PWDF_USB_DEVICE_CREATE_CONFIG Config,
                                                    PWDF_OBJECT_ATTRIBUTES Attributes,
                                                    WDFUSBDEVICE* UsbDevice);
    void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE UsbDevice,
                                               PUSB_DEVICE_DESCRIPTOR UsbDeviceDescriptor);
    // The length is passed by pointer so that a length can be reported back, and being a USHORT it
    // caps a descriptor at 65535 bytes.
    NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE UsbDevice, PVOID ConfigDescriptor,
                                                        PUSHORT ConfigDescriptorLength);
    NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES PipeAttributes,
                                            PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS Params);
    UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE UsbDevice);
    // InterfaceIndex is a zero-based position below WdfUsbTargetDeviceGetNumInterfaces, distinct
    // from the number returned by WdfUsbInterfaceGetInterfaceNumber.
    WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE UsbDevice, UCHAR InterfaceIndex);
    // Blocks the caller until the transfer ends. The setup packet built by the helpers above goes
    // in SetupPacket, and BytesTransferred reports how much moved.
    NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                                                PWDF_REQUEST_SEND_OPTIONS RequestOptions,
                                                                PWDF_USB_CONTROL_SETUP_PACKET SetupPacket,
                                                                PWDF_MEMORY_DESCRIPTOR MemoryDescriptor,
                                                                PULONG BytesTransferred);
    // String and NumCharacters work in USHORT units, not bytes.
    NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                           PWDF_REQUEST_SEND_OPTIONS RequestOptions, PUSHORT String,
                                           PUSHORT NumCharacters, UCHAR StringIndex, USHORT LangID);
    NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE UsbDevice, PULONG CurrentFrameNumber);

    BYTE WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE UsbInterface);
    // SettingIndex names any alternate setting, not only the configured one, so the count can
    // differ from WdfUsbInterfaceGetNumConfiguredPipes.
    BYTE WdfUsbInterfaceGetNumEndpoints(WDFUSBINTERFACE UsbInterface, UCHAR SettingIndex);
    void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE UsbInterface, UCHAR SettingIndex,
                                      PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor);
    NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE UsbInterface,
                                          PWDF_OBJECT_ATTRIBUTES PipesAttributes,
                                          PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS Params);
    BYTE WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE Interface);
    BYTE WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE UsbInterface);
    // PipeIndex counts below WdfUsbInterfaceGetNumConfiguredPipes for the selected setting.
    // PipeInfo is to be initialised with WDF_USB_PIPE_INFORMATION_INIT before the call.
    WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE UsbInterface, UCHAR PipeIndex,
                                                PWDF_USB_PIPE_INFORMATION PipeInfo);

    void WdfUsbTargetPipeGetInformation(WDFUSBPIPE Pipe, PWDF_USB_PIPE_INFORMATION PipeInformation);
    WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE Pipe);
    BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe);
    BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe);
    // The pipe's I/O target, to which requests formatted for the pipe are sent.
    WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe);
    // The pipe handle that a URB for this pipe carries.
    USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE UsbPipe);
    // Formats a request to carry the URB in UrbMemory (from UrbMemoryOffset) to the pipe.
    NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE PIPE, WDFREQUEST Request, WDFMEMORY UrbMemory,
                                                 PWDFMEMORY_OFFSET UrbMemoryOffset);

    // A zeroed isochronous URB with room for NumberOfIsochPackets packets, in a memory object whose
    // default parent is the USB target. Needs a USB target created with client contract version 0x602.
    NTSTATUS WdfUsbTargetDeviceCreateIsochUrb(WDFUSBDEVICE UsbDevice, PWDF_OBJECT_ATTRIBUTES Attributes,
                                              ULONG NumberOfIsochPackets, WDFMEMORY* UrbMemory, PURB* Urb);
}
