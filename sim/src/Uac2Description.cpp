/*
 * Builds the simulated interface descriptions that tests plug in. A fixed table gives each model's
 * product, channels, subslot size, highest rate and state block, and Preset turns a model key into
 * a Uac2Description, with a bootloader description as its one special case. PresetNamedBy maps a
 * firmware product name back to a model key, and IdentityReply packs a serial number and model
 * code into the identity bytes each description carries.
 */
#include <vq/sim/Uac2Description.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <halvex/Models.h>
#include <vq/sim/InterfaceState.h>

namespace vq::sim
{
namespace
{
namespace Code = Halvex::Model;
using Halvex::Model::ProductIdOf;

struct Model
{
    const char* name;
    uint16_t productId;
    const char* product;
    uint8_t captureChannels;
    uint8_t playbackChannels;
    uint8_t subslotSize;
    uint32_t highestRate;
    StateBlockModel state;
};

// Channel counts, sample formats, rate ceilings and state blocks as this simulation models the
// family; every data endpoint stays within one 1024-byte transaction per microframe. Nimbra 1 runs
// firmware of the older layout (1.2), so the legacy rules show on it.
const Model Models[] = {
    {"nimbra1", ProductIdOf(Code::Nimbra1), "Nimbra 1", 2, 2, 4, 192000, {1, 2, 7, 2, 4, false, 0, 0}},
    {"nimbra2", ProductIdOf(Code::Nimbra2), "Nimbra 2", 8, 10, 4, 192000, {1, 6, 2, 2, 4, true, 0, 0}},
    {"quorvel", ProductIdOf(Code::Quorvel), "Quorvel", 16, 16, 4, 96000, {2, 1, 4, 8, 8, false, 0, 1}},
    {"morvane", ProductIdOf(Code::Morvane), "Morvane", 18, 18, 3, 96000, {2, 3, 1, 8, 8, true, 8, 1}},
    {"ombrel", ProductIdOf(Code::Ombrel), "Ombrel", 12, 12, 3, 192000, {2, 0, 9, 8, 8, true, 4, 1}},
    {"sefira", ProductIdOf(Code::Sefira), "Sefira", 2, 2, 4, 384000, {1, 0, 5, 2, 2, false, 0, 0}},
};

// Preset offers every rate here up to a model's ceiling, so a ceiling of 96000 yields the first
// four.
constexpr uint32_t KnownRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// The model code that the bootloader of this simulation reports: it belongs to a Nimbra 2, and holds
// its firmware 1.06 of 2023-11-14 22:13:20 UTC (processor and FPGA images) until a download replaces it.
constexpr ModelCode BootloaderModel = Code::Nimbra2;
constexpr char BootloaderFirmwareName[] = "Nimbra 2";
constexpr uint64_t BootloaderFirmwareTime = 1700000000;

FirmwareHeader BootloaderFirmware()
{
    FirmwareHeader header = {};
    // The name is copied without its terminator into the zeroed header, so any bytes after it stay
    // zero.
    std::memcpy(header.name, BootloaderFirmwareName, sizeof BootloaderFirmwareName - 1);
    header.timestamp = BootloaderFirmwareTime;
    header.versionMajor = 1;
    header.versionMinor = 6;
    header.imageCount = 2;
    return header;
}

char Lower(char c)
{
    // ASCII-only and independent of the C locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'z');
}

} // namespace

std::array<uint8_t, 8> IdentityReply(const std::string& serial, uint16_t modelCode)
{
    // The serial is parsed as decimal and truncated to 16 bits; a serial that does not start with
    // digits gives 0.
    auto number = static_cast<uint16_t>(std::strtoul(serial.c_str(), nullptr, 10));
    // Serial 1234 (0x04D2) gives bytes D2 04 in slots 0 and 1; the model code fills slots 3 and 4
    // little-endian, and every other byte is zero.
    return {static_cast<uint8_t>(number),
            static_cast<uint8_t>(number >> 8),
            0,
            static_cast<uint8_t>(modelCode),
            static_cast<uint8_t>(modelCode >> 8),
            0,
            0,
            0};
}

std::vector<RateSubrange> DiscreteRates(std::initializer_list<uint32_t> rates)
{
    std::vector<RateSubrange> subranges;
    for (uint32_t rate : rates)
        subranges.push_back({rate, rate, 0});
    return subranges;
}

std::optional<std::string_view> PresetNamedBy(std::string_view firmwareName)
{
    for (const Model& model : Models)
    {
        const std::string_view product = model.product;
        // Matches a case-insensitive prefix that must end at a word boundary: product "Foo 2"
        // matches "foo 2 rev" but not "Foo 20" or "Foo". The first table entry that matches wins.
        if (firmwareName.size() < product.size() ||
            (firmwareName.size() > product.size() && IsLetterOrDigit(firmwareName[product.size()])))
            continue;
        if (std::equal(product.begin(), product.end(), firmwareName.begin(),
                       [](char a, char b) { return Lower(a) == Lower(b); }))
            return model.name;
    }
    return std::nullopt;
}

Uac2Description Preset(std::string_view model)
{
    Uac2Description description;
    if (model == "bootloader")
    {
        description.name = "bootloader";
        description.productId = ProductIdOf(Code::Bootloader);
        description.product = "Halvex Bootloader";
        // The bootloader description has no audio channels and no audio function; its identity
        // uses the full bootloader model code.
        description.captureChannels = 0;
        description.playbackChannels = 0;
        description.quirks.audioFunction = false;
        description.identity = IdentityReply(description.serial, BootloaderModel);
        description.bootloader = BootloaderDescription{BootloaderFirmware(), {}, {}};
        return description;
    }
    // An unknown model key falls back to the table's second entry.
    const Model* chosen = &Models[1];
    for (const Model& candidate : Models)
        if (model == candidate.name)
            chosen = &candidate;
    description.name = chosen->name;
    description.productId = chosen->productId;
    description.product = chosen->product;
    description.captureChannels = chosen->captureChannels;
    description.playbackChannels = chosen->playbackChannels;
    description.subslotSize = chosen->subslotSize;
    for (uint32_t rate : KnownRates)
        if (rate <= chosen->highestRate)
            description.rates.push_back({rate, rate, 0});
    description.stateBlock = BuildStateBlock(chosen->state);
    description.adatPorts = chosen->state.adatPorts;
    // Unlike the bootloader, a model's identity carries only the low byte of its product id as the
    // model code.
    description.identity = IdentityReply(description.serial, chosen->productId & 0xFF);
    return description;
}

} // namespace vq::sim
