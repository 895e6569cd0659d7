#pragma once
// The interface's own record of its settings: the 1060-byte state block that vendor IN request 1
// reads, as a model of the family starts it, and what each vendor OUT request changes in it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <halvex/StateBlockLayout.h>

namespace vq::sim
{

inline constexpr size_t StateBlockSize = Halvex::StateBlockLayout::Size;

// What a model's state block starts with.
struct StateBlockModel
{
    uint16_t firmwareMajor = 1;
    uint16_t firmwareMinor = 0;
    uint32_t firmwareRevision = 0;
    uint8_t analogInputs = 2;
    uint8_t analogOutputs = 2;
    bool adatPorts = false;   // the model has ADAT ports, and so ADAT routes and sources
    uint8_t adatChannels = 0; // 0, 4 or 8 (ADAT modes 0, 1, 2)
    uint8_t inputType = 0;    // of every analogue input: 0 line, 1 microphone
};

// The block as the interface reports it after power-up: firmware version, counts, default settings
// and the ten route records (analogue output pairs, digital output, ADAT pairs, headphones, in that
// record order; each lists the analogue, digital, ADAT and playback sources).
std::vector<uint8_t> BuildStateBlock(const StateBlockModel& model);

// What a vendor OUT request asks of the interface beyond its state block.
struct SettingOutcome
{
    bool reenumerate = false;
    std::optional<uint8_t> adatMode; // the mode request: 0, 1 or 2, applied at the next enumeration
};

// Applies a vendor OUT request (request, value, index and its data stage) to the block. Requests
// and indices that name nothing the block holds change nothing.
SettingOutcome ApplyVendorSetting(std::vector<uint8_t>& block, uint8_t request, uint16_t value,
                                  uint16_t index, const uint8_t* data, size_t length);

// Shows `channels` ADAT channels (0, 4 or 8): the count in the ADAT section, and the presence of the
// ADAT output routes and of the ADAT sources of every route.
void SetAdatChannels(std::vector<uint8_t>& block, uint8_t channels);

} // namespace vq::sim
