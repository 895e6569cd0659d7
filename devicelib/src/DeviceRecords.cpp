/*
 * Converts between raw driver replies and the library's records: product ids to model codes,
 * identity bytes to a serial number and bootloader model, and rate-range replies to a list. It
 * also turns request structs into byte arrays for the driver. The rate list is read in two steps,
 * count then block, and IsRateInList accepts only entries that name one rate.
 */
#include <devicelib/DeviceRecords.h>

#include <devicelib/ByteOrder.h>

#include <cstring>

ModelCode ModelFromProductId(uint16_t productId)
{
    namespace Model = Halvex::Model;
    // Ids from Nimbra1's through Highest's map by subtracting the base; any other id reads as
    // Bootloader.
    if (productId >= Model::ProductIdOf(Model::Nimbra1) && productId <= Model::ProductIdOf(Model::Highest))
        return static_cast<ModelCode>(productId - Model::ProductIdBase);
    return Model::Bootloader;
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
    // Zero-padded to five digits, so 42 gives "Name [00042]"; 65535 already has five.
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), L'0');
    return productName + L" [" + digits + L"]";
}

uint32_t RateRangeBlockSize(uint16_t count)
{
    return static_cast<uint32_t>(Halvex::RateRangeBlockBytes(count));
}

bool DecodeRateSubranges(const uint8_t* reply, uint32_t replySize, uint16_t count,
                         std::vector<RateSubrange>& list)
{
    // A block of the wrong length is rejected whole. Entries already in the list stay, and on
    // success the new ones are appended after them.
    if (replySize != RateRangeBlockSize(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        Halvex::RateSubrange entry;
        // Entries follow the count field back to back; memcpy avoids unaligned reads.
        std::memcpy(&entry, reply + Halvex::RateRangeCountBytes + sizeof(entry) * i, sizeof(entry));
        list.push_back(RateSubrange{entry.Minimum, entry.Maximum, entry.Resolution});
    }
    return true;
}

bool IsRateInList(const std::vector<RateSubrange>& list, uint32_t rate)
{
    // Only an entry with resolution 0 whose maximum equals the rate counts; a range with a step
    // never matches, even one that spans the rate.
    for (const RateSubrange& range : list)
        if (range.resolution == 0 && range.maximum == rate)
            return true;
    return false;
}

namespace
{

template <typename Record> std::array<uint8_t, sizeof(Record)> BytesOf(const Record& record)
{
    std::array<uint8_t, sizeof(Record)> bytes;
    // Copies the record as it lies in memory, so the driver receives it in host byte order.
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

} // namespace

std::array<uint8_t, sizeof(Halvex::SetSampleRateRequest)> EncodeSetSampleRateRequest(uint32_t rate,
                                                                                     uint32_t clientId)
{
    return BytesOf(Halvex::SetSampleRateRequest{rate, clientId});
}

std::array<uint8_t, sizeof(Halvex::ChannelNameRequest)> EncodeChannelNameRequest(uint8_t isInput,
                                                                                 uint8_t channel)
{
    return BytesOf(Halvex::ChannelNameRequest{isInput, channel});
}
