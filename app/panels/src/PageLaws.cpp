#include "panels/PageLaws.h"

#include <algorithm>

#include <devicelib/ByteOrder.h>

namespace Vorq
{

namespace
{

// Offsets within the analogue-output, digital and ADAT sections.
constexpr size_t OutputPlaybackOverload = 2;
constexpr size_t OutputPlaybackLevels = 24;
constexpr size_t HeadphonePlaybackLevels = 40;
constexpr size_t DigitalOverloads = 2;
constexpr size_t DigitalPlaybackLevels = 12;
constexpr uint32_t DigitalPlaybackOverloadBit = 4;
constexpr size_t AdatPlaybackOverload = 23;
constexpr size_t AdatPlaybackLevels = 40;
// Bits of analogue-output byte 0 for the playback feeding the left and right headphone.
constexpr uint32_t HeadphonePlaybackOverloadBit = 5;

struct Feed
{
    size_t levels;    // block offset of channel 0's word
    size_t overloads; // block offset of the overload byte
    uint32_t bit;     // bit of channel 0 in that byte
    uint32_t channels;
};

Feed FeedOf(OutputKind kind)
{
    using namespace StateBlockLayout;
    switch (kind)
    {
    case OutputKind::Analog:
        return {AnalogOutput + OutputPlaybackLevels, AnalogOutput + OutputPlaybackOverload, 0, 8};
    case OutputKind::Digital:
        return {Digital + DigitalPlaybackLevels, Digital + DigitalOverloads, DigitalPlaybackOverloadBit, 2};
    case OutputKind::Adat:
        return {Adat + AdatPlaybackLevels, Adat + AdatPlaybackOverload, 0, 8};
    case OutputKind::Headphones:
        return {AnalogOutput + HeadphonePlaybackLevels, AnalogOutput, HeadphonePlaybackOverloadBit, 2};
    }
    return {0, 0, 0, 0};
}

} // namespace

int32_t KestrumLedValue(uint16_t status)
{
    switch (status & 3)
    {
    case 1:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

uint8_t MasterVolumeIndexForDb(int32_t db)
{
    return MasterVolumeIndexForGain(static_cast<int16_t>(std::clamp(db, -128, 0) * 256));
}

uint16_t PlaybackLevel(const StateBlock& block, OutputKind kind, uint32_t channel)
{
    const Feed feed = FeedOf(kind);
    if (channel >= feed.channels)
        return 0;
    return LoadU16(&block.bytes[feed.levels + 2 * channel]);
}

bool IsPlaybackOverload(const StateBlock& block, OutputKind kind, uint32_t channel)
{
    const Feed feed = FeedOf(kind);
    if (channel >= feed.channels)
        return false;
    return (block.bytes[feed.overloads] >> (feed.bit + channel) & 1) != 0;
}

} // namespace Vorq
