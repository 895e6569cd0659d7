// The control codes that query the interface and tunnel requests to it: byte-exact transfers, statuses
// and byte counts, the device command after STATUS_END_OF_FILE, and the codes the driver does not offer.
#include "DriverTestSupport.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace driver_test
{
namespace
{

using vq::sim::RequestMatch;
namespace nt = vq::nt;

// Bytes past a reply's information count must still hold this value, which shows the driver wrote
// nothing beyond what it reported.
constexpr uint8_t Untouched = 0xEE; // what the bench fills a fresh output buffer with

// Each test runs against a freshly plugged and opened Nimbra 2 description, so every query answers
// from that description.
class ControlCodeTest : public DriverTest
{
protected:
    void SetUp() override { PlugAndOpen(Nimbra2()); }

    // Counts the logged standard GET_DESCRIPTOR requests for string descriptors. By the USB setup
    // layout, byte 0 is bmRequestType (0x80, device-to-host standard), byte 1 is bRequest (6) and
    // byte 3 is the high byte of wValue, the descriptor type (3 for a string). Tests compare the
    // count before and after a call to see whether the driver asked the interface for a string.
    size_t StringRequests() const
    {
        size_t count = 0;
        for (const auto& record : device->Log().Records())
            if (record.setup[0] == 0x80 && record.setup[1] == 0x06 && record.setup[3] == 0x03)
                ++count;
        return count;
    }
};

TEST_F(ControlCodeTest, ProductIdIsTheDeviceDescriptorsIdProduct)
{
    // The id comes back as two little-endian bytes; a one-byte output is refused with
    // BufferTooSmall rather than cut.
    const auto reply = Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 2u);
    EXPECT_EQ(Le16(reply.output, 0), 0x0102);

    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 1).status, nt::BufferTooSmall);
}

struct StringCase
{
    uint32_t outputLength;
    uint32_t status;
    uint64_t information;
    std::u16string text;
};

using ProductStringTest = CaseTest<ControlCodeTest, StringCase>;

TEST_P(ProductStringTest, IsCutToWholeCharactersOfTheOutputBuffer)
{
    const StringCase& expected = GetParam();
    const auto reply = Ioctl(IOCTL_GET_PRODUCT_STRING, {}, expected.outputLength);
    EXPECT_EQ(reply.status, expected.status);
    if (!nt::IsSuccess(expected.status))
        return;
    EXPECT_EQ(reply.information, expected.information);
    EXPECT_EQ(Utf16(reply.output, reply.information), expected.text);
    // Every byte after the reported count must keep Untouched, so a cut string provably wrote no
    // partial character.
    for (size_t at = reply.information; at < reply.output.size(); ++at)
        EXPECT_EQ(reply.output[at], Untouched) << "byte " << at;
}

// "Nimbra 2" is 8 UTF-16 characters, 16 bytes. A 10-byte output holds 5 characters, "Nimbr"; 11
// rounds down to 10; 2 holds one character; below 2 not even one fits, so the call fails.
INSTANTIATE_TEST_SUITE_P(
    OutputLengths, ProductStringTest,
    ::testing::Values(StringCase{256, nt::Success, 16, u"Nimbra 2"},
                      StringCase{16, nt::Success, 16, u"Nimbra 2"}, StringCase{10, nt::Success, 10, u"Nimbr"},
                      // An odd length never claims the byte that holds no character.
                      StringCase{11, nt::Success, 10, u"Nimbr"}, StringCase{2, nt::Success, 2, u"N"},
                      StringCase{1, nt::BufferTooSmall, 0, u""}, StringCase{0, nt::BufferTooSmall, 0, u""}));

TEST_F(ControlCodeTest, SerialStringIsTheSerialNumberDescriptor)
{
    const auto reply = Ioctl(IOCTL_GET_SERIAL_STRING, {}, 256);
    EXPECT_EQ(reply.status, nt::Success);
    // "00042" is 5 UTF-16 characters, so 10 bytes.
    EXPECT_EQ(reply.information, 10u);
    EXPECT_EQ(Utf16(reply.output, reply.information), u"00042");
}

// A string the interface does not have fails with no byte written: no string at all is not found, an
// empty one cannot fill any buffer.
struct AbsentStringCase
{
    bool serial; // else the product string
    uint32_t code;
    uint32_t status;
};

