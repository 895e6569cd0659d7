#pragma once
// The small records a device object exchanges with the kernel driver besides the state block: model
// identification, the identity reply, the sample-rate list and the request layouts it sends.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <devicelib/StateBlock.h>
#include <halvex/ControlRecords.h>

// 0x0101 .. 0x0108 give model codes 1 .. 8; any other product id gives 0, as a bootloader does.
ModelCode ModelFromProductId(uint16_t productId);

// The 8-byte data stage of the identity request.
struct DeviceIdentity
{
    static constexpr uint32_t Size = 8;
    std::array<uint8_t, Size> bytes{};

    uint16_t GetSerialNumber() const;
    // The model code as the bootloader reports it.
    uint16_t GetBootloaderModel() const;
};

// "Product [00042]": the serial number as at least five decimal digits.
std::wstring FormatDisplayName(const std::wstring& productName, uint16_t serialNumber);

// One subrange of the rate list, as decoded from the wire's Halvex::RateSubrange.
struct RateSubrange
{
    static constexpr uint32_t Size = sizeof(Halvex::RateSubrange);
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t resolution = 0;
};

// Bytes of a range block holding the given number of subranges: the count word and the entries.
uint32_t RateRangeBlockSize(uint16_t count);

// The entries that follow the count word of a reply of exactly RateRangeBlockSize(count) bytes;
// false, and nothing appended, for a reply of any other size.
bool DecodeRateSubranges(const uint8_t* reply, uint32_t replySize, uint16_t count,
                         std::vector<RateSubrange>& list);

// A rate is supported when a subrange has it as maximum with a resolution of 0.
bool IsRateInList(const std::vector<RateSubrange>& list, uint32_t rate);

// The bytes of a Halvex::SetSampleRateRequest; clientId is the caller's streaming client (0 for none).
std::array<uint8_t, sizeof(Halvex::SetSampleRateRequest)> EncodeSetSampleRateRequest(uint32_t rate,
                                                                                     uint32_t clientId);

// The bytes of a Halvex::ChannelNameRequest; isInput non-zero names the capture side.
std::array<uint8_t, sizeof(Halvex::ChannelNameRequest)> EncodeChannelNameRequest(uint8_t isInput,
                                                                                 uint8_t channel);
