#pragma once
// The records of an interface's bootloader that cross into user mode, declared once for the firmware file
// reader, the bootloader window and the simulated interface: the 48-byte firmware header (the head of a
// "*.firmware" file, and what the bootloader reports for the firmware it holds), one 12-byte image
// descriptor of the file's table, and the 56-byte information of an expansion module. All little-endian;
// the layouts need no packing.
#include <cstddef>
#include <cstdint>

struct FirmwareHeader
{
    static constexpr uint64_t NullTimestamp = 0;                     // no firmware
    static constexpr uint64_t UninitialisedTimestamp = ~uint64_t{0}; // an unprogrammed header
    static constexpr size_t NameSize = 30;

    char name[NameSize]; // ANSI text, NUL-terminated only when shorter than the field
    uint16_t boardId;    // the expansion-module type an image is for
    uint64_t timestamp;  // seconds since 1970-01-01 00:00 UTC
    uint16_t versionMajor;
    uint16_t versionMinor;
    uint32_t imageCount;
};

struct ImageDescriptor
{
    uint32_t tag;   // bits 0-3 the image kind, bits 8-31 its base address
    uint32_t size;  // in 32-bit words
    uint32_t word2; // passed on to the interface unchanged
};

struct ModuleInfo
{
    FirmwareHeader header;
    uint8_t reserved[8]; // not interpreted
};

static_assert(sizeof(FirmwareHeader) == 48);
static_assert(offsetof(FirmwareHeader, name) == 0);
static_assert(offsetof(FirmwareHeader, boardId) == 30);
static_assert(offsetof(FirmwareHeader, timestamp) == 32);
static_assert(offsetof(FirmwareHeader, versionMajor) == 40);
static_assert(offsetof(FirmwareHeader, versionMinor) == 42);
static_assert(offsetof(FirmwareHeader, imageCount) == 44);
static_assert(sizeof(ImageDescriptor) == 12);
static_assert(offsetof(ImageDescriptor, tag) == 0);
static_assert(offsetof(ImageDescriptor, size) == 4);
static_assert(offsetof(ImageDescriptor, word2) == 8);
static_assert(sizeof(ModuleInfo) == 56);
static_assert(offsetof(ModuleInfo, reserved) == 48);

namespace Halvex
{

// The bootloader's requests are vendor request 0 whose value and index form one 32-bit setup word
// (value bits 0-15, index bits 16-31): an 8-bit code and a 24-bit address.
constexpr uint32_t BootSetupWord(uint8_t code, uint32_t address)
{
    return (address & 0xFFFFFF) << 8 | code;
}
constexpr uint8_t BootCode(uint32_t setupWord)
{
    return static_cast<uint8_t>(setupWord);
}
constexpr uint32_t BootAddress(uint32_t setupWord)
{
    return setupWord >> 8;
}
constexpr uint16_t BootValue(uint32_t setupWord)
{
    return static_cast<uint16_t>(setupWord);
}
constexpr uint16_t BootIndex(uint32_t setupWord)
{
    return static_cast<uint16_t>(setupWord >> 16);
}

inline constexpr uint8_t BootRequestCode = 0;
inline constexpr uint32_t BootBlockSize = 8192;

// Firmware information (IN, 48 bytes), prepare (OUT, no data) and boot-region initialisation (OUT, the
// header and the descriptors) share one setup word; the identity request is code 0x31 at 0x004000.
inline constexpr uint32_t BootFirmwareWord = BootSetupWord(0x31, 0x008000);
inline constexpr uint32_t BootIdentityWord = BootSetupWord(0x31, 0x004000);
// Module information: code 0x33 at the module's selector (IN, 56 bytes).
inline constexpr uint8_t BootModuleCode = 0x33;
// The module's boot-region initialisation (OUT, the header and one descriptor).
inline constexpr uint32_t BootModuleInitWord = BootSetupWord(BootModuleCode, 0x100000);
// The tag of the descriptor in that initialisation: this plus the image tag's bits 0-7.
inline constexpr uint32_t BootModuleDescriptorTag = 0x10010000;
inline constexpr uint32_t BootLaunchWord = BootSetupWord(0x00, 0xFFFFFF);

// Image kinds (tag bits 0-3) and the codes their tags carry as sent (bits 0-7).
inline constexpr uint8_t ProcessorImageKind = 1;
inline constexpr uint8_t FpgaImageKind = 2;
inline constexpr uint8_t ModuleImageKind = 3;
inline constexpr uint8_t ProcessorImageCode = 0x11;
inline constexpr uint8_t FpgaImageCode = 0x32;
inline constexpr uint8_t ModuleImageCode = 0x33;

static_assert(BootFirmwareWord == 0x00800031);
static_assert(BootModuleInitWord == 0x10000033);
static_assert(BootLaunchWord == 0xFFFFFF00);
static_assert(BootValue(BootLaunchWord) == 0xFF00 && BootIndex(BootLaunchWord) == 0xFFFF);

} // namespace Halvex