class AbsentStringTest : public ::testing::TestWithParam<AbsentStringCase>
{
};

TEST_P(AbsentStringTest, FailsWithNoByteWritten)
{
    const AbsentStringCase& expected = GetParam();
    vq::sim::TestBench bench;
    auto description = Nimbra2();
    (expected.serial ? description.serial : description.product).clear();
    auto& device = bench.Plug(description);
    auto file = bench.Open(device);
    const auto reply = file.Ioctl(expected.code, {}, 256);
    EXPECT_EQ(reply.status, expected.status);
    EXPECT_EQ(reply.information, 0u);
}

INSTANTIATE_TEST_SUITE_P(StringQueryTest, AbsentStringTest,
                         ::testing::Values(AbsentStringCase{true, IOCTL_GET_SERIAL_STRING, nt::NotFound},
                                           AbsentStringCase{false, IOCTL_GET_PRODUCT_STRING,
                                                            nt::BufferOverflow}));

TEST_F(ControlCodeTest, StateBlockIsOneVendorInRequestOfTheOutputLength)
{
    // Filling with at * 7, cut to a byte, gives a pattern that varies along the block, so a
    // shifted or partial copy would not compare equal.
    std::vector<uint8_t> block(1060);
    for (size_t at = 0; at < block.size(); ++at)
        block[at] = static_cast<uint8_t>(at * 7);
    device->SetStateBlock(block);
    // LastSequence marks the log position so that RequestsAfter returns only the transfers this
    // call caused.
    const uint64_t before = LastSequence(*device);

    const auto reply = Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 1060u);
    EXPECT_EQ(reply.output, block);

    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    // One vendor IN transfer to the interface (0xC1) with bRequest 1, wValue and wIndex 0, and
    // wLength equal to the output length, 1060.
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0xC1, 0x01, 0x0000, 0x0000, 1060));
    EXPECT_EQ(sent[0].data, block);
}

TEST_F(ControlCodeTest, AShortStateBlockBufferAsksForItsLengthOnly)
{
    const uint64_t before = LastSequence(*device);
    const auto reply = Ioctl(IOCTL_READ_STATE_BLOCK, {}, 100);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 100u);
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    // wLength follows the 100-byte output rather than the block's 1060 bytes, and the reply counts
    // 100.
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0xC1, 0x01, 0x0000, 0x0000, 100));
}

TEST_F(ControlCodeTest, VendorWriteSendsTheHeaderAsSetupAndTheRestAsData)
{
    const uint64_t before = LastSequence(*device);
    // The first five input bytes are the header: bRequest, then wValue and wIndex, each
    // little-endian. Here bRequest is 0x04, bytes 0x01 0x00 give wValue 0x0001, bytes 0x05 0xFF
    // give wIndex 0xFF05, and the last two bytes are the data stage, so wLength is 2 and the reply
    // counts all 7 input bytes.
    const auto reply = Ioctl(IOCTL_VENDOR_WRITE, {0x04, 0x01, 0x00, 0x05, 0xFF, 0x00, 0x0A});
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 7u);
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0x41, 0x04, 0x0001, 0xFF05, 2));
    EXPECT_EQ(sent[0].data, (Bytes{0x00, 0x0A}));
}

TEST_F(ControlCodeTest, VendorWriteOfTheHeaderAloneHasNoDataStage)
{
    const uint64_t before = LastSequence(*device);
    // With exactly the 5-byte header, wLength is 0 and nothing is sent as data; bytes 0x0B 0x00
    // give wValue 0x000B.
    const auto reply = Ioctl(IOCTL_VENDOR_WRITE, {0x01, 0x0B, 0x00, 0x00, 0x00});
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 5u);
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0x41, 0x01, 0x000B, 0x0000, 0));
    EXPECT_TRUE(sent[0].data.empty());
}

TEST_F(ControlCodeTest, VendorWriteCountsNoMoreThanTheCallersOutputBufferHolds)
{
    // With 8 input bytes but a 4-byte output, the reported count is capped at 4.
    const auto reply = Ioctl(IOCTL_VENDOR_WRITE, {0x02, 0x01, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30}, 4);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 4u);
}

