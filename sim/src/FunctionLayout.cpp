#include "FunctionLayout.h"

#include <algorithm>

#include <vq/sim/DescriptorBuilder.h>

#include "DescriptorCodes.h"

namespace vq::sim
{
namespace
{
using namespace descriptor;
constexpr uint8_t GeneralChannelsOffset = 10;
constexpr uint8_t FormatSubslotOffset = 4;
} // namespace

const StreamSetting::DataEndpoint* StreamSetting::Find(uint8_t address) const
{
    for (const auto& endpoint : endpoints)
        if (endpoint.address == address)
            return &endpoint;
    return nullptr;
}

FunctionLayout FunctionLayout::Of(const Uac2Description& description)
{
    if (description.quirks.rawConfiguration)
        return OfBytes(*description.quirks.rawConfiguration);
    return OfFamily(description);
}

// The family's layout whatever its quirks: control interface 0, the clock source and the selector's
// inputs, playback OUT 0x01 on interface 1 and capture IN 0x82 on interface 2 (alternate setting 1).
FunctionLayout FunctionLayout::OfFamily(const Uac2Description& d)
{
    FunctionLayout layout;
    layout.controlInterface_ = Uac2Layout::ControlInterface;
    layout.clockSources_.push_back(d.clockSourceId);
    if (d.quirks.clockSelector)
        for (uint8_t input : d.clockSelectorInputs)
            layout.clockSources_.push_back(input);
    layout.settings_.push_back({Uac2Layout::PlaybackInterface,
                                1,
                                d.playbackChannels,
                                d.subslotSize,
                                {{Uac2Layout::PlaybackEndpoint, d.quirks.bInterval}}});
    layout.settings_.push_back({Uac2Layout::CaptureInterface,
                                1,
                                d.captureChannels,
                                d.subslotSize,
                                {{Uac2Layout::CaptureEndpoint, d.quirks.bInterval}}});
    return layout;
}

// The first audio-control interface of protocol 0x20 is the control interface, and the clock sources
// among its class-specific descriptors the clock entities. Every alternate setting of an
// audio-streaming interface is a setting, with its isochronous endpoints other than feedback.
// Descriptors too short for a field contribute nothing; one shorter than 2 bytes or running past the
// end ends the walk.
FunctionLayout FunctionLayout::OfBytes(const std::vector<uint8_t>& bytes)
{
    FunctionLayout layout;
    bool inControl = false;
    StreamSetting* setting = nullptr; // the newest setting, while its descriptors follow
    for (size_t offset = 0; offset + 2 <= bytes.size();)
    {
        const uint8_t length = bytes[offset];
        if (length < 2 || offset + length > bytes.size())
            break;
        const uint8_t* d = &bytes[offset];
        offset += length;
        if (d[1] == InterfaceType && length >= 9)
        {
            const bool audio = d[5] == AudioClass;
            inControl = audio && d[6] == ControlSubclass && d[7] == Uac2Protocol && !layout.controlInterface_;
            if (inControl)
                layout.controlInterface_ = d[2];
            setting = nullptr;
            if (audio && d[6] == StreamingSubclass)
                setting = &layout.settings_.emplace_back(StreamSetting{d[2], d[3], 0, 0, {}});
            continue;
        }
        if (d[1] == ClassInterfaceType && length >= 3)
        {
            if (inControl && d[2] == ClockSourceSubtype && length >= 4)
                layout.clockSources_.push_back(d[3]);
            if (setting && d[2] == GeneralSubtype && length > GeneralChannelsOffset)
                setting->channels = d[GeneralChannelsOffset];
            if (setting && d[2] == FormatSubtype && length > FormatSubslotOffset)
                setting->subslotSize = d[FormatSubslotOffset];
            continue;
        }
        if (d[1] == EndpointType && length >= 7 && setting &&
            (d[3] & TransferTypeMask) == IsochronousTransfer && (d[3] & UsageMask) != FeedbackUsage)
            setting->endpoints.push_back({d[2], d[6]});
    }
    return layout;
}

bool FunctionLayout::IsClockSource(uint8_t entity) const
{
    return std::find(clockSources_.begin(), clockSources_.end(), entity) != clockSources_.end();
}

std::optional<EndpointUse> FunctionLayout::Find(uint8_t address,
                                                const std::map<uint8_t, uint8_t>& selected) const
{
    std::optional<EndpointUse> first;
    for (const StreamSetting& setting : settings_)
    {
        const auto* endpoint = setting.Find(address);
        if (endpoint == nullptr)
            continue;
        const auto current = selected.find(setting.interfaceNumber);
        const uint8_t alternate = current != selected.end() ? current->second : 0;
        if (alternate == setting.alternateSetting)
            return EndpointUse{&setting, endpoint};
        if (!first)
            first = EndpointUse{&setting, endpoint};
    }
    return first;
}

const StreamSetting* FunctionLayout::PlaybackSetting(uint8_t interfaceNumber, uint8_t alternateSetting) const
{
    for (const StreamSetting& setting : settings_)
        if (setting.interfaceNumber == interfaceNumber && setting.alternateSetting == alternateSetting)
            for (const auto& endpoint : setting.endpoints)
                if ((endpoint.address & 0x80) == 0)
                    return &setting;
    return nullptr;
}

} // namespace vq::sim
