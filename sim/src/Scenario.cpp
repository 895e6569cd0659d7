#include <vq/sim/Scenario.h>

#include <vq/sim/Hex.h>
#include <vq/sim/InterfaceState.h>

#include "ScenarioJson.h"

namespace vq::sim
{
using nlohmann::json;

namespace detail
{
std::vector<uint8_t> HexBytes(const json& value)
{
    return ParseHex(value.get<std::string>());
}
} // namespace detail

namespace
{
using detail::HexBytes;

template <size_t N> std::array<uint8_t, N> FixedBytes(const json& value, const char* name)
{
    auto bytes = HexBytes(value);
    if (bytes.size() != N)
        throw std::invalid_argument(std::string(name) + " must hold " + std::to_string(N) + " bytes");
    std::array<uint8_t, N> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

template <typename T> void Take(const json& object, const char* name, T& field)
{
    if (object.contains(name))
        field = object.at(name).get<T>();
}

template <typename T> void TakeOptional(const json& object, const char* name, std::optional<T>& field)
{
    if (object.contains(name))
        field = object.at(name).get<T>();
}

std::vector<RateSubrange> Ranges(const json& value)
{
    std::vector<RateSubrange> ranges;
    for (const auto& triple : value)
    {
        if (!triple.is_array() || triple.size() != 3)
            throw std::invalid_argument("each rate is [min, max, res]");
        ranges.push_back({triple[0].get<uint32_t>(), triple[1].get<uint32_t>(), triple[2].get<uint32_t>()});
    }
    return ranges;
}

void ApplyQuirks(const json& object, DescriptorQuirks& q)
{
    Take(object, "controlProtocol", q.controlProtocol);
    Take(object, "streamingProtocol", q.streamingProtocol);
    Take(object, "audioFunction", q.audioFunction);
    Take(object, "clockSelector", q.clockSelector);
    Take(object, "captureSide", q.captureSide);
    Take(object, "playbackSide", q.playbackSide);
    Take(object, "captureEndpoint", q.captureEndpoint);
    Take(object, "playbackEndpoint", q.playbackEndpoint);
    Take(object, "captureFormat", q.captureFormat);
    Take(object, "playbackFormat", q.playbackFormat);
    Take(object, "feedbackEndpointFirst", q.feedbackEndpointFirst);
    Take(object, "bInterval", q.bInterval);
    TakeOptional(object, "captureMaxPacket", q.captureMaxPacket);
    TakeOptional(object, "playbackMaxPacket", q.playbackMaxPacket);
    Take(object, "extraCaptureInputTerminals", q.extraCaptureInputTerminals);
    TakeOptional(object, "playbackTerminalLink", q.playbackTerminalLink);
    TakeOptional(object, "controlTotalLength", q.controlTotalLength);
    TakeOptional(object, "zeroLengthDescriptorAt", q.zeroLengthDescriptorAt);
    TakeOptional(object, "truncateTo", q.truncateTo);
    if (object.contains("rawConfiguration"))
        q.rawConfiguration = HexBytes(object.at("rawConfiguration"));
}

// The model code that an identity follows: that of a family product id, else the one the preset's
// identity already names (a bootloader reports the model it belongs to).
uint16_t IdentityModel(const Uac2Description& d)
{
    if (d.productId >= 0x0101 && d.productId <= 0x0108)
        return d.productId & 0xFF;
    return static_cast<uint16_t>(d.identity[3] | d.identity[4] << 8);
}

} // namespace

Uac2Description detail::InterfaceFromJson(const json& object)
{
    Uac2Description d = Preset(object.value("preset", std::string("nimbra2")));
    Take(object, "name", d.name);
    Take(object, "vendorId", d.vendorId);
    Take(object, "productId", d.productId);
    Take(object, "bcdDevice", d.bcdDevice);
    Take(object, "manufacturer", d.manufacturer);
    Take(object, "product", d.product);
    Take(object, "serial", d.serial);
    Take(object, "captureChannels", d.captureChannels);
    Take(object, "playbackChannels", d.playbackChannels);
    Take(object, "captureChannelNames", d.captureChannelNames);
    Take(object, "playbackChannelNames", d.playbackChannelNames);
    Take(object, "firstChannelNameIndex", d.firstChannelNameIndex);
    Take(object, "subslotSize", d.subslotSize);
    Take(object, "bitResolution", d.bitResolution);
    Take(object, "clockSourceId", d.clockSourceId);
    Take(object, "clockSelectorId", d.clockSelectorId);
    Take(object, "clockSelectorInputs", d.clockSelectorInputs);
    if (object.contains("rates"))
        d.rates = Ranges(object.at("rates"));
    if (object.contains("rangeBlock"))
        d.rangeBlock = HexBytes(object.at("rangeBlock"));
    Take(object, "sampleRate", d.sampleRate);
    if (object.contains("stateBlock"))
        d.stateBlock = HexBytes(object.at("stateBlock"));
    Take(object, "adatPorts", d.adatPorts);
    if (object.contains("adatChannels"))
        SetAdatChannels(d.stateBlock, object.at("adatChannels").get<uint8_t>());
    if (object.contains("identity"))
        d.identity = FixedBytes<8>(object.at("identity"), "identity");
    else if (object.contains("serial") || object.contains("productId"))
        d.identity = IdentityReply(d.serial, IdentityModel(d));
    Take(object, "clockPpm", d.clockPpm);
    Take(object, "loopback", d.loopback);
    Take(object, "loopbackDelay", d.loopbackDelay);
    if (object.contains("measuredRate"))
        d.measuredRate = FixedBytes<8>(object.at("measuredRate"), "measuredRate");
    if (object.contains("quirks"))
        ApplyQuirks(object.at("quirks"), d.quirks);
    return d;
}

bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error)
{
    try
    {
        json document = json::parse(text);
        Scenario parsed;
        std::string clock = document.value("clock", std::string("stepped"));
        if (clock == "realtime")
            parsed.clock = kmdf::BusClock::Mode::RealTime;
        else if (clock != "stepped")
            throw std::invalid_argument("clock is \"stepped\" or \"realtime\"");
        if (document.contains("parameters"))
            for (const auto& [name, value] : document.at("parameters").items())
                parsed.parameters[name] = value.get<uint32_t>();
        if (document.contains("interfaces"))
            for (const auto& object : document.at("interfaces"))
                parsed.interfaces.push_back(detail::InterfaceFromJson(object));
        scenario = std::move(parsed);
        return true;
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
        return false;
    }
}

} // namespace vq::sim
