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

// Composes a configuration descriptor of any layout, one descriptor after another, for interfaces that
// are not laid out as the family's (a raw configuration). Build fills in what depends on the whole:
// the configuration's wTotalLength and bNumInterfaces, every interface descriptor's bNumEndpoints and
// every audio-control header's wTotalLength (the class-specific descriptors up to the next interface).
class ConfigurationBuilder
{
public:
    // Audio-control interface (alternate setting 0) and its class-specific header: a USB Audio Class
    // 2.0 header for protocol 0x20, a version 1 header (no streaming interfaces named) for any other.
    ConfigurationBuilder& ControlInterface(uint8_t number, uint8_t protocol = 0x20);
    ConfigurationBuilder& ClockSource(uint8_t id);
    ConfigurationBuilder& ClockSelector(uint8_t id, const std::vector<uint8_t>& inputs);
    ConfigurationBuilder& InputTerminal(uint8_t id, uint16_t type, uint8_t clock, uint8_t channels,
                                        uint8_t channelNames = 0);
    ConfigurationBuilder& OutputTerminal(uint8_t id, uint16_t type, uint8_t source, uint8_t clock);
    // An alternate setting of an audio-streaming interface.
    ConfigurationBuilder& StreamingInterface(uint8_t number, uint8_t alternate, uint8_t protocol = 0x20);
    // AS_GENERAL (PCM) of the setting and its FORMAT_TYPE I.
    ConfigurationBuilder& General(uint8_t terminalLink, uint8_t channels);
    ConfigurationBuilder& Format(uint8_t subslotSize, uint8_t bitResolution);
    // An asynchronous isochronous data endpoint with its class-specific descriptor.
    ConfigurationBuilder& DataEndpoint(uint8_t address, uint16_t maxPacket, uint8_t interval);
    // An isochronous feedback endpoint (4-byte packets).
    ConfigurationBuilder& FeedbackEndpoint(uint8_t address, uint8_t interval);
    // Any other descriptor, as it stands.
    ConfigurationBuilder& Descriptor(std::vector<uint8_t> bytes);

    std::vector<uint8_t> Build() const;

private:
    std::vector<std::vector<uint8_t>> descriptors_;
};

// USB terminal types of the descriptors above.
inline constexpr uint16_t UsbStreamingTerminal = 0x0101;
inline constexpr uint16_t LineConnectorTerminal = 0x0603;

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