TEST_F(ControlCodeTest, VendorWriteOfTheLongestControlTransferIsSent)
{
    Bytes input = {0x03, 0x02, 0x00, 0x01, 0x00};
    // 5 header bytes plus 0xFFFF data bytes, the most a 16-bit wLength can state; one byte more is
    // refused by the cases below.
    input.resize(5 + 0xFFFF, 0x5A);
    const uint64_t before = LastSequence(*device);
    const auto reply = Ioctl(IOCTL_VENDOR_WRITE, input);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, input.size());
    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0x41, 0x03, 0x0002, 0x0001, 0xFFFF));
    EXPECT_EQ(sent[0].data.size(), 0xFFFFu);
}

struct RefusedTransfer
{
    const char* name;
    uint32_t code;
    Bytes input;
    uint32_t outputLength;
    uint32_t status;
};

using RefusedTransferTest = CaseTest<ControlCodeTest, RefusedTransfer>;

// Nothing reaches the interface for a request that is too short or longer than wLength can carry.
TEST_P(RefusedTransferTest, SendsNothing)
{
    const RefusedTransfer& refused = GetParam();
    const uint64_t before = LastSequence(*device);
    const auto reply = Ioctl(refused.code, refused.input, refused.outputLength);
    EXPECT_EQ(reply.status, refused.status);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
}

// One data byte past the 0xFFFF limit; only the first header byte is set, every other byte stays
// 0x11.
Bytes LongVendorWrite()
{
    Bytes input(5 + 0x10000, 0x11);
    input[0] = 0x03;
    return input;
}

