#pragma once
// Everything a simulated USB Audio Class 2.0 interface is built from: identity, strings, channels,
// sample format, clock entities and rates, the bytes of its vendor replies, and the quirks that make
// its descriptors unusual or malformed for the driver's edge cases.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vq/sim/Bootloader.h>
#include <vq/sim/Levels.h>

namespace vq::sim
{

struct RateSubrange
{
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t res = 0;
};

// Departures from the well-formed descriptor set, one knob per edge case.
struct DescriptorQuirks
{
    uint8_t controlProtocol = 0x20;   // 0x10: a UAC1 audio-control interface
    uint8_t streamingProtocol = 0x20; // protocol of both audio-streaming interfaces
    bool audioFunction = true;        // false: one vendor-specific interface only (a bootloader)
    bool clockSelector = true;
    bool captureSide = true;  // capture terminals and streaming interface
    bool playbackSide = true; // playback terminals and streaming interface
    bool captureEndpoint = true;
    bool playbackEndpoint = true;
    bool captureFormat = true;
    bool playbackFormat = true;
    bool feedbackEndpointFirst = false; // playback setting: a feedback endpoint before the data endpoint
    uint8_t bInterval = 1;              // of both data endpoints
    std::optional<uint16_t> captureMaxPacket;    // wMaxPacketSize of the capture endpoint
    std::optional<uint16_t> playbackMaxPacket;   // wMaxPacketSize of the playback endpoint
    int extraCaptureInputTerminals = 0;          // further non-streaming input terminals, before the real one
    std::optional<uint8_t> playbackTerminalLink; // bTerminalLink of the playback AS_GENERAL
    std::optional<uint16_t> controlTotalLength;  // wTotalLength of the AC header (e.g. past the end)
    std::optional<size_t> zeroLengthDescriptorAt; // insert a descriptor of bLength 0 before descriptor n
    std::optional<size_t> truncateTo;             // cut the configuration descriptor to this many bytes
    std::optional<std::vector<uint8_t>> rawConfiguration; // replaces the whole configuration descriptor
};

struct Uac2Description
{
    std::string name = "interface"; // names the interface in logs and scenario files

    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x0102;
    uint16_t bcdDevice = 0x0100;
    std::string manufacturer = "Halvex";
    std::string product = "Nimbra 2";
    std::string serial = "00042"; // empty: no serial-number string (iSerialNumber 0)

    uint8_t captureChannels = 8;
    uint8_t playbackChannels = 10;
    std::vector<std::string> captureChannelNames;  // empty: "Input 1", "Input 2", ...
    std::vector<std::string> playbackChannelNames; // empty: "Output 1", ...
    uint8_t firstChannelNameIndex = 16; // string index of the first capture name; playback names follow
    uint8_t subslotSize = 4;
    uint8_t bitResolution = 24;

    uint8_t clockSourceId = 0xC1;
    uint8_t clockSelectorId = 0x28;
    std::vector<uint8_t> clockSelectorInputs = {0xC1};
    std::vector<RateSubrange> rates;                // the range block's subranges
    std::optional<std::vector<uint8_t>> rangeBlock; // raw GET RANGE reply instead of `rates`
    uint32_t sampleRate = 48000;

    std::vector<uint8_t> stateBlock = std::vector<uint8_t>(1060, 0); // vendor IN request 1
    std::array<uint8_t, 8> identity{};                               // vendor IN request 0, 0x0031, 0x0040
    // Vendor IN request 6 answered with these bytes always; empty: the interface's own measurement.
    std::optional<std::array<uint8_t, 8>> measuredRate;
    int32_t clockPpm = 0;   // the interface's sample clock runs this many parts per million fast
    bool adatPorts = false; // the mode request can switch ADAT channels on (else the count stays 0)
    // A cable from each output to the input of the same number: capture channel c carries what
    // playback channel c played, loopbackDelay sample frames later (channels only capture has keep
    // their capture data).
    bool loopback = false;
    uint32_t loopbackDelay = 64;
    // Set: vendor request 0 speaks the bootloader protocol, and launch restarts the interface as the
    // model its firmware names.
    std::optional<BootloaderDescription> bootloader;
    // Meters and overloads laid over the state block as it is read: moving, held, or neither.
    LevelMotion levels;
    FixedLevels fixedLevels;

    DescriptorQuirks quirks;
};

// The family's interfaces as this simulation models them: "nimbra1", "nimbra2", "quorvel", "morvane",
// "ombrel", "sefira" and "bootloader". Unknown names give the "nimbra2" description. Each model's
// state block and identity reply are its own (table in sim/README.md).
Uac2Description Preset(std::string_view model);

// The preset ("nimbra1" ... "sefira") whose product name a firmware name begins with, case aside and
// followed by its end or by a character other than a letter or digit: "Morvane 2.4" names "morvane".
std::optional<std::string_view> PresetNamedBy(std::string_view firmwareName);

// The 8-byte identity reply: bytes 0-1 the serial number (the decimal serial string as a u16), bytes
// 3-4 the model code.
std::array<uint8_t, 8> IdentityReply(const std::string& serial, uint16_t modelCode);

// The rate list of a preset: each supported rate as a subrange {rate, rate, 0}.
std::vector<RateSubrange> DiscreteRates(std::initializer_list<uint32_t> rates);

} // namespace vq::sim
