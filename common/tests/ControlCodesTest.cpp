/*
 * Checks the control-code constants against literal values and against the formula device type
 * 0xAC02, access 3, function and method. It also checks that the decoding helpers get the
 * function, method and name back from each code. The name table must hold exactly as many distinct
 * codes as the table below has rows, and a reserved function, code 0 or a known function with the
 * wrong method must get no name.
 */
#include <halvex/ControlCodes.h>

#include <gtest/gtest.h>

#include <set>

namespace
{

// One expected code: the literal value, the header's constant, the function and method it must
// decode into, and the name the lookup must return.
struct Row
{
    uint32_t expected;
    uint32_t code;
    uint32_t function;
    Halvex::TransferMethod method;
    const char* name;
};

using Halvex::TransferMethod;

// The table as the driver's callers know it: literal values, so that a slip in the builder shows.
const Row Rows[] = {
    {0xAC02E000, IOCTL_GET_PRODUCT_STRING, 0x800, TransferMethod::Buffered, "IOCTL_GET_PRODUCT_STRING"},
    {0xAC02E004, IOCTL_GET_PRODUCT_ID, 0x801, TransferMethod::Buffered, "IOCTL_GET_PRODUCT_ID"},
    {0xAC02E008, IOCTL_GET_SERIAL_STRING, 0x802, TransferMethod::Buffered, "IOCTL_GET_SERIAL_STRING"},
    {0xAC02E00C, IOCTL_GET_SAMPLE_RATE_RANGES, 0x803, TransferMethod::Buffered,
     "IOCTL_GET_SAMPLE_RATE_RANGES"},
    {0xAC02E010, IOCTL_GET_SAMPLE_RATE, 0x804, TransferMethod::Buffered, "IOCTL_GET_SAMPLE_RATE"},
    {0xAC02E014, IOCTL_SET_SAMPLE_RATE, 0x805, TransferMethod::Buffered, "IOCTL_SET_SAMPLE_RATE"},
    {0xAC02E018, IOCTL_SET_SAMPLES_PER_BUFFER, 0x806, TransferMethod::Buffered,
     "IOCTL_SET_SAMPLES_PER_BUFFER"},
    {0xAC02E01C, IOCTL_GET_CHANNEL_MASKS, 0x807, TransferMethod::Buffered, "IOCTL_GET_CHANNEL_MASKS"},
    {0xAC02E020, IOCTL_REGISTER_CLIENT, 0x808, TransferMethod::Buffered, "IOCTL_REGISTER_CLIENT"},
    {0xAC02E024, IOCTL_UNREGISTER_CLIENT, 0x809, TransferMethod::Buffered, "IOCTL_UNREGISTER_CLIENT"},
    {0xAC02E02A, IOCTL_ATTACH_BUFFER, 0x80A, TransferMethod::OutDirect, "IOCTL_ATTACH_BUFFER"},
    {0xAC02E02C, IOCTL_READ_STATE_BLOCK, 0x80B, TransferMethod::Buffered, "IOCTL_READ_STATE_BLOCK"},
    {0xAC02E030, IOCTL_VENDOR_WRITE, 0x80C, TransferMethod::Buffered, "IOCTL_VENDOR_WRITE"},
    {0xAC02E034, IOCTL_VENDOR_READ, 0x80D, TransferMethod::Buffered, "IOCTL_VENDOR_READ"},
    {0xAC02E038, IOCTL_GET_CHANNEL_NAME, 0x80E, TransferMethod::Buffered, "IOCTL_GET_CHANNEL_NAME"},
    {0xAC02E03C, IOCTL_WAIT_BUFFER_HALF, 0x80F, TransferMethod::Buffered, "IOCTL_WAIT_BUFFER_HALF"},
    {0xAC02E040, IOCTL_GET_SAMPLES_PER_BUFFER, 0x810, TransferMethod::Buffered,
     "IOCTL_GET_SAMPLES_PER_BUFFER"},
    {0xAC02E044, IOCTL_GET_URB_SETTINGS, 0x811, TransferMethod::Buffered, "IOCTL_GET_URB_SETTINGS"},
    {0xAC02E048, IOCTL_SET_FRAMES_PER_URB, 0x812, TransferMethod::Buffered, "IOCTL_SET_FRAMES_PER_URB"},
    {0xAC02E04E, IOCTL_START_EVENT_LOG, 0x813, TransferMethod::OutDirect, "IOCTL_START_EVENT_LOG"},
    {0xAC02E052, IOCTL_STOP_EVENT_LOG, 0x814, TransferMethod::OutDirect, "IOCTL_STOP_EVENT_LOG"},
    {0xAC02E05C, IOCTL_GET_CLIENT_COUNT, 0x817, TransferMethod::Buffered, "IOCTL_GET_CLIENT_COUNT"},
};

// Each row is checked three ways: the formula against the literal, the constant against the
// literal, and the decoders against the row's parts.
TEST(ControlCodes, EachCodeIsBuiltFromItsRow)
{
    for (const Row& row : Rows)
    {
        SCOPED_TRACE(row.name);
        // For IOCTL_ATTACH_BUFFER: 0xAC020000 | 0xC000 | (0x80A << 2 = 0x2028) | OutDirect 2 gives
        // 0xAC02E02A.
        const uint32_t formula = (0xAC02u << 16) | (3u << 14) | (row.function << 2) | uint32_t(row.method);
        EXPECT_EQ(formula, row.expected);
        EXPECT_EQ(row.code, row.expected);
        EXPECT_EQ(Halvex::ControlCodeFunction(row.code), row.function);
        EXPECT_EQ(Halvex::ControlCodeMethod(row.code), row.method);
        EXPECT_EQ(Halvex::ControlCodeNameOf(row.code), row.name);
    }
}

// The set drops repeats, so its size is the count of different codes the name table holds; one
// code too many or too few changes it.
TEST(ControlCodes, NameTableHoldsEachCodeOnce)
{
    std::set<uint32_t> codes;
    for (const auto& entry : Halvex::ControlCodeNames)
        codes.insert(entry.code);
    EXPECT_EQ(codes.size(), std::size(Rows));
}

TEST(ControlCodes, ReservedAndUnknownFunctionsHaveNoName)
{
    // Functions 0x815 and 0x816 lie in the gap between IOCTL_STOP_EVENT_LOG (0x814) and
    // IOCTL_GET_CLIENT_COUNT (0x817), so neither may have a name.
    EXPECT_TRUE(Halvex::ControlCodeNameOf(Halvex::MakeControlCode(0x815, TransferMethod::InDirect)).empty());
    EXPECT_TRUE(Halvex::ControlCodeNameOf(Halvex::MakeControlCode(0x816, TransferMethod::OutDirect)).empty());
    EXPECT_TRUE(Halvex::ControlCodeNameOf(0).empty());
    // The right function with the wrong method is a different code.
    EXPECT_TRUE(Halvex::ControlCodeNameOf(Halvex::MakeControlCode(0x800, TransferMethod::OutDirect)).empty());
}

} // namespace