// Each case checks that the refusal comes before any transfer: the header must be whole, a read
// needs some output, and a length of 0x10000 exceeds what wLength can carry.
INSTANTIATE_TEST_SUITE_P(
    Codes, RefusedTransferTest,
    ::testing::Values(
        RefusedTransfer{"StateBlockWithoutOutput", IOCTL_READ_STATE_BLOCK, {}, 0, nt::BufferTooSmall},
        RefusedTransfer{"StateBlockPastWLength", IOCTL_READ_STATE_BLOCK, {}, 0x10000, nt::InvalidParameter},
        RefusedTransfer{
            "VendorWriteShorterThanItsHeader", IOCTL_VENDOR_WRITE, {1, 2, 3, 4}, 0, nt::BufferTooSmall},
        RefusedTransfer{"VendorWritePastWLength", IOCTL_VENDOR_WRITE, LongVendorWrite(), 0,
                        nt::InvalidParameter},
        RefusedTransfer{
            "VendorReadShorterThanItsHeader", IOCTL_VENDOR_READ, {1, 2, 3, 4}, 8, nt::BufferTooSmall},
        RefusedTransfer{"VendorReadWithoutOutput", IOCTL_VENDOR_READ, {1, 0, 0, 0, 0}, 0, nt::BufferTooSmall},
        RefusedTransfer{
            "VendorReadPastWLength", IOCTL_VENDOR_READ, {1, 0, 0, 0, 0}, 0x10000, nt::InvalidParameter},
        RefusedTransfer{"RangesWithoutOutput", IOCTL_GET_SAMPLE_RATE_RANGES, {}, 0, nt::BufferTooSmall},
        RefusedTransfer{
            "RangesPastWLength", IOCTL_GET_SAMPLE_RATE_RANGES, {}, 0x10000, nt::InvalidParameter}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlCodeTest, VendorReadAsksForTheOutputLengthAndCountsWhatCameBack)
{
    // Twenty distinct bytes that the device returns for bRequest 7, wValue 2 and wIndex 3.
    const Bytes replyBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    device->SetVendorReply(0x07, 0x0002, 0x0003, replyBytes);
    const uint64_t before = LastSequence(*device);

    // wLength is the full 56-byte output, but only 20 bytes come back: information reports 20 and
    // byte 20 keeps Untouched.
    const auto reply = Ioctl(IOCTL_VENDOR_READ, {0x07, 0x02, 0x00, 0x03, 0x00}, 56);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 20u);
    EXPECT_EQ(Bytes(reply.output.begin(), reply.output.begin() + 20), replyBytes);
    EXPECT_EQ(reply.output[20], Untouched);

    const auto sent = RequestsAfter(*device, before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(SetupOf(sent[0]), SetupBytes(0xC1, 0x07, 0x0002, 0x0003, 56));
}

struct EndOfFileCase
{
    const char* name;
    uint32_t code;
    Bytes input;
    uint32_t outputLength;
    // Selects the transfer that the device fails with STATUS_END_OF_FILE by its bmRequestType and
    // bRequest.
    RequestMatch match;
};

using EndOfFileTest = CaseTest<ControlCodeTest, EndOfFileCase>;

// STATUS_END_OF_FILE from the transfer sends the mode request, which makes the interface re-enumerate,
// and the control code completes with that command's own result: success and 1 byte.
TEST_P(EndOfFileTest, SendsTheDeviceCommandAndCompletesWithItsResult)
{
    const EndOfFileCase& failing = GetParam();
    device->InjectFailure(failing.match, nt::EndOfFile);
    const uint64_t before = LastSequence(*device);

    const auto reply = Ioctl(failing.code, failing.input, failing.outputLength);
    // The single byte reported is the device command's data stage, not the failed transfer's.
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 1u);

    const auto sent = RequestsAfter(*device, before);
    // Two requests reach the log in order: the failed transfer, then the device command with its
    // one 0xFF data byte.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, nt::EndOfFile);
    EXPECT_EQ(SetupOf(sent[1]), DeviceCommandSetup);
    EXPECT_EQ(sent[1].data, Bytes{0xFF});

    // The report is read only after PnP settles; two enumerations are the first plug plus the one
    // the command caused.
    bench.WaitForPnp();
    const auto report = bench.Report(*device);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::Started);
    EXPECT_EQ(report.enumerations, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EndOfFileTest,
    ::testing::Values(
        EndOfFileCase{"StateBlock", IOCTL_READ_STATE_BLOCK, {}, 1060, RequestMatch{0xC1, 0x01, {}, {}}},
        EndOfFileCase{"VendorWrite",
                      IOCTL_VENDOR_WRITE,
                      {0x02, 0x03, 0x00, 0x00, 0x00, 0x01},
                      0,
                      RequestMatch{0x41, 0x02, {}, {}}},
        EndOfFileCase{"VendorRead",
                      IOCTL_VENDOR_READ,
                      {0x05, 0x00, 0x00, 0x00, 0x00},
                      8,
                      RequestMatch{0xC1, 0x05, {}, {}}},
        EndOfFileCase{"RateRanges", IOCTL_GET_SAMPLE_RATE_RANGES, {}, 2, RequestMatch{0xA1, 0x02, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlCodeTest, EndOfFileWithAFailingDeviceCommandCompletesWithTheCommandsFailure)
{
    device->InjectFailure(RequestMatch{0xC1, 0x01, {}, {}}, nt::EndOfFile);
    // The second injection fails the command itself (vendor OUT, bRequest 1, wValue 0x000B); its
    // failure becomes the reply's status, and the interface enumerates only once.
    device->InjectFailure(RequestMatch{0x41, 0x01, 0x000B, {}}, nt::Unsuccessful);
    const auto reply = Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
    EXPECT_EQ(reply.status, nt::Unsuccessful);
    EXPECT_EQ(reply.information, 0u);
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).enumerations, 1u);
}

TEST_F(ControlCodeTest, AnyOtherTransferFailureCompletesWithItsStatusAndNoCommand)
{
    // A timeout is not END_OF_FILE, so the failed transfer is the only request logged and no
    // re-enumeration follows.
    device->InjectFailure(RequestMatch{0xC1, 0x01, {}, {}}, nt::IoTimeout);
    const uint64_t before = LastSequence(*device);
    const auto reply = Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
    EXPECT_EQ(reply.status, nt::IoTimeout);
    EXPECT_EQ(RequestsAfter(*device, before).size(), 1u);
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).enumerations, 1u);
}

struct ChannelNameCase
{
    uint8_t isInput;
    uint8_t channel;
    uint32_t status;
    std::u16string name;
};

using ChannelNameTest = CaseTest<ControlCodeTest, ChannelNameCase>;

