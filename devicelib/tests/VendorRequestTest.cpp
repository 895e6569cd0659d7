/*
 * Checks the byte layout of vendor requests: a code byte, then the index and the value as
 * little-endian 16-bit words. WithByte adds a trailing payload byte and WithWord a trailing
 * payload word. The identity query and the mixer index helpers are checked too.
 */
#include <devicelib/VendorRequest.h>

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Copies Size bytes from Data so the request compares as a vector.
std::vector<uint8_t> BytesOf(const VendorRequest& request)
{
    return std::vector<uint8_t>(request.Data(), request.Data() + request.Size());
}
} // namespace

TEST(VendorRequest, MessagesArePackedLittleEndian)
{
    EXPECT_EQ(BytesOf(VendorRequest::Header(Halvex::VendorRequestCode::Global, 14, 0)),
              (std::vector<uint8_t>{0x01, 0x0E, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BytesOf(VendorRequest::WithByte(Halvex::VendorRequestCode::Analog, 7, 2, 1)),
              (std::vector<uint8_t>{0x02, 0x07, 0x00, 0x02, 0x00, 0x01}));
    // -256 is 0xFF00, so its little-endian word is 00 FF. In the same way 0x1300 lands as 00 13.
    EXPECT_EQ(BytesOf(VendorRequest::WithWord(Halvex::VendorRequestCode::Mixer, 1, 0x1300,
                                              static_cast<uint16_t>(-256))),
              (std::vector<uint8_t>{0x04, 0x01, 0x00, 0x00, 0x13, 0x00, 0xFF}));
    EXPECT_EQ(BytesOf(VendorRequest::WithByte(Halvex::VendorRequestCode::Adat, 0x1234, 0xABCD, 0x5A)),
              (std::vector<uint8_t>{0x05, 0x34, 0x12, 0xCD, 0xAB, 0x5A}));
}

TEST(VendorRequest, IdentityQueryHeader)
{
    EXPECT_EQ(BytesOf(IdentityRequest()), (std::vector<uint8_t>{0x00, 0x31, 0x00, 0x40, 0x00}));
}

TEST(VendorRequest, MixerIndicesCarryTheRecordInTheLowByte)
{
    // RouteWideIndex puts 0xFF in the high byte and the record in the low byte. SourceIndex puts
    // the source in the high byte (19 becomes 0x13). SourcePairIndex halves the source first, so
    // 18 gives 9 and 6 gives 3.
    EXPECT_EQ(Halvex::RouteWideIndex(7), 0xFF07);
    EXPECT_EQ(Halvex::RouteWideIndex(0), 0xFF00);
    EXPECT_EQ(Halvex::SourceIndex(19, 0), 0x1300);
    EXPECT_EQ(Halvex::SourceIndex(3, 9), 0x0309);
    EXPECT_EQ(Halvex::SourcePairIndex(18, 0), 0x0900);
    EXPECT_EQ(Halvex::SourcePairIndex(6, 4), 0x0304);
}
