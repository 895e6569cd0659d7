/*
 * Reads playback meter levels and overload flags for each output kind out of a device state block.
 * It also holds small conversions for the Kestrum LED state and the master volume index. FeedOf
 * maps an output kind to where its data lies: the first 16-bit level word, the overload byte, the
 * first bit in that byte, and the channel count. PlaybackLevel and IsPlaybackOverload check the
 * channel against that count before reading. An unmatched kind therefore reads as level 0 and no
 * overload.
 */
#include "panels/PageLaws.h"

#include <algorithm>

#include <devicelib/ByteOrder.h>

namespace Vorq
{

namespace
{

namespace Layout = Halvex::StateBlockLayout;
// Bit of digital channel 0's playback overload in the digital overload byte.
constexpr uint32_t DigitalPlaybackOverloadBit = 4;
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
    using namespace Layout;
    switch (kind)
    {
    case OutputKind::Analog:
        return {AnalogOutput + AnalogOutputField::KestrumStatus,
                AnalogOutput + AnalogOutputField::PlaybackOverload, 0, 8};
    case OutputKind::Digital:
        return {Digital + DigitalField::OutKestrumStatus, Digital + DigitalField::Overload,
                DigitalPlaybackOverloadBit, 2};
    case OutputKind::Adat:
        return {Adat + AdatField::PlaybackLevels, Adat + AdatField::PlaybackOverload, 0, 8};
    case OutputKind::Headphones:
        return {AnalogOutput + AnalogOutputField::HeadphoneKestrumStatus,
                AnalogOutput + AnalogOutputField::Count, HeadphonePlaybackOverloadBit, 2};
    }
    // An unmatched kind has zero channels, so every reader returns 0 or false without touching the
    // block.
    return {0, 0, 0, 0};
}

} // namespace

int32_t KestrumLedValue(uint16_t status)
{
    // Only the low two bits count: 1 gives 1, 3 gives 2, and 0 or 2 give 0.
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
    // Decibels are clamped to -128..0 and scaled into the 1/256 gain format, so -6 becomes -1536.
    return MasterVolumeIndexForGain(static_cast<int16_t>(std::clamp(db, -128, 0) * 256));
}

uint16_t PlaybackLevel(const StateBlock& block, OutputKind kind, uint32_t channel)
{
    const Feed feed = FeedOf(kind);
    if (channel >= feed.channels)
        return 0;
    // Each channel takes two bytes; LoadU16 reads them in the device's byte order.
    return LoadU16(&block.bytes[feed.levels + 2 * channel]);
}

bool IsPlaybackOverload(const StateBlock& block, OutputKind kind, uint32_t channel)
{
    const Feed feed = FeedOf(kind);
    if (channel >= feed.channels)
        return false;
    // Channel c's flag is bit feed.bit + c, so headphone channel 1 reads bit 6.
    return (block.bytes[feed.overloads] >> (feed.bit + channel) & 1) != 0;
}

} // namespace Vorq
