#pragma once
// What the driver tests share: a bench with one interface plugged and a file open on it, the byte
// orders of the replies, and the interface's log of class and vendor requests.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <halvex/ClientRecords.h>
#include <halvex/ControlCodes.h>
#include <halvex/ControlRecords.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/TestBench.h>

namespace driver_test
{

using Bytes = std::vector<uint8_t>;

inline uint16_t Le16(const Bytes& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

inline uint32_t Le32(const Bytes& bytes, size_t at)
{
    return static_cast<uint32_t>(Le16(bytes, at)) | (static_cast<uint32_t>(Le16(bytes, at + 2)) << 16);
}

inline uint64_t Le64(const Bytes& bytes, size_t at)
{
    return static_cast<uint64_t>(Le32(bytes, at)) | (static_cast<uint64_t>(Le32(bytes, at + 4)) << 32);
}

inline Bytes U16Bytes(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

inline Bytes U32Bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

inline Bytes Concat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A record's bytes as a caller hands it to the driver.
template <typename Record> Bytes BytesOf(const Record& record)
{
    Bytes bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// The record that a reply holds at byte `at`.
template <typename Record> Record RecordAt(const Bytes& bytes, size_t at = 0)
{
    Record record{};
    EXPECT_LE(at + sizeof(Record), bytes.size());
    if (at + sizeof(Record) <= bytes.size())
        std::memcpy(&record, bytes.data() + at, sizeof(Record));
    return record;
}

inline Bytes RegisterBytes(uint32_t captureMask, uint32_t playbackMask)
{
    return BytesOf(Halvex::RegisterClientRequest{captureMask, playbackMask});
}

inline Bytes AttachBytes(uint32_t clientId, uint32_t flags)
{
    return BytesOf(Halvex::AttachBufferRequest{clientId, flags});
}

inline Bytes SampleRateBytes(uint32_t rate, uint32_t clientId)
{
    return BytesOf(Halvex::SetSampleRateRequest{rate, clientId});
}

// A half wait's input: without an adjustment only the part the driver requires.
inline Bytes HalfRequestBytes(uint32_t clientId, uint8_t half, std::optional<int32_t> adjust = std::nullopt)
{
    Bytes input = BytesOf(Halvex::HalfBufferRequest{clientId, half, adjust.value_or(0)});
    if (!adjust)
        input.resize(Halvex::HalfBufferRequestMinimumBytes);
    return input;
}

inline constexpr uint32_t HalfRecordSize = sizeof(Halvex::HalfBufferRecord);

// The 8 setup bytes of a control request.
inline Bytes SetupBytes(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    return {requestType,
            request,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8)};
}

inline Bytes SetupOf(const vq::sim::ControlRecord& record)
{
    return Bytes(record.setup.begin(), record.setup.end());
}

// The UTF-16LE characters of a string reply.
inline std::u16string Utf16(const Bytes& bytes, size_t byteCount)
{
    std::u16string text;
    for (size_t at = 0; at + 1 < byteCount; at += 2)
        text.push_back(static_cast<char16_t>(Le16(bytes, at)));
    return text;
}

// The class and vendor requests the interface received; the standard requests of configuration,
// interface selection and string descriptors are left out.
inline std::vector<vq::sim::ControlRecord> ClassAndVendorRequests(const vq::sim::Uac2Device& device)
{
    std::vector<vq::sim::ControlRecord> selected;
    for (const auto& record : device.Log().Records())
        if ((record.setup[0] & 0x60) != 0)
            selected.push_back(record);
    return selected;
}

// The requests the interface received after the request with sequence number `after`.
inline std::vector<vq::sim::ControlRecord> RequestsAfter(const vq::sim::Uac2Device& device, uint64_t after)
{
    std::vector<vq::sim::ControlRecord> selected;
    for (const auto& record : device.Log().Records())
        if (record.sequence > after)
            selected.push_back(record);
    return selected;
}

inline uint64_t LastSequence(const vq::sim::Uac2Device& device)
{
    const auto records = device.Log().Records();
    return records.empty() ? 0 : records.back().sequence;
}

// The mode request that makes an interface re-enumerate: vendor OUT, global setting 11, value 0xFF.
inline const Bytes DeviceCommandSetup = SetupBytes(0x41, 0x01, 0x000B, 0x0000, 1);

// A well-formed interface of the family, 8 inputs and 10 outputs at 48 kHz.
inline vq::sim::Uac2Description Nimbra2()
{
    vq::sim::Uac2Description description = vq::sim::Preset("nimbra2");
    description.rates = vq::sim::DiscreteRates({44100, 48000, 88200, 96000, 176400, 192000});
    description.sampleRate = 48000;
    return description;
}

inline // Offsets of the descriptors of a configuration descriptor, as far as their lengths lead.
    std::vector<size_t>
    DescriptorOffsets(const Bytes& configuration)
{
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2 &&
                        at + configuration[at] <= configuration.size();
         at += configuration[at])
        offsets.push_back(at);
    return offsets;
}

// A bench with one interface plugged and a synchronous file open on its device path.
class DriverTest : public ::testing::Test
{
protected:
    vq::sim::Uac2Device& PlugAndOpen(const vq::sim::Uac2Description& description)
    {
        vq::sim::Uac2Device& plugged = bench.Plug(description);
        device = &plugged;
        file = bench.Open(plugged);
        EXPECT_TRUE(file.IsOpen());
        return plugged;
    }

    vq::sim::IoctlResult Ioctl(uint32_t code, const Bytes& input = {}, uint32_t outputLength = 0)
    {
        return file.Ioctl(code, input, outputLength);
    }

    vq::sim::TestBench bench;
    vq::sim::Uac2Device* device = nullptr;
    vq::sim::File file;
};

// A fixture run once for each case of a table.
template <typename Fixture, typename Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case>
{
};

} // namespace driver_test
