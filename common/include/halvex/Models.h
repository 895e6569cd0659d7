#pragma once
// The interfaces of the family by model code, the number that every part of the package tells them
// apart by: the kernel driver's product id is 0x0100 plus the code, and the bootloader reports the
// code of the firmware it holds.
#include <cstdint>

using ModelCode = uint16_t;

namespace Halvex::Model
{

inline constexpr ModelCode Bootloader = 0; // an interface that has started in its bootloader
inline constexpr ModelCode Nimbra1 = 1;    // "Nimbra 1"
inline constexpr ModelCode Nimbra2 = 2;    // "Nimbra 2"
inline constexpr ModelCode Quorvel = 5;    // "Quorvel"
inline constexpr ModelCode Morvane = 6;    // "Morvane"
inline constexpr ModelCode Ombrel = 7;     // "Ombrel"
inline constexpr ModelCode Sefira = 8;     // "Sefira"
// Codes 3 and 4 name no model; they bound the product ids the family uses.
inline constexpr ModelCode Highest = Sefira;

inline constexpr uint16_t ProductIdBase = 0x0100;

constexpr uint16_t ProductIdOf(ModelCode model)
{
    return static_cast<uint16_t>(ProductIdBase + model);
}

// The model's name; null for the bootloader and for codes that name no model.
constexpr const wchar_t* NameOf(ModelCode model)
{
    switch (model)
    {
    case Nimbra1:
        return L"Nimbra 1";
    case Nimbra2:
        return L"Nimbra 2";
    case Quorvel:
        return L"Quorvel";
    case Morvane:
        return L"Morvane";
    case Ombrel:
        return L"Ombrel";
    case Sefira:
        return L"Sefira";
    default:
        return nullptr;
    }
}

} // namespace Halvex::Model
