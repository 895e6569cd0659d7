#include <devicelib/DeviceRecords.h>

#include <devicelib/ByteOrder.h>

ModelCode ModelFromProductId(uint16_t productId)
{
    if (productId >= 0x0101 && productId <= 0x0108)
        return static_cast<ModelCode>(productId - 0x0100);
    return 0;
}

uint16_t DeviceIdentity::GetSerialNumber() const
{
    return Vorq::LoadU16(&bytes[0]);
}

uint16_t DeviceIdentity::GetBootloaderModel() const
{
    return Vorq::LoadU16(&bytes[3]);
}

std::wstring FormatDisplayName(const std::wstring& productName, uint16_t serialNumber)
{
    std::wstring digits = std::to_wstring(serialNumber);
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), L'0');
    return productName + L" [" + digits + L"]";
}

uint32_t RateRangeBlockSize(uint16_t count)
{
    return 2 + RateSubrange::Size * static_cast<uint32_t>(count);
}

bool DecodeRateSubranges(const uint8_t* reply, uint32_t replySize, uint16_t count,
                         std::vector<RateSubrange>& list)
{
    if (replySize != RateRangeBlockSize(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = reply + 2 + RateSubrange::Size * i;
        list.push_back(
            RateSubrange{Vorq::LoadU32(entry), Vorq::LoadU32(entry + 4), Vorq::LoadU32(entry + 8)});
    }
    return true;
}

bool IsRateInList(const std::vector<RateSubrange>& list, uint32_t rate)
{
    for (const RateSubrange& range : list)
        if (range.resolution == 0 && range.maximum == rate)
            return true;
    return false;
}

std::array<uint8_t, 8> EncodeSetSampleRateRequest(uint32_t rate, uint32_t clientId)
{
    std::array<uint8_t, 8> request{};
    Vorq::StoreU32(&request[0], rate);
    Vorq::StoreU32(&request[4], clientId);
    return request;
}

std::array<uint8_t, 2> EncodeChannelNameRequest(uint8_t isInput, uint8_t channel)
{
    return {isInput, channel};
}