TEST_P(ChannelNameTest, NamesTheChannelsOfEachSideAndRefusesOthers)
{
    const ChannelNameCase& expected = GetParam();
    const size_t before = StringRequests();
    // Input byte 0 picks the side (1 for input channels, 0 for output) and byte 1 the zero-based
    // channel; names are one-based, so channel 0 reads "Input 1".
    const auto reply = Ioctl(IOCTL_GET_CHANNEL_NAME, {expected.isInput, expected.channel}, 32);
    EXPECT_EQ(reply.status, expected.status);
    if (nt::IsSuccess(expected.status))
    {
        EXPECT_EQ(reply.information, expected.name.size() * 2);
        EXPECT_EQ(Utf16(reply.output, reply.information), expected.name);
    }
    else
    {
        // A refused channel must not cost a string-descriptor request.
        EXPECT_EQ(StringRequests(), before);
    }
}

// The Nimbra 2 has 8 input and 10 output channels, so 8 and 10 are the first indices refused; 255
// checks that a large index is refused too.
INSTANTIATE_TEST_SUITE_P(Channels, ChannelNameTest,
                         ::testing::Values(ChannelNameCase{1, 0, nt::Success, u"Input 1"},
                                           ChannelNameCase{1, 7, nt::Success, u"Input 8"},
                                           ChannelNameCase{0, 0, nt::Success, u"Output 1"},
                                           ChannelNameCase{0, 9, nt::Success, u"Output 10"},
                                           ChannelNameCase{1, 8, nt::InvalidParameter, u""},
                                           ChannelNameCase{0, 10, nt::InvalidParameter, u""},
                                           ChannelNameCase{0, 255, nt::InvalidParameter, u""}));

TEST_F(ControlCodeTest, ChannelNameNeedsItsTwoInputBytes)
{
    // A single input byte lacks the channel number.
    EXPECT_EQ(Ioctl(IOCTL_GET_CHANNEL_NAME, {1}, 32).status, nt::BufferTooSmall);
}

// A Nimbra 2 with one change to its description, plugged and opened.
class ChannelNameIndexTest : public DriverTest
{
protected:
    // Applies the change to a copy of the Nimbra 2 description before plugging, so each test
    // differs from the fixture in one field.
    void PlugAndOpenChanged(const std::function<void(vq::sim::Uac2Description&)>& change)
    {
        auto description = Nimbra2();
        change(description);
        PlugAndOpen(description);
    }
};

TEST_F(ChannelNameIndexTest, AStringIndexPast255IsRefusedRatherThanWrapped)
{
    // With the first index at 250, input channel 5 lands on 255, the last index a byte can hold;
    // channel 6 would need 256 and is refused without any transfer.
    PlugAndOpenChanged([](auto& description) { description.firstChannelNameIndex = 250; });
    EXPECT_EQ(file.Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 5}, 32).status, nt::Success);
    const uint64_t before = LastSequence(*device);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 6}, 32).status, nt::InvalidParameter);
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
}

// An iChannelNames of 0 names no string (index 0 is the language table).
TEST_F(ChannelNameIndexTest, AFirstNameIndexOf0NamesNoChannel)
{
    PlugAndOpenChanged([](auto& description) { description.firstChannelNameIndex = 0; });
    const uint64_t before = LastSequence(*device);
    const auto reply = file.Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 0}, 32);
    EXPECT_EQ(reply.status, nt::NotFound);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_TRUE(RequestsAfter(*device, before).empty());
}

TEST_F(ChannelNameIndexTest, ASideWithoutInputTerminalHasNoNames)
{
    PlugAndOpenChanged([](auto& description) { description.quirks.captureSide = false; });
    // Without a capture side only input-channel names are refused, with InvalidDeviceRequest;
    // output names still resolve.
    EXPECT_EQ(file.Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 0}, 32).status, nt::InvalidDeviceRequest);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_CHANNEL_NAME, {0, 0}, 32).status, nt::Success);
}

struct ClientCountCase
{
    uint32_t outputLength;
    uint32_t status;
    uint64_t information;
};

using ClientCountTest = CaseTest<ControlCodeTest, ClientCountCase>;

// Only an output of exactly four bytes is answered; a refusal names only bytes that were written.
TEST_P(ClientCountTest, AnswersOnlyAFourByteOutput)
{
    const ClientCountCase& expected = GetParam();
    const auto reply = Ioctl(IOCTL_GET_CLIENT_COUNT, {}, expected.outputLength);
    EXPECT_EQ(reply.status, expected.status);
    EXPECT_EQ(reply.information, expected.information);
    if (expected.information == 4)
    {
        // No client is registered, so the count is 0.
        EXPECT_EQ(Le32(reply.output, 0), 0u);
    }
    for (size_t at = expected.information; at < reply.output.size(); ++at)
        EXPECT_EQ(reply.output[at], Untouched) << "byte " << at;
}

