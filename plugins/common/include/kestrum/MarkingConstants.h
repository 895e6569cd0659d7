// The integrity constants of the Kestrum marking: the interfaces embed the marking with them and the
// checkers predict it with them, so both sides must use these values and no others.
//
// They were chosen so that signals without information never look like a marking:
// - Every entry of one group table has the same parity on its even bits and the same parity on its
//   odd bits (tables 0-2 odd/odd, tables 3-5 even/odd). The combined value of the six tables therefore
//   has odd parity on its even bits and odd parity on its odd bits, whatever the audio.
// - The flag bit is already set in the combined value of all-0 and of all-1 audio, so the flag never
//   changes those parities.
// - kShiftTable[0] has even parity and kShiftTable[63] odd parity.
// Feeding a constant value, the check settles after 31 samples on a value whose bit 0 is the parity
// of what enters it each sample, which these choices make the opposite of the constant's marking bit:
// every later sample is inconsistent and the detector never locks. The even/odd split extends the same
// to any signal that alternates between two values, and a signal that holds each of its values for 32
// samples or more can never have 32 consistent samples in a row. The tests prove each of these, and
// screen short square waves, impulse trains and ramps.
#pragma once

#include <array>
#include <cstdint>

namespace Vorq::KestrumConstants
{

// The table for each 4-bit group of the 24-bit sample with its marking bit cleared, in group order:
// kGroupTables[g] is indexed by bits 4g to 4g+3 (group 0 is bits 0-3 with bit 0 zero, so only its
// even entries are ever used).
inline constexpr std::array<std::array<uint8_t, 16>, 6> kGroupTables = {{
    {0xC0, 0x95, 0x17, 0x48, 0x2B, 0xBD, 0x1D, 0xD1, 0x2E, 0x59, 0x7E, 0xE8, 0x03, 0x6F, 0x3A, 0x9A},
    {0xCF, 0xCA, 0x81, 0x2B, 0x12, 0x24, 0x53, 0xD4, 0x90, 0x35, 0x8E, 0x95, 0xE2, 0x3F, 0x47, 0x6F},
    {0xFC, 0xCA, 0x03, 0xB8, 0x95, 0x74, 0x48, 0x35, 0xDE, 0xA9, 0x56, 0x42, 0x6A, 0xB2, 0x2B, 0x1D},
    {0x58, 0x91, 0x6E, 0x16, 0xB3, 0x94, 0x20, 0xCB, 0xAD, 0x34, 0xE9, 0x61, 0xBC, 0x6B, 0x80, 0xC4},
    {0x7A, 0x16, 0x25, 0xFD, 0xDA, 0x7F, 0x70, 0xEC, 0x85, 0x08, 0x58, 0x91, 0x19, 0x3E, 0xC4, 0x75},
    {0x7A, 0xA7, 0x57, 0x46, 0x07, 0x43, 0xC4, 0x0D, 0xE9, 0x9E, 0x70, 0xFD, 0x61, 0xA2, 0x13, 0x7F},
}};

// Indexed by the 6 lowest bits of the shift register, the oldest marking bits it holds.
inline constexpr std::array<uint8_t, 64> kShiftTable = {
    0xAF, 0xE1, 0x73, 0x85, 0xB0, 0x53, 0x9C, 0x08, 0xB6, 0x1D, 0x4D, 0xB4, 0x0B, 0xFB, 0x1F, 0x0C,
    0x7B, 0x17, 0x06, 0xA7, 0x22, 0xD8, 0x45, 0x6E, 0xE5, 0xDE, 0x48, 0xB7, 0x9F, 0x5A, 0xA8, 0xD1,
    0xC3, 0x04, 0x87, 0xEC, 0x15, 0x3E, 0xC7, 0x57, 0x01, 0x46, 0x4B, 0x28, 0x79, 0x7E, 0x56, 0xDA,
    0x35, 0xEA, 0x4C, 0x14, 0x81, 0xAE, 0xC0, 0x0D, 0x12, 0xFE, 0x2D, 0x95, 0x78, 0xCF, 0xAC, 0x8A,
};

// ORed into the combined value of the group tables when bits 1-23 of the sample are all 0 or all 1.
inline constexpr uint32_t kFlagBit = 0x80;

// The shift register bits that enter the prediction: the previous sample's marking bit (bit 22) and
// the one 14 samples back.
inline constexpr unsigned kTapNewest = 22;
inline constexpr unsigned kTapOlder = 9;

// Where the newest marking bit enters the shift register.
inline constexpr unsigned kShiftRegisterTop = 22;

} // namespace Vorq::KestrumConstants
