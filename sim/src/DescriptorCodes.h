#pragma once
// The USB and USB Audio Class 2.0 codes that the descriptor builder writes and the layout reads back.
#include <cstdint>

namespace vq::sim::descriptor
{

inline constexpr uint8_t InterfaceType = 0x04;
inline constexpr uint8_t EndpointType = 0x05;
inline constexpr uint8_t ClassInterfaceType = 0x24;
inline constexpr uint8_t ClassEndpointType = 0x25;

inline constexpr uint8_t AudioClass = 0x01;
inline constexpr uint8_t ControlSubclass = 0x01;
inline constexpr uint8_t StreamingSubclass = 0x02;
inline constexpr uint8_t Uac2Protocol = 0x20;

// Class-specific descriptor subtypes: audio control, then audio streaming.
inline constexpr uint8_t HeaderSubtype = 0x01;
inline constexpr uint8_t InputTerminalSubtype = 0x02;
inline constexpr uint8_t OutputTerminalSubtype = 0x03;
inline constexpr uint8_t ClockSourceSubtype = 0x0A;
inline constexpr uint8_t ClockSelectorSubtype = 0x0B;
inline constexpr uint8_t GeneralSubtype = 0x01;
inline constexpr uint8_t FormatSubtype = 0x02;

// bmAttributes of an endpoint: the transfer type, and the usage of an isochronous one.
inline constexpr uint8_t TransferTypeMask = 0x03;
inline constexpr uint8_t IsochronousTransfer = 0x01;
inline constexpr uint8_t UsageMask = 0x30;
inline constexpr uint8_t FeedbackUsage = 0x10;

} // namespace vq::sim::descriptor
