/*
 * Checks the bootloader window's texts: the firmware header line, the failures for headers without
 * firmware, the timestamp bounds of HoldsFirmware, and the hardware line for each model code.
 * FailureOf turns a thrown runtime_error into its message, so each failure is compared as text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../BootloaderText.h"
#include "TestImage.h"

namespace
{

using bootloader_test::MakeHeader;

// The error's message, or "no failure" when FormatFirmwareHeader returns normally.
std::string FailureOf(const FirmwareHeader& header)
{
    try
    {
        FormatFirmwareHeader(header);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "no failure";
}

// The tests run with TZ=UTC, so local time is UTC.
TEST(BootloaderTextTest, HeaderShowsNameVersionAndLocalTime)
{
    EXPECT_EQ(FormatFirmwareHeader(MakeHeader("Nimbra2 main", 1700000000, 2, 0, 2, 5)),
              L"Nimbra2 main  v2.05,  22:13:20 14 Nov 2023");
    // 1 second after the epoch is 00:00:01 on 01 Jan 1970 in UTC. The minor version 123 shows that
    // %02d widens but never cuts.
    EXPECT_EQ(FormatFirmwareHeader(MakeHeader("X", 1, 0, 0, 10, 123)), L"X  v10.123,  00:00:01 01 Jan 1970");
    // A name of the whole 30 bytes has no terminator and ends at the field's end.
    FirmwareHeader full = MakeHeader("abcdefghijklmnopqrstuvwxyz0123", 86400, 1);
    // Fills boardId with non-zero bytes, so a name read that ran past its 30 bytes would not stop
    // at a zero.
    full.boardId = 0x4141;
    EXPECT_EQ(FormatFirmwareHeader(full), L"abcdefghijklmnopqrstuvwxyz0123  v2.05,  00:00:00 02 Jan 1970");
}

TEST(BootloaderTextTest, HeadersWithoutFirmwareCannotBeFormatted)
{
    EXPECT_EQ(FailureOf(MakeHeader("A", 0, 1)), "null timestamp");
    EXPECT_EQ(FailureOf(MakeHeader("A", ~uint64_t{0}, 1)), "uninitialised timestamp");
    // 2^62 seconds has no local time, so formatting throws even though the timestamp holds
    // firmware.
    EXPECT_NE(FailureOf(MakeHeader("A", uint64_t{1} << 62, 1)), "no failure");
}

TEST(BootloaderTextTest, OnlyATimestampThatIsNeitherZeroNorAllOnesHoldsFirmware)
{
    EXPECT_FALSE(Vorq::HoldsFirmware(0));
    EXPECT_FALSE(Vorq::HoldsFirmware(~uint64_t{0}));
    EXPECT_TRUE(Vorq::HoldsFirmware(1));
    // The values next to both bounds are firmware timestamps.
    EXPECT_TRUE(Vorq::HoldsFirmware(~uint64_t{0} - 1));
}

TEST(BootloaderTextTest, HardwareNamesTheModelTheBootloaderReports)
{
    const struct
    {
        uint16_t model;
        uint16_t serial;
        const wchar_t* text;
    } cases[] = {
        {1, 7, L"Nimbra 1 [00007]"},
        {2, 42, L"Nimbra 2 [00042]"},
        {5, 65535, L"Quorvel [65535]"},
        {6, 1, L"Morvane [00001]"},
        {7, 123456 % 65536, L"Ombrel [57920]"},
        {8, 0, L"Sefira [00000]"},
        {0, 5, L"Unrecognised box [00005]"},
        {3, 5, L"Unrecognised box [00005]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vorq::FormatHardware(c.model, c.serial), c.text);
}

} // namespace
