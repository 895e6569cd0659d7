/*
 * Fills the meter fields of an interface's state block: for each meter row and channel it writes a
 * 16-bit level word and an overload flag bit. The Layouts table gives each meter its name, the
 * offset of its first level word and the byte and first bit of its overload flags. MeterName,
 * MeterNamed and WriteLevels all walk this table. When a motion is on, each level sweeps through a
 * period of microframes, shaped as a sine or a ramp, offset per channel, and is turned from dB
 * into a linear 0–65535 word. Held entries from FixedLevels then override the level, the overload
 * flag, or both, before Write stores the bytes.
 */
#include <vq/sim/Levels.h>

#include <algorithm>
#include <cmath>

#include <halvex/StateBlockLayout.h>

namespace vq::sim
{
namespace
{
constexpr double Pi = 3.14159265358979323846;
// Converts a motion's period in milliseconds into microframes in MovingDb; a USB high-speed
// millisecond holds eight 125 µs microframes.
constexpr unsigned MicroframesPerMs = 8;
namespace Block = Halvex::StateBlockLayout;
constexpr size_t In = Block::AnalogInput;
constexpr size_t Out = Block::AnalogOutput;
constexpr size_t Digital = Block::Digital;
constexpr size_t Adat = Block::Adat;
// Each absolute offset is a section start plus a field offset within it. The three Count bytes say
// how many channels of that section are present, and PresentChannels reads them.
constexpr size_t InputCount = In + Block::AnalogInputField::Count;
constexpr size_t ClipshieldOn = In + Block::AnalogInputField::Clipshield;
constexpr size_t ClipshieldActing = In + Block::AnalogInputField::ClipshieldActive;
constexpr size_t OutputCount = Out + Block::AnalogOutputField::Count;
constexpr size_t AdatCount = Adat + Block::AdatField::Count;
// The low bits of a playback word are the output's marking status, not level.
constexpr uint16_t StatusBits = 0x0003;

// Describes one meter row: where its level words and overload flags sit in the block.
struct Layout
{
    Meter meter;
    std::string_view name;
    size_t levels;       // the first channel's u16
    size_t overloadByte; // the byte of the first channel's overload flag
    unsigned firstBit;   // that flag's bit; the next channels' follow
    bool keepStatus;     // a playback word whose low bits are the marking status
};

// LayoutOf indexes this table by the Meter's numeric value, so the rows must stay in enum order.
// The two headphone rows keep their flags in the byte at Out + AnalogOutputField::Count. That is
// the same byte PresentChannels reads the output channel count from, and their bits sit above the
// count's mask. DigitalIn, DigitalOut and DigitalOutPlayback share one byte, at bits 0–1, 2–3 and
// 4–5.
constexpr Layout Layouts[] = {
    {Meter::Input, "input", In + Block::AnalogInputField::Levels, In + Block::AnalogInputField::Overload, 0,
     false},
    {Meter::Output, "output", Out + Block::AnalogOutputField::Levels,
     Out + Block::AnalogOutputField::Overload, 0, false},
    {Meter::Headphone, "headphone", Out + Block::AnalogOutputField::HeadphoneLevels,
     Out + Block::AnalogOutputField::Count, 7, false},
    {Meter::DigitalIn, "digitalIn", Digital + Block::DigitalField::InLevels,
     Digital + Block::DigitalField::Overload, 0, false},
    {Meter::DigitalOut, "digitalOut", Digital + Block::DigitalField::OutLevels,
     Digital + Block::DigitalField::Overload, 2, false},
    {Meter::AdatIn, "adatIn", Adat + Block::AdatField::InLevels, Adat + Block::AdatField::InOverload, 0,
     false},
    {Meter::AdatOut, "adatOut", Adat + Block::AdatField::OutLevels, Adat + Block::AdatField::OutOverload, 0,
     false},
    {Meter::OutputPlayback, "outputPlayback", Out + Block::AnalogOutputField::KestrumStatus,
     Out + Block::AnalogOutputField::PlaybackOverload, 0, true},
    {Meter::HeadphonePlayback, "headphonePlayback", Out + Block::AnalogOutputField::HeadphoneKestrumStatus,
     Out + Block::AnalogOutputField::Count, 5, true},
    {Meter::DigitalOutPlayback, "digitalOutPlayback", Digital + Block::DigitalField::OutKestrumStatus,
     Digital + Block::DigitalField::Overload, 4, true},
    {Meter::AdatPlayback, "adatPlayback", Adat + Block::AdatField::PlaybackLevels,
     Adat + Block::AdatField::PlaybackOverload, 0, false},
};

// The meter's numeric value is used directly as the row index.
const Layout& LayoutOf(Meter meter)
{
    return Layouts[static_cast<size_t>(meter)];
}

// Where a channel's overload flag sits: byte and bit; none for the playback of the headphones in the
// older layout, which has no such flags.
std::optional<std::pair<size_t, unsigned>> OverloadFlag(Meter meter, unsigned channel, bool legacyLayout)
{
    const Layout& layout = LayoutOf(meter);
    // Headphone flags are not consecutive. Channel 0 uses bit 7, or bit 3 in the legacy layout,
    // and channel 1 uses bit 4.
    if (meter == Meter::Headphone)
        return std::pair<size_t, unsigned>{layout.overloadByte, channel == 0 ? (legacyLayout ? 3u : 7u) : 4u};
    if (meter == Meter::HeadphonePlayback && legacyLayout)
        return std::nullopt;
    // Every other meter uses consecutive bits from firstBit. For example, DigitalOut channel 1
    // gives bit 3 of the digital overload byte.
    return std::pair<size_t, unsigned>{layout.overloadByte, layout.firstBit + channel};
}

// Returns how many channels of a meter the block marks as present: the count byte's masked bits,
// capped at 8. Meters that have no count byte report their fixed channel count.
unsigned PresentChannels(const std::vector<uint8_t>& block, Meter meter, bool legacyLayout)
{
    const auto count = [&](size_t offset, uint8_t mask) {
        // The cap keeps an oversized count inside the level fields. For example, a masked count of
        // 12 gives 8.
        return std::min<unsigned>(block[offset] & mask, 8);
    };
    switch (meter)
    {
    case Meter::Input:
        return count(InputCount, 0x0F);
    case Meter::Output:
    case Meter::OutputPlayback:
        // The legacy layout masks only three bits because bit 3 of this byte holds headphone
        // channel 0's flag there.
        return count(OutputCount, legacyLayout ? 0x07 : 0x0F);
    case Meter::AdatIn:
    case Meter::AdatOut:
    case Meter::AdatPlayback:
        return count(AdatCount, 0x0F);
    default:
        return MeterChannels(meter);
    }
}

// Sets or clears one bit and leaves the byte's other bits as they were.
void SetFlag(std::vector<uint8_t>& block, size_t offset, unsigned bit, bool on)
{
    block[offset] = static_cast<uint8_t>(on ? block[offset] | 1u << bit : block[offset] & ~(1u << bit));
}

bool Flag(const std::vector<uint8_t>& block, size_t offset, unsigned bit)
{
    return (block[offset] >> bit & 1) != 0;
}

// The level in dB of a moving meter: its place in the period, shaped.
double MovingDb(const LevelMotion& motion, Meter meter, unsigned channel, uint64_t microframe)
{
    // The floor of 1 keeps a zero period from dividing by zero. For example, periodMs 1000 gives
    // 8000 microframes.
    const uint64_t period = std::max<uint64_t>(uint64_t{motion.periodMs} * MicroframesPerMs, 1);
    // Each channel is shifted by channel/channels of a period. For example, microframe 2000 of
    // 8000 on channel 1 of 2 gives 0.25 + 0.5 = 0.75.
    const double phase = static_cast<double>(microframe % period) / static_cast<double>(period) +
                         static_cast<double>(channel) / MeterChannels(meter);
    // Wraps the shifted phase back into [0, 1), so 1.25 becomes 0.25.
    const double place = phase - std::floor(phase);
    // Sine maps place 0 to height 0.5, 0.25 to 1 and 0.75 to 0. Ramp rises linearly from 0 to just
    // under 1.
    const double height =
        motion.shape == LevelMotion::Shape::Sine ? (std::sin(2 * Pi * place) + 1) / 2 : place;
    // Height 1 gives 0 dB and height 0 gives floorDb. For example, a floor of -60 at height 0.25
    // gives -45 dB.
    return motion.floorDb * (1 - height);
}

// Each of level and overload is stored only when it is set. A channel with neither keeps the bytes
// the block already held.
void Write(std::vector<uint8_t>& block, Meter meter, unsigned channel, std::optional<uint16_t> level,
           std::optional<bool> overload, bool legacyLayout)
{
    const Layout& layout = LayoutOf(meter);
    if (level)
    {
        // Each channel's word takes two bytes, stored low byte first.
        const size_t at = layout.levels + 2 * channel;
        uint16_t word = *level;
        // The rows with keepStatus keep the two low bits of the word already in the block. For
        // example, level 0x1235 over a stored word ending in binary 10 becomes 0x1236.
        if (layout.keepStatus)
            word = static_cast<uint16_t>((word & ~StatusBits) | (block[at] & StatusBits));
        block[at] = static_cast<uint8_t>(word);
        block[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    if (!overload)
        return;
    // For an input channel whose Clipshield bit is set, an overload raises ClipshieldActive and
    // clears Overload. Without that bit, the reverse happens.
    if (meter == Meter::Input)
    {
        // The soft limiter keeps the input from overloading and shows that it acts.
        const bool limited = Flag(block, ClipshieldOn, channel);
        SetFlag(block, layout.overloadByte, channel, *overload && !limited);
        SetFlag(block, ClipshieldActing, channel, *overload && limited);
        return;
    }
    // No flag comes back only for HeadphonePlayback in the legacy layout, so nothing is written
    // for it.
    if (const auto flag = OverloadFlag(meter, channel, legacyLayout))
        SetFlag(block, flag->first, flag->second, *overload);
}
} // namespace

std::string_view MeterName(Meter meter)
{
    return LayoutOf(meter).name;
}

// Searches the table linearly. An unknown name gives nullopt, which HeldLevelFromJson reports as
// an error.
std::optional<Meter> MeterNamed(std::string_view name)
{
    for (const Layout& layout : Layouts)
        if (layout.name == name)
            return layout.meter;
    return std::nullopt;
}

// Gives the loop bound in WriteLevels and the highest channel a held level may name.
unsigned MeterChannels(Meter meter)
{
    switch (meter)
    {
    case Meter::Headphone:
    case Meter::DigitalIn:
    case Meter::DigitalOut:
    case Meter::HeadphonePlayback:
    case Meter::DigitalOutPlayback:
        return 2;
    default:
        return 8;
    }
}

uint16_t MovingLevel(const LevelMotion& motion, Meter meter, unsigned channel, uint64_t microframe)
{
    // Converts dB to linear amplitude on a 65535 full scale: 0 dB gives 65535 and -6 dB gives
    // about 32845. The value is clamped and then rounded.
    const double level = 65535 * std::pow(10.0, MovingDb(motion, meter, channel, microframe) / 20);
    return static_cast<uint16_t>(std::lround(std::clamp(level, 0.0, 65535.0)));
}

bool MovingOverload(const LevelMotion& motion, Meter meter, unsigned channel, uint64_t microframe)
{
    // The comparison is strict, so a level exactly at overloadDb does not set the flag.
    return MovingDb(motion, meter, channel, microframe) > motion.overloadDb;
}

// Runs through every row of Layouts and each of its channels, builds an optional level and
// overload, and hands both to Write.
void WriteLevels(std::vector<uint8_t>& block, const LevelMotion& motion, const FixedLevels& fixed,
                 uint64_t microframe, bool legacyLayout)
{
    // Every field lies below the route records; a shorter block is left alone.
    if (block.size() < Block::RouteRecords)
        return;
    for (const Layout& layout : Layouts)
        for (unsigned channel = 0; channel < MeterChannels(layout.meter); ++channel)
        {
            std::optional<uint16_t> level;
            std::optional<bool> overload;
            // With the shape Off, or for a channel beyond the block's count, motion writes
            // nothing, so only a held entry can change that channel.
            if (motion.shape != LevelMotion::Shape::Off &&
                channel < PresentChannels(block, layout.meter, legacyLayout))
            {
                level = MovingLevel(motion, layout.meter, channel, microframe);
                overload = MovingOverload(motion, layout.meter, channel, microframe);
            }
            // A held entry overrides each part separately. One that sets only a level keeps the
            // moving overload flag.
            if (const auto held = fixed.find({layout.meter, channel}); held != fixed.end())
            {
                if (held->second.level)
                    level = held->second.level;
                if (held->second.overload)
                    overload = held->second.overload;
            }
            // When both parts are still empty, Write leaves the channel's bytes unchanged.
            Write(block, layout.meter, channel, level, overload, legacyLayout);
        }
}

} // namespace vq::sim
