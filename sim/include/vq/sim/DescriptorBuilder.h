#pragma once
// Builds the device, configuration and string descriptors of a simulated interface from its
// description, quirks included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vq/sim/Uac2Description.h>

namespace vq::sim
{

// Interface numbers and entity ids of the well-formed layout.
struct Uac2Layout
{
    static constexpr uint8_t ControlInterface = 0;
    static constexpr uint8_t PlaybackInterface = 1;
    static constexpr uint8_t CaptureInterface = 2;
    static constexpr uint8_t CaptureInputTerminal = 1;  // the analogue inputs
    static constexpr uint8_t CaptureOutputTerminal = 2; // USB streaming, to the host
    static constexpr uint8_t PlaybackInputTerminal = 3; // USB streaming, from the host
    static constexpr uint8_t PlaybackOutputTerminal = 4;
    static constexpr uint8_t PlaybackEndpoint = 0x01;
    static constexpr uint8_t CaptureEndpoint = 0x82;
    static constexpr uint8_t FeedbackEndpoint = 0x81;
    static constexpr uint8_t ManufacturerString = 1;
    static constexpr uint8_t ProductString = 2;
    static constexpr uint8_t SerialString = 3;
};

std::vector<uint8_t> BuildDeviceDescriptor(const Uac2Description& description);
std::vector<uint8_t> BuildConfigurationDescriptor(const Uac2Description& description);
// The string descriptor of an index for a language; index 0 is the language table (0x0409).
// Empty when the interface has no such string (it stalls the request).
std::optional<std::vector<uint8_t>> BuildStringDescriptor(const Uac2Description& description, uint8_t index,
                                                          uint16_t languageId);
// The GET RANGE reply: the raw block when the description has one, else the count and subranges.
std::vector<uint8_t> BuildRangeBlock(const Uac2Description& description);
// wMaxPacketSize for a side: one more sample per microframe than the highest rate needs.
uint16_t DefaultMaxPacket(const Uac2Description& description, uint8_t channels);

std::u16string Utf16FromUtf8(const std::string& text);

} // namespace vq::sim
