#pragma once
// USB Audio Class 2.0 descriptor codes and the byte positions of the fields the driver reads. Every
// descriptor the driver keeps a pointer to is at least as long as the last field it reads from it, so
// that no read leaves the descriptor, and so none leaves the copy of the configuration descriptor.
#include <usb.h>

constexpr UCHAR AudioInterfaceClass = 0x01;
constexpr UCHAR AudioControlSubclass = 0x01;
constexpr UCHAR AudioStreamingSubclass = 0x02;
constexpr UCHAR Uac2InterfaceProtocol = 0x20;
constexpr UCHAR ClassSpecificInterfaceType = 0x24;

constexpr UCHAR AcHeaderSubtype = 0x01;
constexpr UCHAR InputTerminalSubtype = 0x02;
constexpr UCHAR OutputTerminalSubtype = 0x03;
constexpr UCHAR ClockSelectorSubtype = 0x0B;
constexpr UCHAR AsGeneralSubtype = 0x01;
constexpr UCHAR FormatTypeSubtype = 0x02;

constexpr USHORT UsbStreamingTerminalType = 0x0101;
constexpr UCHAR EndpointUsageMask = 0x30;
constexpr UCHAR FeedbackEndpointUsage = 0x10;

// Field offsets within the class-specific descriptors.
constexpr ULONG DescriptorSubtypeOffset = 2;
constexpr ULONG AcHeaderTotalLengthOffset = 6;
constexpr ULONG TerminalIdOffset = 3;
constexpr ULONG TerminalTypeOffset = 4;
constexpr ULONG InputTerminalChannelsOffset = 8;
constexpr ULONG InputTerminalChannelNamesOffset = 13;
constexpr ULONG ClockSelectorFirstSourceOffset = 5;
constexpr ULONG AsGeneralTerminalLinkOffset = 3;
constexpr ULONG AsGeneralChannelsOffset = 10;
constexpr ULONG FormatSubslotSizeOffset = 4;

// Shortest descriptor of each kind that holds every field the driver reads from it.
constexpr UCHAR ClassDescriptorMinimumLength = DescriptorSubtypeOffset + 1;
constexpr UCHAR AcHeaderMinimumLength = AcHeaderTotalLengthOffset + 2;
constexpr UCHAR InputTerminalMinimumLength = InputTerminalChannelNamesOffset + 1;
constexpr UCHAR OutputTerminalMinimumLength = TerminalTypeOffset + 2;
constexpr UCHAR ClockSelectorMinimumLength = ClockSelectorFirstSourceOffset + 1;
constexpr UCHAR AsGeneralMinimumLength = AsGeneralTerminalLinkOffset + 1;
constexpr UCHAR FormatTypeMinimumLength = FormatSubslotSizeOffset + 1;
constexpr UCHAR InterfaceDescriptorMinimumLength = sizeof(USB_INTERFACE_DESCRIPTOR);
constexpr UCHAR EndpointDescriptorMinimumLength = sizeof(USB_ENDPOINT_DESCRIPTOR);

inline UCHAR DescriptorByte(const UCHAR* Descriptor, ULONG Offset)
{
    return Descriptor[Offset];
}

inline USHORT DescriptorWord(const UCHAR* Descriptor, ULONG Offset)
{
    return static_cast<USHORT>(Descriptor[Offset] | (Descriptor[Offset + 1] << 8));
}
