/*
 * Tests the pure decoding and encoding helpers of device records without any device. These cover
 * mapping product ids to model codes, reading serial and model bytes from an identity reply,
 * formatting display names, decoding and matching sample rate lists, and laying out the sample
 * rate and channel name requests.
 */
#include <devicelib/DeviceRecords.h>

#include <gtest/gtest.h>

namespace Model = Halvex::Model;

TEST(ModelCode, FromProductId)
{
    // Ids 0x0101 to 0x0108 map to models, and every id outside that run maps to Bootloader.
    const std::pair<uint16_t, ModelCode> cases[] = {
        {0x0101, Model::Nimbra1},
        {0x0102, Model::Nimbra2},
        {0x0103, 3},
        {0x0104, 4},
        {0x0105, Model::Quorvel},
        {0x0106, Model::Morvane},
        {0x0107, Model::Ombrel},
        {0x0108, Model::Sefira},
        {0x0100, Model::Bootloader},
        {0x0109, Model::Bootloader},
        {0x0000, Model::Bootloader},
        {0x0201, Model::Bootloader},
        {0xFFFF, Model::Bootloader},
    };
    for (const auto& [productId, model] : cases)
        EXPECT_EQ(ModelFromProductId(productId), model) << std::hex << productId;
}

TEST(DeviceIdentity, SerialInBytesZeroOneModelInBytesThreeFour)
{
    DeviceIdentity identity;
    // Serial 0x012A comes from bytes 0 and 1 read low byte first. The model is byte 3, and the
    // 0xEE bytes are filler the decoder must ignore.
    identity.bytes = {0x2A, 0x01, 0xEE, 0x06, 0x00, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(identity.GetSerialNumber(), 0x012A);
    EXPECT_EQ(identity.GetBootloaderModel(), 6);
}

TEST(DisplayName, SerialPaddedToFiveDigits)
{
    EXPECT_EQ(FormatDisplayName(L"Halvex Nimbra 2", 42), L"Halvex Nimbra 2 [00042]");
    EXPECT_EQ(FormatDisplayName(L"X", 7), L"X [00007]");
    EXPECT_EQ(FormatDisplayName(L"X", 65535), L"X [65535]");
    EXPECT_EQ(FormatDisplayName(L"", 0), L" [00000]");
}

TEST(RateList, DecodesExactlySizedReplies)
{
    // The reply is a two-byte count, then 12 bytes per subrange holding minimum, maximum and
    // resolution as 32-bit values, low byte first. So 0x44 0xAC is 44100, 0x80 0xBB is 48000 and
    // 0x00 0x77 0x01 is 96000.
    const uint8_t reply[] = {
        2,    0,                                        // two subranges
        0x44, 0xAC, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, // 44100 .. 48000, res 0
        0x00, 0x77, 1, 0, 0x00, 0x77, 1, 0, 0, 0, 0, 0, // 96000 .. 96000, res 0
    };
    std::vector<RateSubrange> list;
    ASSERT_TRUE(DecodeRateSubranges(reply, sizeof reply, 2, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].minimum, 44100u);
    EXPECT_EQ(list[0].maximum, 48000u);
    EXPECT_EQ(list[1].maximum, 96000u);

    EXPECT_TRUE(IsRateInList(list, 48000));
    EXPECT_TRUE(IsRateInList(list, 96000));
    // For the 44100 to 48000 subrange, the test expects 48000 to match but not 44100, its minimum.
    EXPECT_FALSE(IsRateInList(list, 44100));

    std::vector<RateSubrange> shortList;
    // A reply one byte short, a lone byte, or a count larger than the reply all fail, and the
    // failures leave the output list empty.
    EXPECT_FALSE(DecodeRateSubranges(reply, sizeof reply - 1, 2, shortList));
    EXPECT_FALSE(DecodeRateSubranges(reply, 1, 2, shortList));
    EXPECT_FALSE(DecodeRateSubranges(reply, sizeof reply, 3, shortList));
    EXPECT_TRUE(shortList.empty());
}

TEST(RateList, ContinuousRangeNeverMatches)
{
    const std::vector<RateSubrange> list = {{44100, 192000, 1}, {32000, 32000, 0}};
    // A subrange with a nonzero resolution matches no rate, not even its own bounds.
    EXPECT_FALSE(IsRateInList(list, 192000));
    EXPECT_FALSE(IsRateInList(list, 44100));
    EXPECT_TRUE(IsRateInList(list, 32000));
}

TEST(RateList, LargestCountDoesNotOverflowTheRequestSize)
{
    EXPECT_EQ(RateRangeBlockSize(0), 2u);
    EXPECT_EQ(RateRangeBlockSize(1), 14u);
    // The size is 2 + 12 × count. The largest count gives 786422 bytes, which must not wrap in the
    // size type.
    EXPECT_EQ(RateRangeBlockSize(0xFFFF), 2u + 12u * 65535u);
}

TEST(Requests, SampleRateAndChannelNameLayouts)
{
    // The rate and the client are each written as 32 bits, low byte first. 48000 gives 80 BB 00
    // 00, and client 0x01020304 gives 04 03 02 01.
    EXPECT_EQ(EncodeSetSampleRateRequest(48000, 0), (std::array<uint8_t, 8>{0x80, 0xBB, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EncodeSetSampleRateRequest(96000, 0x01020304),
              (std::array<uint8_t, 8>{0x00, 0x77, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(EncodeChannelNameRequest(1, 5), (std::array<uint8_t, 2>{1, 5}));
}
