#include <vq/sim/DescriptorBuilder.h>

#include <algorithm>

namespace vq::sim
{
namespace
{
using Bytes = std::vector<uint8_t>;

constexpr uint8_t Interface = 0x04;
constexpr uint8_t Endpoint = 0x05;
constexpr uint8_t ClassInterface = 0x24;
constexpr uint8_t ClassEndpoint = 0x25;
constexpr uint16_t UsbStreaming = 0x0101;
constexpr uint16_t LineConnector = 0x0603;

void Put16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& bytes, uint32_t value)
{
    Put16(bytes, static_cast<uint16_t>(value));
    Put16(bytes, static_cast<uint16_t>(value >> 16));
}

uint8_t ClockOfTerminals(const Uac2Description& d)
{
    return d.quirks.clockSelector ? d.clockSelectorId : d.clockSourceId;
}

Bytes InterfaceDescriptor(uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls, uint8_t subclass,
                          uint8_t protocol)
{
    return {9, Interface, number, alternate, endpoints, cls, subclass, protocol, 0};
}

Bytes InputTerminal(uint8_t id, uint16_t type, uint8_t clock, uint8_t channels, uint8_t channelNames)
{
    Bytes bytes = {17, ClassInterface, 0x02, id};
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

Bytes OutputTerminal(uint8_t id, uint16_t type, uint8_t source, uint8_t clock)
{
    Bytes bytes = {12, ClassInterface, 0x03, id};
    Put16(bytes, type);
    bytes.push_back(0);      // bAssocTerminal
    bytes.push_back(source); // bSourceID
    bytes.push_back(clock);  // bCSourceID
    Put16(bytes, 0);         // bmControls
    bytes.push_back(0);      // iTerminal
    return bytes;
}

Bytes EndpointDescriptor(uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
{
    Bytes bytes = {7, Endpoint, address, attributes};
    Put16(bytes, maxPacket);
    bytes.push_back(interval);
    return bytes;
}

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
    list.push_back(InterfaceDescriptor(side.interfaceNumber, 0, 0, 1, 2, protocol));
    uint8_t endpoints = (side.endpoint ? 1 : 0) + (side.feedbackFirst ? 1 : 0);
    list.push_back(InterfaceDescriptor(side.interfaceNumber, 1, endpoints, 1, 2, protocol));
    Bytes general = {16, ClassInterface, 0x01, side.terminalLink, 0, 0x01};
    Put32(general, 1); // PCM
    general.push_back(side.channels);
    Put32(general, 0);
    general.push_back(0);
    list.push_back(general);
    if (side.format)
        list.push_back({6, ClassInterface, 0x02, 0x01, d.subslotSize, d.bitResolution});
    if (side.feedbackFirst)
        list.push_back(EndpointDescriptor(Uac2Layout::FeedbackEndpoint, 0x11, 4, 4));
    if (side.endpoint)
    {
        list.push_back(EndpointDescriptor(side.endpointAddress, 0x05, side.maxPacket, d.quirks.bInterval));
        list.push_back({8, ClassEndpoint, 0x01, 0, 0, 0, 0, 0});
    }
}

std::vector<Bytes> AudioFunction(const Uac2Description& d)
{
    const auto& q = d.quirks;
    std::vector<Bytes> control;
    Bytes header = {9, ClassInterface, 0x01, 0x00, 0x02, 0x08};
    Put16(header, 0); // wTotalLength, set below
    header.push_back(0);
    control.push_back(header);

    std::vector<uint8_t> clocks = {d.clockSourceId};
    if (q.clockSelector)
        for (uint8_t input : d.clockSelectorInputs)
            if (std::find(clocks.begin(), clocks.end(), input) == clocks.end())
                clocks.push_back(input);
    for (uint8_t clock : clocks)
        control.push_back({8, ClassInterface, 0x0A, clock, 0x03, 0x07, 0, 0});
    if (q.clockSelector)
    {
        Bytes selector = {static_cast<uint8_t>(7 + d.clockSelectorInputs.size()), ClassInterface, 0x0B,
                          d.clockSelectorId, static_cast<uint8_t>(d.clockSelectorInputs.size())};
        selector.insert(selector.end(), d.clockSelectorInputs.begin(), d.clockSelectorInputs.end());
        selector.push_back(0x03); // bmControls: selector read/write
        selector.push_back(0);
        control.push_back(selector);
    }
    uint8_t clock = ClockOfTerminals(d);
    uint8_t captureNames = d.captureChannels != 0 ? d.firstChannelNameIndex : 0;
    uint8_t playbackNames =
        d.playbackChannels != 0 ? static_cast<uint8_t>(d.firstChannelNameIndex + d.captureChannels) : 0;
    if (q.captureSide)
    {
        for (int extra = 0; extra < q.extraCaptureInputTerminals; ++extra)
            control.push_back(InputTerminal(static_cast<uint8_t>(5 + extra), LineConnector, clock, 1, 0));
        control.push_back(InputTerminal(Uac2Layout::CaptureInputTerminal, LineConnector, clock,
                                        d.captureChannels, captureNames));
        control.push_back(OutputTerminal(Uac2Layout::CaptureOutputTerminal, UsbStreaming,
                                         Uac2Layout::CaptureInputTerminal, clock));
    }
    if (q.playbackSide)
    {
        control.push_back(InputTerminal(Uac2Layout::PlaybackInputTerminal, UsbStreaming, clock,
                                        d.playbackChannels, playbackNames));
        control.push_back(OutputTerminal(Uac2Layout::PlaybackOutputTerminal, LineConnector,
                                         Uac2Layout::PlaybackInputTerminal, clock));
    }
    size_t total = 0;
    for (auto& descriptor : control)
        total += descriptor.size();
    uint16_t declared = q.controlTotalLength.value_or(static_cast<uint16_t>(total));
    control[0][6] = static_cast<uint8_t>(declared);
    control[0][7] = static_cast<uint8_t>(declared >> 8);

    uint8_t interfaces = 1 + (q.playbackSide ? 1 : 0) + (q.captureSide ? 1 : 0);
    std::vector<Bytes> list;
    list.push_back({8, 0x0B, Uac2Layout::ControlInterface, interfaces, 1, 0, q.controlProtocol, 0});
    list.push_back(InterfaceDescriptor(Uac2Layout::ControlInterface, 0, 0, 1, 1, q.controlProtocol));
    list.insert(list.end(), control.begin(), control.end());
    if (q.playbackSide)
        AppendStreamingInterface(list, d,
                                 {Uac2Layout::PlaybackInterface,
                                  q.playbackTerminalLink.value_or(Uac2Layout::PlaybackInputTerminal),
                                  d.playbackChannels, Uac2Layout::PlaybackEndpoint,
                                  q.playbackMaxPacket.value_or(DefaultMaxPacket(d, d.playbackChannels)),
                                  q.playbackEndpoint, q.playbackFormat, q.feedbackEndpointFirst});
    if (q.captureSide)
        AppendStreamingInterface(list, d,
                                 {Uac2Layout::CaptureInterface, Uac2Layout::CaptureOutputTerminal,
                                  d.captureChannels, Uac2Layout::CaptureEndpoint,
                                  q.captureMaxPacket.value_or(DefaultMaxPacket(d, d.captureChannels)),
                                  q.captureEndpoint, q.captureFormat, false});
    return list;
}
} // namespace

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

uint16_t DefaultMaxPacket(const Uac2Description& description, uint8_t channels)
{
    uint32_t highest = description.sampleRate;
    for (const auto& range : description.rates)
        highest = std::max(highest, range.max);
    uint32_t samples = (highest + 7999) / 8000 + 1;
    uint32_t bytes = samples * std::max<uint32_t>(channels, 1) * description.subslotSize;
    return static_cast<uint16_t>(std::min<uint32_t>(bytes, 1024));
}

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
    if (q.rawConfiguration)
        return *q.rawConfiguration;
    std::vector<Bytes> list;
    uint8_t interfaces;
    if (q.audioFunction)
    {
        list = AudioFunction(d);
        interfaces = list[0][3];
    }
    else
    {
        list.push_back(InterfaceDescriptor(0, 0, 0, 0xFF, 0, 0));
        interfaces = 1;
    }
    list.insert(list.begin(), Bytes{9, 0x02, 0, 0, interfaces, 1, 0, 0x80, 250});
    if (q.zeroLengthDescriptorAt && *q.zeroLengthDescriptorAt < list.size())
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(*q.zeroLengthDescriptorAt),
                    Bytes{0x00, ClassInterface});
    Bytes bytes;
    for (auto& descriptor : list)
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    if (q.truncateTo && *q.truncateTo < bytes.size())
        bytes.resize(*q.truncateTo);
    return bytes;
}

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
    characters.resize(std::min<size_t>(characters.size(), 126));
    Bytes bytes = {static_cast<uint8_t>(2 + 2 * characters.size()), 0x03};
    for (char16_t c : characters)
        Put16(bytes, c);
    return bytes;
}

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
