#pragma once
// Firmware images and headers made in memory, as the firmware file reader holds them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <files/FirmwareFile.h>

namespace bootloader_test
{

using Bytes = std::vector<uint8_t>;

// An image of the given byte count (a multiple of 4) filled from the seed, padded with zeros to
// whole blocks; without data when asked.
class TestImage final : public Vorq::Firmware::Resource
{
public:
    TestImage(uint32_t tag, uint32_t bytes, uint8_t seed, uint32_t word2 = 0, bool withData = true)
        : descriptor{tag, bytes / 4, word2}, withData(withData),
          data((bytes + Vorq::Firmware::BlockSize - 1) / Vorq::Firmware::BlockSize *
               Vorq::Firmware::BlockSize)
    {
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(seed + i * 13);
    }

    ImageDescriptor GetDescriptor() const override { return descriptor; }
    const uint8_t* GetData() const override { return withData ? data.data() : nullptr; }
    const Bytes& Padded() const { return data; }

private:
    ImageDescriptor descriptor;
    bool withData;
    Bytes data;
};

inline FirmwareHeader MakeHeader(const char* name, uint64_t timestamp, uint32_t imageCount,
                                 uint16_t boardId = 0, uint16_t major = 2, uint16_t minor = 5)
{
    FirmwareHeader header{};
    std::memcpy(header.name, name, std::min(std::strlen(name), sizeof header.name));
    header.boardId = boardId;
    header.timestamp = timestamp;
    header.versionMajor = major;
    header.versionMinor = minor;
    header.imageCount = imageCount;
    return header;
}

} // namespace bootloader_test