// An 8-byte output gets the 4-byte count written yet returns BufferOverflow; outputs under 4 bytes
// get nothing written.
INSTANTIATE_TEST_SUITE_P(OutputLengths, ClientCountTest,
                         ::testing::Values(ClientCountCase{4, nt::Success, 4},
                                           ClientCountCase{8, nt::BufferOverflow, 4},
                                           ClientCountCase{2, nt::BufferOverflow, 0},
                                           ClientCountCase{0, nt::BufferOverflow, 0}));

TEST_F(ControlCodeTest, ReservedAndUnknownCodesAreNotImplemented)
{
    // These follow the Windows CTL_CODE layout: device type from bit 16 up, access in bits 14 and
    // 15, function in bits 2 to 13, transfer method in bits 0 and 1. The first three share device
    // type 0xAC02 and vary function and method; the fourth has another device type.
    const uint32_t rateNotification = (0xAC02u << 16) | (3u << 14) | (0x815u << 2) | 1u;
    const uint32_t rateNotificationClear = (0xAC02u << 16) | (3u << 14) | (0x816u << 2) | 2u;
    const uint32_t pastTheTable = (0xAC02u << 16) | (3u << 14) | (0x818u << 2);
    const uint32_t otherDevice = 0x00220000;
    // Each code must fail with NotImplemented and report no bytes, whatever input and output it
    // carries.
    for (uint32_t code : {rateNotification, rateNotificationClear, pastTheTable, otherDevice})
    {
        const auto reply = Ioctl(code, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 16);
        EXPECT_EQ(reply.status, nt::NotImplemented) << std::hex << code;
        EXPECT_EQ(reply.information, 0u);
    }
}

// Holds every vendor request with bRequest 0x09 in the interface until it is released.
class HeldVendorRequests
{
public:
    // Only setup packets with this bRequest are held.
    static constexpr uint8_t Request = 0x09;

    explicit HeldVendorRequests(vq::sim::Uac2Device& device)
    {
        // The handler runs on the thread carrying the control transfer: it marks the request held,
        // wakes WaitUntilHeld, then blocks until Release sets released_, so the transfer stays in
        // the interface as long as a test needs. It then reports success with wLength bytes.
        device.SetVendorHandler(
            [this](const vq::kmdf::SetupPacket& setup, uint8_t*) -> std::optional<vq::kmdf::ControlOutcome> {
                // Returning nullopt leaves every other bRequest unheld.
                if (setup.bRequest != Request)
                    return std::nullopt;
                std::unique_lock lock(mutex_);
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                return vq::kmdf::ControlOutcome{nt::Success, 0, setup.wLength};
            });
    }

    // Returns once a held request has entered the handler; the predicate also covers held_ having
    // been set before this wait began.
    void WaitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }

    // released_ is set under the mutex so the handler's predicate cannot miss it; the notify
    // follows the unlock.
    void Release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// While one caller's vendor request is in the interface, the other control codes wait for it; the wait
