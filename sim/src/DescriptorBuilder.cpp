/*
 * Builds the USB descriptors of a simulated USB Audio Class 2.0 device from a Uac2Description: the
 * device, configuration and string descriptors, and the sampling-frequency range block. Each
 * anonymous helper returns one descriptor as its own byte vector. AudioFunction assembles these
 * into an association descriptor, an audio-control interface and streaming interfaces, and
 * BuildConfigurationDescriptor joins them under a configuration header, applies the quirks (raw
 * replacement, an inserted zero-length descriptor, truncation) and patches the totals.
 * ConfigurationBuilder takes descriptors one call at a time, and Build derives endpoint counts,
 * header totals and the interface count from them. Every multi-byte field is written
 * little-endian.
 */
#include <vq/sim/DescriptorBuilder.h>

#include <algorithm>

#include "DescriptorCodes.h"

namespace vq::sim
{
namespace
{
using Bytes = std::vector<uint8_t>;

using namespace descriptor;

// Low byte first, as USB descriptors store words: 0x0409 becomes 09 04.
void Put16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Two little-endian halves, low half first, so 0x00010002 becomes 02 00 01 00.
void Put32(Bytes& bytes, uint32_t value)
{
    Put16(bytes, static_cast<uint16_t>(value));
    Put16(bytes, static_cast<uint16_t>(value >> 16));
}

// When the clock-selector quirk is on, terminals name the selector as their clock, otherwise the
// clock source itself.
uint8_t ClockOfTerminals(const Uac2Description& d)
{
    return d.quirks.clockSelector ? d.clockSelectorId : d.clockSourceId;
}

// The standard 9-byte interface descriptor. The final iInterface byte is 0, so the interface has
// no string.
Bytes InterfaceDescriptor(uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls, uint8_t subclass,
                          uint8_t protocol)
{
    return {9, InterfaceType, number, alternate, endpoints, cls, subclass, protocol, 0};
}

// The audio-control header of USB Audio Class 2.0, wTotalLength 0 until the total is known.
Bytes Uac2Header()
{
    // bcdADC is written as 00 02, and closeHeader in Build tests byte 4 for 0x02 to find
    // wTotalLength at offsets 6 and 7. These are the offsets AudioFunction patches.
    Bytes bytes = {9, ClassInterfaceType, HeaderSubtype, 0x00, 0x02, 0x08};
    Put16(bytes, 0); // wTotalLength
    bytes.push_back(0);
    return bytes;
}

// 8 bytes: clock ID, then fixed bmAttributes and bmControls, with bAssocTerminal and iClockSource
// both 0.
Bytes ClockSourceDescriptor(uint8_t id)
{
    return {8, ClassInterfaceType, ClockSourceSubtype, id, 0x03, 0x07, 0, 0};
}

// bLength grows with the input list. With two inputs it is 9: five header bytes, the two input
// IDs, bmControls and iClockSelector.
Bytes ClockSelectorDescriptor(uint8_t id, const std::vector<uint8_t>& inputs)
{
    Bytes bytes = {static_cast<uint8_t>(7 + inputs.size()), ClassInterfaceType, ClockSelectorSubtype, id,
                   static_cast<uint8_t>(inputs.size())};
    bytes.insert(bytes.end(), inputs.begin(), inputs.end());
    bytes.push_back(0x03); // bmControls: selector read/write
    bytes.push_back(0);
    return bytes;
}

// 17 bytes. `channelNames` is the string index of the first channel name, and 0 means there are no
// names.
Bytes InputTerminal(uint8_t id, uint16_t type, uint8_t clock, uint8_t channels, uint8_t channelNames)
{
    Bytes bytes = {17, ClassInterfaceType, InputTerminalSubtype, id};
    Put16(bytes, type);
    bytes.push_back(0);        // bAssocTerminal
    bytes.push_back(clock);    // bCSourceID
    bytes.push_back(channels); // bNrChannels
    Put32(bytes, 0);           // bmChannelConfig
    bytes.push_back(channelNames);
    Put16(bytes, 0);    // bmControls
    bytes.push_back(0); // iTerminal
    return bytes;
}

// 12 bytes. `source` is the ID of the entity feeding this terminal, and `clock` its clock entity.
Bytes OutputTerminal(uint8_t id, uint16_t type, uint8_t source, uint8_t clock)
{
    Bytes bytes = {12, ClassInterfaceType, OutputTerminalSubtype, id};
    Put16(bytes, type);
    bytes.push_back(0);      // bAssocTerminal
    bytes.push_back(source); // bSourceID
    bytes.push_back(clock);  // bCSourceID
    Put16(bytes, 0);         // bmControls
    bytes.push_back(0);      // iTerminal
    return bytes;
}

// 7 bytes. Callers pass attributes 0x05 for data endpoints and 0x11 for feedback. Both carry the
// isochronous transfer type under TransferTypeMask, and 0x11 also has the feedback usage bits.
Bytes EndpointDescriptor(uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
{
    Bytes bytes = {7, EndpointType, address, attributes};
    Put16(bytes, maxPacket);
    bytes.push_back(interval);
    return bytes;
}

// 16-byte AS_GENERAL: terminal link, bmControls 0, bFormatType 1, then four bytes of bmFormats.
// bNrChannels lands at offset 10, where the function layout reads a setting's channel count.
Bytes GeneralDescriptor(uint8_t terminalLink, uint8_t channels)
{
    Bytes bytes = {16, ClassInterfaceType, GeneralSubtype, terminalLink, 0, 0x01};
    Put32(bytes, 1); // PCM
    bytes.push_back(channels);
    Put32(bytes, 0);
    bytes.push_back(0);
    return bytes;
}

// Format type 1. bSubslotSize lands at offset 4, where the function layout reads it.
Bytes FormatDescriptor(uint8_t subslotSize, uint8_t bitResolution)
{
    return {6, ClassInterfaceType, FormatSubtype, 0x01, subslotSize, bitResolution};
}

// Class-specific isochronous endpoint descriptor with the general subtype and every attribute,
// control and lock-delay field 0.
Bytes ClassEndpointDescriptor()
{
    return {8, ClassEndpointType, 0x01, 0, 0, 0, 0, 0};
}

// Isochronous feedback endpoint with a 4-byte wMaxPacketSize.
Bytes FeedbackEndpointDescriptor(uint8_t address, uint8_t interval)
{
    return EndpointDescriptor(address, 0x11, 4, interval);
}

// The parameters of one streaming interface. `endpoint` and `format` let quirks leave out the data
// endpoint or the format descriptor. `feedbackFirst` adds a feedback endpoint ahead of the data
// endpoint.
struct Side
{
    uint8_t interfaceNumber;
    uint8_t terminalLink;
    uint8_t channels;
    uint8_t endpointAddress;
    uint16_t maxPacket;
    bool endpoint;
    bool format;
    bool feedbackFirst;
};

void AppendStreamingInterface(std::vector<Bytes>& list, const Uac2Description& d, const Side& side)
{
    uint8_t protocol = d.quirks.streamingProtocol;
    // Alternate 0 declares no endpoints. Alternate 1 carries the stream and everything appended
    // after it.
    list.push_back(InterfaceDescriptor(side.interfaceNumber, 0, 0, AudioClass, StreamingSubclass, protocol));
    // Counts exactly the endpoint descriptors appended below, so alternate 1's bNumEndpoints
    // matches what follows it.
    uint8_t endpoints = (side.endpoint ? 1 : 0) + (side.feedbackFirst ? 1 : 0);
    list.push_back(
        InterfaceDescriptor(side.interfaceNumber, 1, endpoints, AudioClass, StreamingSubclass, protocol));
    list.push_back(GeneralDescriptor(side.terminalLink, side.channels));
    if (side.format)
        list.push_back(FormatDescriptor(d.subslotSize, d.bitResolution));
    // The feedback endpoint precedes the data endpoint in the byte order, and it always uses the
    // layout's feedback address with interval 4.
    if (side.feedbackFirst)
        list.push_back(FeedbackEndpointDescriptor(Uac2Layout::FeedbackEndpoint, 4));
    if (side.endpoint)
    {
        list.push_back(EndpointDescriptor(side.endpointAddress, 0x05, side.maxPacket, d.quirks.bInterval));
        list.push_back(ClassEndpointDescriptor());
    }
}

// Returns, in order: the interface association descriptor, the control interface with its
// class-specific descriptors, then the playback and capture streaming interfaces for whichever
// sides the quirks enable. BuildConfigurationDescriptor reads the interface count from byte 3 of
// the first entry.
std::vector<Bytes> AudioFunction(const Uac2Description& d)
{
    const auto& q = d.quirks;
    std::vector<Bytes> control;
    control.push_back(Uac2Header());

    // The clock source comes first, then each selector input not already listed. Source 1 with
    // inputs {1, 2} gives clock sources 1 and 2, and each ID gets exactly one descriptor.
    std::vector<uint8_t> clocks = {d.clockSourceId};
    if (q.clockSelector)
        for (uint8_t input : d.clockSelectorInputs)
            if (std::find(clocks.begin(), clocks.end(), input) == clocks.end())
                clocks.push_back(input);
    for (uint8_t clock : clocks)
        control.push_back(ClockSourceDescriptor(clock));
    if (q.clockSelector)
        control.push_back(ClockSelectorDescriptor(d.clockSelectorId, d.clockSelectorInputs));
    // All terminals of the function share this one clock entity.
    uint8_t clock = ClockOfTerminals(d);
    // Channel-name string indexes run capture first, then playback, matching
    // BuildStringDescriptor. With firstChannelNameIndex 10 and 2 capture channels, capture names
    // start at 10 and playback names at 12. A side with no channels gets 0, meaning no names.
    uint8_t captureNames = d.captureChannels != 0 ? d.firstChannelNameIndex : 0;
    uint8_t playbackNames =
        d.playbackChannels != 0 ? static_cast<uint8_t>(d.firstChannelNameIndex + d.captureChannels) : 0;
    if (q.captureSide)
    {
        // Extra input terminals take IDs 5, 6 and so on, each with one channel and no names, and
        // come before the main capture terminal.
        for (int extra = 0; extra < q.extraCaptureInputTerminals; ++extra)
            control.push_back(
                InputTerminal(static_cast<uint8_t>(5 + extra), LineConnectorTerminal, clock, 1, 0));
        control.push_back(InputTerminal(Uac2Layout::CaptureInputTerminal, LineConnectorTerminal, clock,
                                        d.captureChannels, captureNames));
        control.push_back(OutputTerminal(Uac2Layout::CaptureOutputTerminal, UsbStreamingTerminal,
                                         Uac2Layout::CaptureInputTerminal, clock));
    }
    if (q.playbackSide)
    {
        control.push_back(InputTerminal(Uac2Layout::PlaybackInputTerminal, UsbStreamingTerminal, clock,
                                        d.playbackChannels, playbackNames));
        control.push_back(OutputTerminal(Uac2Layout::PlaybackOutputTerminal, LineConnectorTerminal,
                                         Uac2Layout::PlaybackInputTerminal, clock));
    }
    // The total covers the header and every control-class descriptor. A quirk may declare a
    // different value, which is written over the header's wTotalLength at offsets 6 and 7.
    size_t total = 0;
    for (auto& descriptor : control)
        total += descriptor.size();
    uint16_t declared = q.controlTotalLength.value_or(static_cast<uint16_t>(total));
    control[0][6] = static_cast<uint8_t>(declared);
    control[0][7] = static_cast<uint8_t>(declared >> 8);

    // One control interface plus one streaming interface per enabled side.
    uint8_t interfaces = 1 + (q.playbackSide ? 1 : 0) + (q.captureSide ? 1 : 0);
    std::vector<Bytes> list;
    // An interface association descriptor (type 0x0B): first interface, interface count, function
    // class 1 (audio), subclass 0, the control protocol and no string.
    list.push_back({8, 0x0B, Uac2Layout::ControlInterface, interfaces, 1, 0, q.controlProtocol, 0});
    list.push_back(InterfaceDescriptor(Uac2Layout::ControlInterface, 0, 0, AudioClass, ControlSubclass,
                                       q.controlProtocol));
    list.insert(list.end(), control.begin(), control.end());
    // Playback links to its streaming input terminal unless a quirk names another terminal. The
    // packet size defaults to DefaultMaxPacket for the playback channel count.
    if (q.playbackSide)
        AppendStreamingInterface(list, d,
                                 {Uac2Layout::PlaybackInterface,
                                  q.playbackTerminalLink.value_or(Uac2Layout::PlaybackInputTerminal),
                                  d.playbackChannels, Uac2Layout::PlaybackEndpoint,
                                  q.playbackMaxPacket.value_or(DefaultMaxPacket(d, d.playbackChannels)),
                                  q.playbackEndpoint, q.playbackFormat, q.feedbackEndpointFirst});
    // Capture links to its streaming output terminal and never gets a feedback endpoint.
    if (q.captureSide)
        AppendStreamingInterface(list, d,
                                 {Uac2Layout::CaptureInterface, Uac2Layout::CaptureOutputTerminal,
                                  d.captureChannels, Uac2Layout::CaptureEndpoint,
                                  q.captureMaxPacket.value_or(DefaultMaxPacket(d, d.captureChannels)),
                                  q.captureEndpoint, q.captureFormat, false});
    return list;
}
} // namespace

// Decodes by lead byte. A byte of 0xF0 or more takes 3 continuation bytes, 0xE0 or more takes 2,
// and 0xC0 or more takes 1. The lead keeps its low 6 - extra bits (0x1F, 0x0F, 0x07), and each
// continuation byte adds 6 bits. For example, C3 A9 gives 0x03 << 6 | 0x29 = U+00E9. A sequence
// cut off by the end of the text keeps the bits read so far.
std::u16string Utf16FromUtf8(const std::string& text)
{
    std::u16string result;
    for (size_t i = 0; i < text.size();)
    {
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        if (extra != 0)
            code = byte & (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Code points above the basic plane become a surrogate pair. U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (code >= 0x10000)
        {
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

// Takes the highest rate among sampleRate and every range maximum. It divides that by 8000,
// rounding up, and adds one sample of headroom, then multiplies by the channel count (at least 1)
// and the subslot size, capping at 1024 bytes. For 48000 Hz, 2 channels and 4-byte subslots, that
// is (6 + 1) * 2 * 4 = 56.
uint16_t DefaultMaxPacket(const Uac2Description& description, uint8_t channels)
{
    uint32_t highest = description.sampleRate;
    for (const auto& range : description.rates)
        highest = std::max(highest, range.max);
    uint32_t samples = (highest + 7999) / 8000 + 1;
    uint32_t bytes = samples * std::max<uint32_t>(channels, 1) * description.subslotSize;
    return static_cast<uint16_t>(std::min<uint32_t>(bytes, 1024));
}

// An 18-byte device descriptor with bcdUSB 2.00 and a 64-byte control endpoint. The serial index
// is 0 when there is no serial, so it names no string, and the last byte declares one
// configuration.
std::vector<uint8_t> BuildDeviceDescriptor(const Uac2Description& d)
{
    // Class 0xEF, subclass 2, protocol 1: a composite device with interface association.
    Bytes bytes = {18, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 64};
    Put16(bytes, d.vendorId);
    Put16(bytes, d.productId);
    Put16(bytes, d.bcdDevice);
    bytes.push_back(Uac2Layout::ManufacturerString);
    bytes.push_back(Uac2Layout::ProductString);
    bytes.push_back(d.serial.empty() ? 0 : Uac2Layout::SerialString);
    bytes.push_back(1);
    return bytes;
}

std::vector<uint8_t> BuildConfigurationDescriptor(const Uac2Description& d)
{
    const auto& q = d.quirks;
    // A raw configuration replaces everything else, and no other quirk applies to it.
    if (q.rawConfiguration)
        return *q.rawConfiguration;
    std::vector<Bytes> list;
    uint8_t interfaces;
    if (q.audioFunction)
    {
        list = AudioFunction(d);
        // The interface count from the association descriptor's bInterfaceCount.
        interfaces = list[0][3];
    }
    else
    {
        // Without the audio function, the device has a single vendor-class (0xFF) interface with
        // no endpoints.
        list.push_back(InterfaceDescriptor(0, 0, 0, 0xFF, 0, 0));
        interfaces = 1;
    }
    // The 9-byte configuration header has configuration value 1, attributes 0x80 and bMaxPower
    // 250. Its wTotalLength is patched once all bytes are joined.
    list.insert(list.begin(), Bytes{9, 0x02, 0, 0, interfaces, 1, 0, 0x80, 250});
    // The position counts the configuration header as 0, so 1 puts the two-byte zero-length
    // descriptor right after it. A position past the end of the list inserts nothing.
    if (q.zeroLengthDescriptorAt && *q.zeroLengthDescriptorAt < list.size())
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(*q.zeroLengthDescriptorAt),
                    Bytes{0x00, ClassInterfaceType});
    Bytes bytes;
    for (auto& descriptor : list)
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    // wTotalLength is taken before truncation, so a truncated descriptor still declares the full
    // length.
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    if (q.truncateTo && *q.truncateTo < bytes.size())
        bytes.resize(*q.truncateTo);
    return bytes;
}

// Index 0 lists the single language 0x0409, and other indexes answer only for that language.
// Channel indexes map as in AudioFunction. With firstChannelNameIndex 10 and 2 capture channels,
// index 11 is capture channel 1, whose name is captureChannelNames[1] or "Input 2" when the list
// is shorter. Indexes that match nothing return no descriptor.
std::optional<std::vector<uint8_t>> BuildStringDescriptor(const Uac2Description& d, uint8_t index,
                                                          uint16_t languageId)
{
    if (index == 0)
        return Bytes{4, 0x03, 0x09, 0x04};
    if (languageId != 0x0409)
        return std::nullopt;
    std::string text;
    if (index == Uac2Layout::ManufacturerString)
        text = d.manufacturer;
    else if (index == Uac2Layout::ProductString)
        text = d.product;
    else if (index == Uac2Layout::SerialString && !d.serial.empty())
        text = d.serial;
    else if (index >= d.firstChannelNameIndex && index < d.firstChannelNameIndex + d.captureChannels)
    {
        size_t channel = index - d.firstChannelNameIndex;
        text = channel < d.captureChannelNames.size() ? d.captureChannelNames[channel]
                                                      : "Input " + std::to_string(channel + 1);
    }
    else if (index >= d.firstChannelNameIndex + d.captureChannels &&
             index < d.firstChannelNameIndex + d.captureChannels + d.playbackChannels)
    {
        size_t channel = index - d.firstChannelNameIndex - d.captureChannels;
        text = channel < d.playbackChannelNames.size() ? d.playbackChannelNames[channel]
                                                       : "Output " + std::to_string(channel + 1);
    }
    else
        return std::nullopt;
    std::u16string characters = Utf16FromUtf8(text);
    // Capped at 126 UTF-16 units so bLength, 2 + 2 * 126 = 254, fits in a byte.
    characters.resize(std::min<size_t>(characters.size(), 126));
    Bytes bytes = {static_cast<uint8_t>(2 + 2 * characters.size()), 0x03};
    for (char16_t c : characters)
        Put16(bytes, c);
    return bytes;
}

// Builder calls append descriptors in call order and return the builder for chaining. A UAC2
// control interface gets the 9-byte header. Any other protocol gets an 8-byte header with bcdADC
// 1.00, whose wTotalLength Build fills at offsets 5 and 6.
ConfigurationBuilder& ConfigurationBuilder::ControlInterface(uint8_t number, uint8_t protocol)
{
    descriptors_.push_back(InterfaceDescriptor(number, 0, 0, AudioClass, ControlSubclass, protocol));
    if (protocol == Uac2Protocol)
        descriptors_.push_back(Uac2Header());
    else
        descriptors_.push_back(
            {8, ClassInterfaceType, HeaderSubtype, 0x00, 0x01, 0, 0, 0}); // bInCollection 0
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::ClockSource(uint8_t id)
{
    descriptors_.push_back(ClockSourceDescriptor(id));
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::ClockSelector(uint8_t id, const std::vector<uint8_t>& inputs)
{
    descriptors_.push_back(ClockSelectorDescriptor(id, inputs));
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::InputTerminal(uint8_t id, uint16_t type, uint8_t clock,
                                                          uint8_t channels, uint8_t channelNames)
{
    descriptors_.push_back(vq::sim::InputTerminal(id, type, clock, channels, channelNames));
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::OutputTerminal(uint8_t id, uint16_t type, uint8_t source,
                                                           uint8_t clock)
{
    descriptors_.push_back(vq::sim::OutputTerminal(id, type, source, clock));
    return *this;
}

// bNumEndpoints starts at 0, and Build raises it by one for each endpoint descriptor that follows.
ConfigurationBuilder& ConfigurationBuilder::StreamingInterface(uint8_t number, uint8_t alternate,
                                                               uint8_t protocol)
{
    descriptors_.push_back(
        InterfaceDescriptor(number, alternate, 0, AudioClass, StreamingSubclass, protocol));
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::General(uint8_t terminalLink, uint8_t channels)
{
    descriptors_.push_back(GeneralDescriptor(terminalLink, channels));
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::Format(uint8_t subslotSize, uint8_t bitResolution)
{
    descriptors_.push_back(FormatDescriptor(subslotSize, bitResolution));
    return *this;
}

// The class-specific endpoint descriptor always follows the data endpoint.
ConfigurationBuilder& ConfigurationBuilder::DataEndpoint(uint8_t address, uint16_t maxPacket,
                                                         uint8_t interval)
{
    descriptors_.push_back(EndpointDescriptor(address, 0x05, maxPacket, interval));
    descriptors_.push_back(ClassEndpointDescriptor());
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::FeedbackEndpoint(uint8_t address, uint8_t interval)
{
    descriptors_.push_back(FeedbackEndpointDescriptor(address, interval));
    return *this;
}

// Raw bytes go in unchanged but are still inspected by Build. An endpoint after a raw interface
// descriptor adds to whatever bNumEndpoints it already holds.
ConfigurationBuilder& ConfigurationBuilder::Descriptor(std::vector<uint8_t> bytes)
{
    descriptors_.push_back(std::move(bytes));
    return *this;
}

// Works on a copy, so the builder can build again. The list is never resized during the walk,
// which keeps the pointers into it valid. Each interface descriptor closes any open header,
// becomes the interface that later endpoints count toward, and adds its number to the distinct
// interface numbers. Class-specific descriptors under an audio-control interface add to the open
// header's total.
std::vector<uint8_t> ConfigurationBuilder::Build() const
{
    std::vector<Bytes> list = descriptors_;
    std::vector<uint8_t> interfaceNumbers;
    Bytes* lastInterface = nullptr;
    Bytes* header = nullptr;
    size_t headerTotal = 0;
    // A header's total covers the class-specific descriptors that follow its interface descriptor.
    auto closeHeader = [&] {
        if (header == nullptr)
            return;
        const size_t at = (*header)[4] == 0x02 ? 6 : 5; // after bcdADC 2.00, or 1.00
        (*header)[at] = static_cast<uint8_t>(headerTotal);
        (*header)[at + 1] = static_cast<uint8_t>(headerTotal >> 8);
        header = nullptr;
    };
    for (Bytes& descriptor : list)
    {
        // Descriptors shorter than 2 bytes are not inspected but are still emitted.
        if (descriptor.size() < 2)
            continue;
        if (descriptor[1] == InterfaceType && descriptor.size() >= 9)
        {
            closeHeader();
            lastInterface = &descriptor;
            if (std::find(interfaceNumbers.begin(), interfaceNumbers.end(), descriptor[2]) ==
                interfaceNumbers.end())
                interfaceNumbers.push_back(descriptor[2]);
            continue;
        }
        if (descriptor[1] == EndpointType && lastInterface != nullptr)
            ++(*lastInterface)[4];
        const bool inControl = lastInterface != nullptr && (*lastInterface)[5] == AudioClass &&
                               (*lastInterface)[6] == ControlSubclass;
        if (descriptor[1] == ClassInterfaceType && inControl)
        {
            // Only the first header after a control interface opens a total, and the header counts
            // itself. A UAC2 header (9) with a clock source (8), an input terminal (17) and an
            // output terminal (12) gives 46.
            if (header == nullptr && descriptor.size() >= 8 && descriptor[2] == HeaderSubtype)
            {
                header = &descriptor;
                headerTotal = 0;
            }
            headerTotal += descriptor.size();
        }
    }
    closeHeader();
    // bNumInterfaces counts distinct interface numbers, so alternate settings of the same
    // interface count once.
    Bytes bytes = {9, 0x02, 0, 0, static_cast<uint8_t>(interfaceNumbers.size()), 1, 0, 0x80, 250};
    for (const Bytes& descriptor : list)
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

// A range block in the description is returned verbatim. Otherwise the block holds a 16-bit range
// count, then min, max and resolution as 32-bit values per range, so one range gives 2 + 12 = 14
// bytes.
std::vector<uint8_t> BuildRangeBlock(const Uac2Description& d)
{
    if (d.rangeBlock)
        return *d.rangeBlock;
    Bytes bytes;
    Put16(bytes, static_cast<uint16_t>(d.rates.size()));
    for (const auto& range : d.rates)
    {
        Put32(bytes, range.min);
        Put32(bytes, range.max);
        Put32(bytes, range.res);
    }
    return bytes;
}

} // namespace vq::sim
