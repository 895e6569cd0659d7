#pragma once
// The meters and overload lamps of an interface's state block, moving: each meter's 16-bit level follows
// a shape in time (a sine or a ramp in dB, each channel a step of phase behind the one before) and its
// overload lights while the level is near full scale; any meter may also be held at a fixed level and
// overload. Time is the bus's, so the values are exact in stepped time.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::sim
{

// The state block's meter groups, with the overload flags that go with them.
enum class Meter
{
    Input,              // analogue inputs 1-8: levels at 40, overloads byte 17 (Clipshield acting byte 20)
    Output,             // analogue outputs 1-8: levels at 60, overloads byte 57
    Headphone,          // left, right: levels at 76, overloads byte 56 bit 7 (older layout bit 3) and bit 4
    DigitalIn,          // left, right: levels at 106, overloads byte 104 bits 0-1
    DigitalOut,         // left, right: levels at 110, overloads byte 104 bits 2-3
    AdatIn,             // ADAT inputs 1-8: levels at 122, overloads byte 121
    AdatOut,            // ADAT outputs 1-8: levels at 142, overloads byte 140
    OutputPlayback,     // playback feeding outputs 1-8: words at 80, overloads byte 58
    HeadphonePlayback,  // playback feeding the headphones: words at 96, overloads byte 56 bits 5-6
    DigitalOutPlayback, // playback feeding the digital output: words at 114, overloads byte 104 bits 4-5
    AdatPlayback,       // playback feeding ADAT outputs 1-8: levels at 158, overloads byte 141
};

// "input", "output", "headphone", "digitalIn", "digitalOut", "adatIn", "adatOut", "outputPlayback",
// "headphonePlayback", "digitalOutPlayback", "adatPlayback".
std::string_view MeterName(Meter meter);
std::optional<Meter> MeterNamed(std::string_view name);
// 8, or 2 for the headphone and digital groups.
unsigned MeterChannels(Meter meter);

struct LevelMotion
{
    enum class Shape
    {
        Off,  // the block's levels stay as they are
        Sine, // from floorDb up to 0 dB and back, once a period
        Ramp, // from floorDb up to 0 dB, then at once down again
    };
    Shape shape = Shape::Off;
    uint32_t periodMs = 2000;
    double floorDb = -48;
    double overloadDb = -0.5; // the overload lights above this level
};

// A meter held by hand: its level, its overload, or both.
struct FixedLevel
{
    std::optional<uint16_t> level;
    std::optional<bool> overload;
};
using FixedLevels = std::map<std::pair<Meter, unsigned>, FixedLevel>;

// The level a moving meter shows at a bus microframe, and whether its overload lights. Channel c of a
// group of n is c / n of a period ahead of channel 0.
uint16_t MovingLevel(const LevelMotion& motion, Meter meter, unsigned channel, uint64_t microframe);
bool MovingOverload(const LevelMotion& motion, Meter meter, unsigned channel, uint64_t microframe);

// Writes the levels and overloads of a moment into the block: the fixed ones, and the moving ones of the
// channels the block reports present (its input, output and ADAT counts; the headphone and digital groups
// always). An input whose Clipshield is on does not overload: its Clipshield-acting flag lights instead.
// The low two bits of the playback words (the marking status) stay. `legacyLayout` puts the left
// headphone's overload at bit 3 of byte 56, where the older firmware reports it.
void WriteLevels(std::vector<uint8_t>& block, const LevelMotion& motion, const FixedLevels& fixed,
                 uint64_t microframe, bool legacyLayout);

} // namespace vq::sim
