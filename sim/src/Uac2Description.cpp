#include <vq/sim/Uac2Description.h>

#include <cstdlib>

namespace vq::sim
{
namespace
{
struct Model
{
    const char* name;
    uint16_t productId;
    const char* product;
    uint8_t captureChannels;
    uint8_t playbackChannels;
    uint8_t subslotSize;
    uint32_t highestRate;
};

// Channel counts, sample formats and rate ceilings as this simulation models the family; every
// data endpoint stays within one 1024-byte transaction per microframe.
constexpr Model Models[] = {
    {"nimbra1", 0x0101, "Nimbra 1", 2, 2, 4, 192000}, {"nimbra2", 0x0102, "Nimbra 2", 8, 10, 4, 192000},
    {"quorvel", 0x0105, "Quorvel", 16, 16, 4, 96000}, {"morvane", 0x0106, "Morvane", 18, 18, 3, 96000},
    {"ombrel", 0x0107, "Ombrel", 12, 12, 3, 192000},  {"sefira", 0x0108, "Sefira", 2, 2, 4, 384000},
};

constexpr uint32_t KnownRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

void SetIdentity(Uac2Description& description, uint16_t modelCode)
{
    auto serial = static_cast<uint16_t>(std::strtoul(description.serial.c_str(), nullptr, 10));
    description.identity = {static_cast<uint8_t>(serial),
                            static_cast<uint8_t>(serial >> 8),
                            0,
                            static_cast<uint8_t>(modelCode),
                            static_cast<uint8_t>(modelCode >> 8),
                            0,
                            0,
                            0};
}

void SetMeasuredRate(Uac2Description& description)
{
    // The nominal samples per microframe in 16.16 fixed point, generation word 0.
    auto nominal = static_cast<uint32_t>((static_cast<uint64_t>(description.sampleRate) << 16) / 8000);
    description.measuredRate = {static_cast<uint8_t>(nominal),
                                static_cast<uint8_t>(nominal >> 8),
                                static_cast<uint8_t>(nominal >> 16),
                                static_cast<uint8_t>(nominal >> 24),
                                0,
                                0,
                                0,
                                0};
}
} // namespace

std::vector<RateSubrange> DiscreteRates(std::initializer_list<uint32_t> rates)
{
    std::vector<RateSubrange> subranges;
    for (uint32_t rate : rates)
        subranges.push_back({rate, rate, 0});
    return subranges;
}

Uac2Description Preset(std::string_view model)
{
    Uac2Description description;
    if (model == "bootloader")
    {
        description.name = "bootloader";
        description.productId = 0x0100;
        description.product = "Halvex Bootloader";
        description.captureChannels = 0;
        description.playbackChannels = 0;
        description.quirks.audioFunction = false;
        SetIdentity(description, 2);
        return description;
    }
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
    SetIdentity(description, chosen->productId & 0xFF);
    SetMeasuredRate(description);
    return description;
}

} // namespace vq::sim