// for a buffer half does not.
TEST_F(ControlCodeTest, ControlCodesWaitForEachOtherButNotForTheHalfWait)
{
    HeldVendorRequests hold(*device);
    // Separate file handles let the calls run at once, each on its own thread.
    auto slowFile = bench.Open(*device);
    auto slow = std::async(std::launch::async, [&] {
        return slowFile.Ioctl(IOCTL_VENDOR_WRITE, {HeldVendorRequests::Request, 0, 0, 0, 0}).status;
    });
    hold.WaitUntilHeld();
    auto otherFile = bench.Open(*device);
    auto queued =
        std::async(std::launch::async, [&] { return otherFile.Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status; });
    // The product-id query stays queued behind the held vendor write for at least 100 ms.
    EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    auto halfFile = bench.Open(*device);
    auto halfWait = std::async(std::launch::async, [&] {
        // The half wait's status is not checked; only that it returns while the vendor write is
        // still held.
        return halfFile.Ioctl(IOCTL_WAIT_BUFFER_HALF, {1, 0, 0, 0, 0}, 25).status;
    });
    EXPECT_EQ(halfWait.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    hold.Release();
    // After the release both the held write and the queued query complete successfully.
    EXPECT_EQ(slow.get(), nt::Success);
    EXPECT_EQ(queued.get(), nt::Success);
}

struct PnpChange
{
    const char* name;
    // Member pointer to the TestBench call that applies the change, invoked as bench.*change.
    void (vq::sim::TestBench::*change)(vq::sim::Uac2Device&);
    vq::kmdf::DeviceState after;
};

using RequestInTheInterfaceTest = CaseTest<ControlCodeTest, PnpChange>;

// A power-down or a removal stops the queue only once the request that is in the interface is back:
// its handler completes it, once, with the transfer's result.
TEST_P(RequestInTheInterfaceTest, IsCompletedByItsHandlerBeforeTheQueueStops)
{
    HeldVendorRequests hold(*device);
    auto held = std::async(std::launch::async, [&] {
        return file.Ioctl(IOCTL_VENDOR_WRITE, {HeldVendorRequests::Request, 0, 0, 0, 0, 0xAB});
    });
    hold.WaitUntilHeld();
    // The change runs on its own thread because it must block until the held request returns.
    auto change = std::async(std::launch::async, [&] { (bench.*GetParam().change)(*device); });
    // Not finishing within 100 ms shows that the power-down or removal waits for the request in
    // the interface.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    hold.Release();
    const auto reply = held.get();
    EXPECT_EQ(reply.status, nt::Success);
    // Six bytes: the whole input, header plus one data byte, as reported by the handler's
    // completion.
    EXPECT_EQ(reply.information, 6u);
    change.get();
    // Only after the request completed does the device reach the state the case expects.
    EXPECT_EQ(bench.Report(*device).state, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Changes, RequestInTheInterfaceTest,
                         ::testing::Values(PnpChange{"PowerDown", &vq::sim::TestBench::PowerDown,
                                                     vq::kmdf::DeviceState::PoweredDown},
                                           PnpChange{"Unplug", &vq::sim::TestBench::Unplug,
                                                     vq::kmdf::DeviceState::SurpriseRemoved}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlCodeTest, ChannelMasksSelectEveryChannelOfEachSide)
{
    const auto reply = Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 9u);
    // Each mask sets one bit per channel: 8 bits give 0xFF at offset 0, 10 bits give 0x3FF at
    // offset 4. The ninth byte must read 4.
    EXPECT_EQ(Le32(reply.output, 0), 0x000000FFu);
    EXPECT_EQ(Le32(reply.output, 4), 0x000003FFu);
    EXPECT_EQ(reply.output[8], 4);

    // Eight bytes lack the ninth, so the call is refused.
    EXPECT_EQ(Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 8).status, nt::BufferTooSmall);
}

TEST_F(ControlCodeTest, ClientCodesCheckTheirBuffersFirst)
{
    // Each client code checks its lengths before anything else: 7 input bytes or a 3-byte output
    // refuse registration, 3 bytes refuse unregistration, and 7 bytes refuse an attach.
    EXPECT_EQ(Ioctl(IOCTL_REGISTER_CLIENT, {1, 0, 0, 0, 1, 0, 0}, 4).status, nt::BufferTooSmall);
    EXPECT_EQ(Ioctl(IOCTL_REGISTER_CLIENT, {1, 0, 0, 0, 1, 0, 0, 0}, 3).status, nt::BufferTooSmall);
    EXPECT_EQ(Ioctl(IOCTL_UNREGISTER_CLIENT, {1, 0, 0}).status, nt::BufferTooSmall);
    EXPECT_EQ(Ioctl(IOCTL_ATTACH_BUFFER, {1, 0, 0, 0, 0, 0, 0}, 64).status, nt::BufferTooSmall);
}

TEST_F(ControlCodeTest, UnregisteringAnUnknownClientSucceeds)
{
    // The unknown id 0x1234 still succeeds, reporting its 4 input bytes.
    const auto reply = Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(0x1234));
    EXPECT_EQ(reply.status, nt::Success);
    EXPECT_EQ(reply.information, 4u);
}

} // namespace
} // namespace driver_test
