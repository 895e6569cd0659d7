#pragma once
// Where a simulated interface answers: the number of its audio-control interface, the clock entities
// that take sampling-frequency requests, and the streaming settings with their isochronous data
// endpoints and sample frames. A raw configuration descriptor gives them from its bytes; the family's
// own layout gives them from the description, as the interfaces always answered.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <vq/sim/Uac2Description.h>

namespace vq::sim
{

// One alternate setting of an audio-streaming interface: its sample frame (AS_GENERAL's bNrChannels,
// FORMAT_TYPE's bSubslotSize; 0 where the descriptor is missing or too short) and its data endpoints.
struct StreamSetting
{
    struct DataEndpoint
    {
        uint8_t address = 0;  // bit 7 set: IN (capture)
        uint8_t interval = 1; // bInterval
    };

    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    uint8_t channels = 0;
    uint8_t subslotSize = 0;
    std::vector<DataEndpoint> endpoints;

    const DataEndpoint* Find(uint8_t address) const;
};

// An endpoint as a packet finds it: the setting that carries it and the endpoint itself.
struct EndpointUse
{
    const StreamSetting* setting = nullptr;
    const StreamSetting::DataEndpoint* endpoint = nullptr;
};

class FunctionLayout
{
public:
    static FunctionLayout Of(const Uac2Description& description);

    std::optional<uint8_t> ControlInterface() const { return controlInterface_; }
    bool IsClockSource(uint8_t entity) const;
    // The setting whose data endpoint `address` is: the one selected on its interface (`selected` maps
    // interface numbers to their alternate settings; absent: 0), else the first that declares it.
    std::optional<EndpointUse> Find(uint8_t address, const std::map<uint8_t, uint8_t>& selected) const;
    // The setting, when it carries a playback (OUT) data endpoint.
    const StreamSetting* PlaybackSetting(uint8_t interfaceNumber, uint8_t alternateSetting) const;

private:
    static FunctionLayout OfFamily(const Uac2Description& description);
    static FunctionLayout OfBytes(const std::vector<uint8_t>& configuration);

    std::optional<uint8_t> controlInterface_;
    std::vector<uint8_t> clockSources_;
    std::vector<StreamSetting> settings_;
};

} // namespace vq::sim
