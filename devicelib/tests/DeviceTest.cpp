/*
 * Checks the Device lifecycle over a FakeDeviceAccess: what construction asks for and in which
 * order, how the model and serial come from product id and identity, and how open failures, NULL
 * handles, removal, failed tries and short replies are handled without corrupting cached data. It
 * also covers the display name, which is read once and then kept, the rate list's two-step query,
 * the sample rate, buffer and URB requests, channel names, raw IoControl and vendor requests. The
 * last test checks that concurrent callers' requests never overlap. The fixture block sets
 * firmware 1.4.17, a master volume byte and two routes, and Open builds a fresh Device over the
 * shared access each time.
 */
#include <devicelib/Device.h>

#include <gtest/gtest.h>
#include <halvex/ControlCodes.h>
#include <memory>
#include <thread>
#include <type_traits>

#include "BlockBuilder.h"
#include "FakeDeviceAccess.h"

using devicelib_test::BlockBuilder;
using devicelib_test::Bytes;
using devicelib_test::FakeDeviceAccess;
namespace Layout = Halvex::StateBlockLayout;
namespace Model = Halvex::Model;

// Checked at compile time, so a change that makes Device copyable breaks the build rather than
// leaving a copy whose route entries point into another object's cache.
static_assert(!std::is_copy_constructible_v<Vorq::Device>, "a device owns pointers into its own cache");
static_assert(!std::is_copy_assignable_v<Vorq::Device>, "a device owns pointers into its own cache");

namespace
{

// Only compared verbatim with the path the Device opens and reports back.
constexpr wchar_t DevicePath[] = L"\\\\?\\usb#vid_2b0e&pid_0102#00042#{7db3a8bb-c4a9-47c4-833f-964619c160be}";

class DeviceTest : public ::testing::Test
{
protected:
    // The tests below expect 0x59 to read as master volume 25 with mute on, and records 0 and 4 to
    // give two routes.
    DeviceTest()
    {
        access.block = BlockBuilder()
                           .Firmware(1, 4, 17)
                           .Byte(Layout::MasterVolume, 0x59)
                           .Route(0, 0, {0, 1})
                           .Route(4, 18, {0, 1});
    }

    // Each Open builds a new Device over the same access, so recorded calls, opened paths and
    // closed handles pile up across Opens within one test.
    std::unique_ptr<Vorq::Device> Open() { return std::make_unique<Vorq::Device>(DevicePath, access); }

    FakeDeviceAccess access;
};

TEST_F(DeviceTest, ConstructionReadsModelIdentityAndStateBlock)
{
    const auto device = Open();
    // Exactly three requests in this order: a 2-byte product id, the identity vendor read with an
    // 8-byte reply, and the 1060-byte state block with no input.
    ASSERT_EQ(access.Calls().size(), 3u);
    EXPECT_EQ(access.Calls()[0].code, IOCTL_GET_PRODUCT_ID);
    EXPECT_EQ(access.Calls()[0].outputSize, 2u);
    EXPECT_EQ(access.Calls()[1].code, IOCTL_VENDOR_READ);
    EXPECT_EQ(access.Calls()[1].input, (Bytes{0x00, 0x31, 0x00, 0x40, 0x00}));
    EXPECT_EQ(access.Calls()[1].outputSize, 8u);
    EXPECT_EQ(access.Calls()[2].code, IOCTL_READ_STATE_BLOCK);
    EXPECT_TRUE(access.Calls()[2].input.empty());
    EXPECT_EQ(access.Calls()[2].outputSize, 1060u);

    ASSERT_EQ(access.OpenedPaths().size(), 1u) << "the handle is opened once, on first use";
    EXPECT_EQ(access.OpenedPaths()[0], DevicePath);
    EXPECT_FALSE(access.OpenedOverlapped()[0]);

    EXPECT_EQ(device->GetPath(), DevicePath);
    // The serial 42 comes from the first two identity bytes {42, 0}. The 65535 case further down
    // confirms they are read as a 16-bit value, low byte first.
    EXPECT_EQ(device->GetModel(), 2);
    EXPECT_EQ(device->GetSerialNumber(), 42);
    EXPECT_EQ(device->GetIdentity().bytes, access.identity.bytes);
    EXPECT_EQ(device->GetFirmwareVersion().minor, 4);
    EXPECT_EQ(device->GetMasterVolume(), 25);
    EXPECT_TRUE(device->IsMasterMuted());
    EXPECT_EQ(device->GetRouteCount(), 2u);
}

TEST_F(DeviceTest, ModelFromProductId)
{
    // Known product ids map to their models and 0x0103 maps to code 3. Anything else, including
    // 0x0100, 0x0109 and 0x4242, falls back to Bootloader.
    const std::pair<uint16_t, ModelCode> cases[] = {
        {0x0101, Model::Nimbra1},    {0x0102, Model::Nimbra2},    {0x0103, 3},
        {0x0105, Model::Quorvel},    {0x0106, Model::Morvane},    {0x0107, Model::Ombrel},
        {0x0108, Model::Sefira},     {0x0100, Model::Bootloader}, {0x0109, Model::Bootloader},
        {0x4242, Model::Bootloader},
    };
    for (const auto& [productId, model] : cases)
    {
        access.productId = productId;
        EXPECT_EQ(Open()->GetModel(), model) << std::hex << productId;
    }
}

TEST_F(DeviceTest, DestructionClosesTheHandleThroughTheSeamOnce)
{
    // Only one path was opened, so the access handed out 0x1001 and the Device must close exactly
    // that handle.
    Open().reset();
    ASSERT_EQ(access.ClosedHandles().size(), 1u);
    EXPECT_EQ(access.ClosedHandles()[0], reinterpret_cast<HANDLE>(0x1001));
}

TEST_F(DeviceTest, NoInterfaceAtThePath)
{
    access.openFails = true;
    const auto device = Open();
    EXPECT_EQ(device->GetModel(), 0);
    EXPECT_EQ(device->GetSerialNumber(), 0);
    EXPECT_EQ(device->GetFirmwareVersion().major, 0);
    EXPECT_EQ(device->GetRouteCount(), 0u);
    EXPECT_TRUE(access.Calls().empty());
    EXPECT_EQ(access.OpenedPaths().size(), 11u) << "product id, five identity and five state tries";

    // Each of these four requests makes one more open attempt, taking the count from 11 to 15, and
    // each falls back to zero, false or empty.
    EXPECT_EQ(device->ReadSampleRate(), 0u);
    EXPECT_EQ(device->ReadBufferSize(), 0u);
    EXPECT_FALSE(device->ReadState());
    EXPECT_EQ(device->ReadProductName(), L"");
    EXPECT_EQ(access.OpenedPaths().size(), 15u) << "every request tries to open the path again";

    // A Device that never obtained a handle closes nothing.
    Open().reset();
    EXPECT_TRUE(access.ClosedHandles().empty());
}

TEST_F(DeviceTest, NullHandleFromTheSeamIsNoHandle)
{
    // A NULL handle is treated like INVALID_HANDLE_VALUE: no request is sent through it.
    access.openReturnsNull = true;
    auto device = Open();
    EXPECT_EQ(device->GetModel(), 0);
    EXPECT_EQ(device->GetRouteCount(), 0u);
    EXPECT_TRUE(access.Calls().empty()) << "no request goes to a NULL handle";
    EXPECT_EQ(access.OpenedPaths().size(), 11u);
    EXPECT_FALSE(device->SetMasterMute(1));
    EXPECT_EQ(access.OpenedPaths().size(), 12u) << "the next request tries to open the path again";

    access.openReturnsNull = false;
    // Once an open succeeds, ReadState builds the route table that construction could not.
    EXPECT_TRUE(device->ReadState());
    EXPECT_EQ(device->GetRouteCount(), 2u);
    device.reset();
    ASSERT_EQ(access.ClosedHandles().size(), 1u) << "only the real handle is closed";
    EXPECT_NE(access.ClosedHandles()[0], nullptr);
}

TEST_F(DeviceTest, IdentityAndStateAreTriedFiveTimes)
{
    // Four failures leave the fifth try to succeed. With five failures every try fails, and the
    // Device keeps zero values.
    access.failingTries[IOCTL_VENDOR_READ] = 4;
    access.failingTries[IOCTL_READ_STATE_BLOCK] = 4;
    auto device = Open();
    EXPECT_EQ(access.CallsOf(IOCTL_VENDOR_READ).size(), 5u);
    EXPECT_EQ(access.CallsOf(IOCTL_READ_STATE_BLOCK).size(), 5u);
    EXPECT_EQ(device->GetSerialNumber(), 42);
    EXPECT_EQ(device->GetRouteCount(), 2u);

    access.ClearCalls();
    access.failingTries[IOCTL_VENDOR_READ] = 5;
    access.failingTries[IOCTL_READ_STATE_BLOCK] = 5;
    // Assigning a new Device destroys the old one. ClearCalls above means only the new Device's
    // tries are counted.
    device = Open();
    EXPECT_EQ(access.CallsOf(IOCTL_VENDOR_READ).size(), 5u);
    EXPECT_EQ(access.CallsOf(IOCTL_READ_STATE_BLOCK).size(), 5u);
    EXPECT_EQ(device->GetSerialNumber(), 0);
    EXPECT_EQ(device->GetRouteCount(), 0u);
}

TEST_F(DeviceTest, ShortRepliesAreNeverTakenAsWhole)
{
    // After a transfer ends with end of file the kernel driver completes the request with the
    // re-enumeration command's success and one byte.
    for (DWORD code : {IOCTL_GET_PRODUCT_ID, IOCTL_VENDOR_READ, IOCTL_READ_STATE_BLOCK})
        access.shortReplies[code] = 1;
    // Every 1-byte reply must count as a failure, so model, identity, state block and route table
    // all stay empty.
    const auto device = Open();
    EXPECT_EQ(device->GetModel(), 0);
    EXPECT_EQ(device->GetIdentity().bytes, (std::array<uint8_t, 8>{}));
    EXPECT_EQ(access.CallsOf(IOCTL_VENDOR_READ).size(), 5u) << "a short identity is a failed try";
    EXPECT_EQ(access.CallsOf(IOCTL_READ_STATE_BLOCK).size(), 5u) << "a short block is a failed try";
    EXPECT_EQ(device->GetStateBlock().bytes, StateBlock{}.bytes)
        << "no byte of a short reply reaches the cache";
    EXPECT_EQ(device->GetRouteCount(), 0u);
}

TEST_F(DeviceTest, ShortStateBlockKeepsTheCachedOne)
{
    const auto device = Open();
    const StateBlock before = device->GetStateBlock();
    // 1 byte and 1059 bytes, one byte short of 1060, are both refused and leave the previous block
    // in place.
    for (DWORD bytes : {1u, 1059u})
    {
        access.shortReplies[IOCTL_READ_STATE_BLOCK] = bytes;
        EXPECT_FALSE(device->ReadState()) << bytes;
        EXPECT_EQ(device->GetStateBlock().bytes, before.bytes) << bytes;
    }
    access.shortReplies.clear();
    access.block = BlockBuilder().Firmware(2, 0, 0);
    EXPECT_TRUE(device->ReadState());
    EXPECT_EQ(device->GetFirmwareVersion().major, 2);
}

TEST_F(DeviceTest, ShortRepliesOfTheQueriesReadZero)
{
    const auto device = Open();
    for (DWORD code : {IOCTL_GET_SAMPLE_RATE, IOCTL_GET_SAMPLES_PER_BUFFER, IOCTL_GET_URB_SETTINGS,
                       IOCTL_GET_SAMPLE_RATE_RANGES})
        access.shortReplies[code] = 1;
    // The rates are set so that the only cause of failure is the short reply.
    access.rates = {{48000, 48000, 0}};
    EXPECT_EQ(device->ReadSampleRate(), 0u);
    EXPECT_EQ(device->ReadBufferSize(), 0u);
    EXPECT_EQ(device->ReadFramesPerUrb(), 0);
    EXPECT_EQ(device->ReadUrbsInQueue(), 0);
    EXPECT_FALSE(device->ReadRateList());
    EXPECT_TRUE(device->GetRateList().empty());
}

TEST_F(DeviceTest, RouteTableIsBuiltFromTheFirstWholeBlock)
{
    // All five construction tries of the state block fail, so no route table is built yet.
    access.failingTries[IOCTL_READ_STATE_BLOCK] = 5;
    const auto device = Open();
    EXPECT_EQ(device->GetRouteCount(), 0u);
    EXPECT_EQ(device->GetRoute(0), nullptr);

    EXPECT_TRUE(device->ReadState());
    ASSERT_EQ(device->GetRouteCount(), 2u);
    RouteEntry* headphones = device->FindRoute(OutputKind::Headphones, 0);
    ASSERT_NE(headphones, nullptr);
    EXPECT_EQ(headphones->GetRecordIndex(), 4u);

    // Built once: a later block with other routes leaves the entries where they are.
    access.block = BlockBuilder().Route(1, 2, {0});
    EXPECT_TRUE(device->ReadState());
    EXPECT_EQ(device->GetRouteCount(), 2u);
    EXPECT_EQ(device->FindRoute(OutputKind::Headphones, 0), headphones);
}

TEST_F(DeviceTest, RemovedInterfaceFailsWithoutReopening)
{
    access.rates = {{48000, 48000, 0}};
    const auto device = Open();
    // Reads the rate list and display name while the interface is present, so the later checks
    // show what survives removal.
    EXPECT_TRUE(device->ReadRateList());
    const std::wstring name = device->DisplayName();
    EXPECT_EQ(name, L"Halvex Nimbra 2 [00042]");

    access.removed = true;
    EXPECT_FALSE(device->ReadState());
    EXPECT_EQ(device->GetMasterVolume(), 25) << "the cache keeps the last whole block";
    EXPECT_EQ(device->ReadSampleRate(), 0u);
    EXPECT_EQ(device->ReadBufferSize(), 0u);
    EXPECT_EQ(device->ReadFramesPerUrb(), 0);
    EXPECT_FALSE(device->SetSampleRate(48000));
    EXPECT_FALSE(device->SetMasterMute(1));
    EXPECT_FALSE(device->analog.SetPad(0, 1));
    EXPECT_EQ(device->ReadProductName(), L"");
    EXPECT_EQ(device->DisplayName(), name) << "the name keys the profile section and the manager's list";
    // Removal makes every Control fail and every open fail, so each request below returns its
    // failure value without a new handle.
    EXPECT_EQ(access.OpenedPaths().size(), 1u) << "a failing request never reopens the handle";
}

TEST_F(DeviceTest, DisplayNameReadsTheProductOnce)
{
    // Identity byte 7 gives serial 7, padded to five digits in the name.
    access.identity.bytes[0] = 7;
    const auto device = Open();
    EXPECT_EQ(device->DisplayName(), L"Halvex Nimbra 2 [00007]");
    EXPECT_EQ(device->DisplayName(), L"Halvex Nimbra 2 [00007]");
    const auto names = access.CallsOf(IOCTL_GET_PRODUCT_STRING);
    ASSERT_EQ(names.size(), 1u);
    // 256 bytes hold 128 two-byte characters; see the product name test further down.
    EXPECT_EQ(names[0].outputSize, 256u);

    // Assigning two bytes to the 8-byte array zeroes the rest, and 0xFF 0xFF reads as serial
    // 65535.
    access.identity.bytes = {0xFF, 0xFF};
    EXPECT_EQ(Open()->DisplayName(), L"Halvex Nimbra 2 [65535]");
}

TEST_F(DeviceTest, DisplayNameWithoutProductNameIsTheBracketedSerial)
{
    // With an empty name the scripted answer fails, and the display name becomes just the
    // bracketed serial. That result is kept even after a name appears.
    access.productName.clear();
    const auto device = Open();
    EXPECT_EQ(device->DisplayName(), L" [00042]");
    access.productName = L"Halvex Ombrel";
    EXPECT_EQ(device->DisplayName(), L" [00042]")
        << "the name keys the profile section and the manager's list item, so it never changes";
    EXPECT_EQ(access.CallsOf(IOCTL_GET_PRODUCT_STRING).size(), 1u);
}

TEST_F(DeviceTest, DisplayNameKeepsItsSerialAfterTheIdentityChanges)
{
    const auto device = Open();
    EXPECT_EQ(device->DisplayName(), L"Halvex Nimbra 2 [00042]");
    // One failing try is enough to make ReadIdentity fail, so it makes a single try, unlike
    // construction. The serial then reads 0, while the display name keeps 42.
    access.failingTries[IOCTL_VENDOR_READ] = 1;
    EXPECT_FALSE(device->ReadIdentity());
    EXPECT_EQ(device->GetSerialNumber(), 0);
    EXPECT_EQ(device->DisplayName(), L"Halvex Nimbra 2 [00042]");
    access.identity.bytes[0] = 9;
    EXPECT_TRUE(device->ReadIdentity());
    EXPECT_EQ(device->DisplayName(), L"Halvex Nimbra 2 [00042]");
}

TEST_F(DeviceTest, ModelAndIdentityReadZeroAfterALaterFailure)
{
    const auto device = Open();
    ASSERT_EQ(device->GetModel(), 2);
    ASSERT_EQ(device->GetSerialNumber(), 42);

    const auto expectBothFailAndReadZero = [&](const char* fault) {
        EXPECT_FALSE(device->ReadModel()) << fault;
        EXPECT_FALSE(device->ReadIdentity()) << fault;
        EXPECT_EQ(device->GetModel(), 0) << fault;
        EXPECT_EQ(device->GetIdentity().bytes, (std::array<uint8_t, 8>{})) << fault;
    };
    // One failure each makes both reads fail, so ReadModel and ReadIdentity each make a single try
    // and then reset their value to zero.
    access.failingTries[IOCTL_GET_PRODUCT_ID] = 1;
    access.failingTries[IOCTL_VENDOR_READ] = 1;
    expectBothFailAndReadZero("failed tries");

    EXPECT_TRUE(device->ReadModel());
    EXPECT_TRUE(device->ReadIdentity());
    EXPECT_EQ(device->GetModel(), 2);
    EXPECT_EQ(device->GetSerialNumber(), 42);

    access.shortReplies[IOCTL_GET_PRODUCT_ID] = 1;
    // Seven bytes is one short of the 8-byte identity.
    access.shortReplies[IOCTL_VENDOR_READ] = 7;
    expectBothFailAndReadZero("short replies");
}

TEST_F(DeviceTest, ProductNameIsCutToTheOutputSize)
{
    access.productName = std::wstring(200, L'x');
    // The 200-character name is cut to 128, the number of UTF-16 characters that fit in the
    // 256-byte reply buffer.
    EXPECT_EQ(Open()->ReadProductName(), std::wstring(128, L'x'));
}

TEST_F(DeviceTest, RateList)
{
    // Three subranges. The last one is continuous, with resolution 100.
    access.rates = {{44100, 48000, 0}, {96000, 96000, 0}, {88200, 192000, 100}};
    const auto device = Open();
    EXPECT_FALSE(device->IsRateSupported(48000)) << "the list is read only on request";
    EXPECT_FALSE(device->SetSampleRate(48000));
    EXPECT_TRUE(access.CallsOf(IOCTL_SET_SAMPLE_RATE).empty());

    EXPECT_TRUE(device->ReadRateList());
    const auto queries = access.CallsOf(IOCTL_GET_SAMPLE_RATE_RANGES);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].outputSize, 2u);
    // The first query asks only for the 2-byte count. The second asks for 2 + 12 × 3 = 38 bytes,
    // one 12-byte entry per subrange.
    EXPECT_EQ(queries[1].outputSize, 2u + 12u * 3u);
    EXPECT_TRUE(device->IsRateSupported(48000));
    EXPECT_TRUE(device->IsRateSupported(96000));
    // By example: 48000, the first subrange's maximum, matches, but its minimum 44100 does not,
    // and 192000, the maximum of a subrange with nonzero resolution, never matches.
    EXPECT_FALSE(device->IsRateSupported(44100));
    EXPECT_FALSE(device->IsRateSupported(192000)) << "a continuous range never matches";

    EXPECT_TRUE(device->ReadRateList());
    EXPECT_EQ(device->GetRateList().size(), 3u) << "read twice, held once";
}

TEST_F(DeviceTest, RateListChangedBetweenTheTwoQueriesIsRefused)
{
    access.rates = {{48000, 48000, 0}, {96000, 96000, 0}};
    const auto device = Open();
    // The hook runs before the answer is built, so dropping a rate on the larger second query
    // makes that reply hold fewer entries than the count the first query gave.
    access.OnRequest([this](const devicelib_test::ControlCall& call) {
        if (call.code == IOCTL_GET_SAMPLE_RATE_RANGES && call.outputSize > 2)
            access.rates.pop_back();
    });
    EXPECT_FALSE(device->ReadRateList()) << "the second reply falls short of the count the first one gave";
    EXPECT_TRUE(device->GetRateList().empty());
}

TEST_F(DeviceTest, SampleRateRequests)
{
    access.rates = {{48000, 48000, 0}, {96000, 96000, 0}};
    const auto device = Open();
    ASSERT_TRUE(device->ReadRateList());
    // 44100 is not in the list read above, so no request is sent at all.
    EXPECT_FALSE(device->SetSampleRate(44100));
    EXPECT_TRUE(access.CallsOf(IOCTL_SET_SAMPLE_RATE).empty());

    EXPECT_TRUE(device->SetSampleRate(96000));
    EXPECT_TRUE(device->SetSampleRate(48000, 0x11223344));
    const auto sets = access.CallsOf(IOCTL_SET_SAMPLE_RATE);
    ASSERT_EQ(sets.size(), 2u);
    // 96000 is 0x00017700 and 48000 is 0x0000BB80, both sent low byte first. The second argument
    // 0x11223344 fills the next four bytes in the same order, and defaults to zero.
    EXPECT_EQ(sets[0].input, (Bytes{0x00, 0x77, 0x01, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(sets[0].outputSize, 0u);
    EXPECT_EQ(sets[1].input, (Bytes{0x80, 0xBB, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11}));

    EXPECT_EQ(device->ReadSampleRate(), 48000u);
    EXPECT_EQ(access.CallsOf(IOCTL_GET_SAMPLE_RATE).back().outputSize, 4u);
}

TEST_F(DeviceTest, BufferSizeAndUrbSettings)
{
    access.samplesPerBuffer = 512;
    access.framesPerUrb = 4;
    access.urbsInQueue = 3;
    const auto device = Open();
    EXPECT_EQ(device->ReadBufferSize(), 512u);
    EXPECT_EQ(device->ReadFramesPerUrb(), 4);
    EXPECT_EQ(device->ReadUrbsInQueue(), 3);
    EXPECT_TRUE(device->SetBufferSize(0x0180));
    EXPECT_TRUE(device->SetFramesPerUrb(3));

    EXPECT_EQ(access.CallsOf(IOCTL_GET_SAMPLES_PER_BUFFER)[0].outputSize, 4u);
    access.samplesPerBuffer = 0x00012345;
    // The reply is read as a full 32-bit value: 0x00012345 comes back whole, not cut to 16 bits.
    EXPECT_EQ(device->ReadBufferSize(), 0x00012345u) << "the reply is a whole 32-bit value";
    EXPECT_EQ(access.CallsOf(IOCTL_GET_URB_SETTINGS)[0].outputSize, 2u);
    // 0x0180 goes out as two bytes, low byte first. The frames-per-URB value goes out as one byte.
    EXPECT_EQ(access.CallsOf(IOCTL_SET_SAMPLES_PER_BUFFER)[0].input, (Bytes{0x80, 0x01}));
    EXPECT_EQ(access.CallsOf(IOCTL_SET_FRAMES_PER_URB)[0].input, (Bytes{3}));
}

TEST_F(DeviceTest, ChannelNames)
{
    access.channelNames[{1, 0}] = L"Mic 1";
    access.channelNames[{0, 3}] = L"Headphones Right Side"; // 21 characters, more than fit
    const auto device = Open();
    EXPECT_EQ(device->InputChannelName(0), L"Mic 1");
    // A 32-byte reply buffer holds 16 UTF-16 characters, so the 21-character name is cut to 16.
    EXPECT_EQ(device->OutputChannelName(3), L"Headphones Right");
    EXPECT_EQ(device->InputChannelName(9), L"");
    const auto queries = access.CallsOf(IOCTL_GET_CHANNEL_NAME);
    ASSERT_EQ(queries.size(), 3u);
    // The first byte is 1 for input channels and 0 for output channels; the second byte is the
    // channel number. Channel 9 has no name scripted, so it reads empty.
    EXPECT_EQ(queries[0].input, (Bytes{1, 0}));
    EXPECT_EQ(queries[0].outputSize, 32u);
    EXPECT_EQ(queries[1].input, (Bytes{0, 3}));
    EXPECT_EQ(queries[2].input, (Bytes{1, 9}));
}

TEST_F(DeviceTest, IoControlReportsTheReplyLength)
{
    const auto device = Open();
    uint8_t reply[8] = {};
    uint32_t bytes = 99;
    EXPECT_TRUE(device->IoControl(IOCTL_GET_URB_SETTINGS, nullptr, 0, reply, sizeof reply, &bytes));
    // The reported length is the 2 bytes the reply held, not the 8-byte buffer size.
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(reply[2], 0) << "the rest of the buffer stays as the caller filled it";

    access.failingTries[IOCTL_GET_URB_SETTINGS] = 1;
    EXPECT_FALSE(device->IoControl(IOCTL_GET_URB_SETTINGS, nullptr, 0, reply, sizeof reply, &bytes));
    // On failure the count is reset to 0, overwriting the earlier value.
    EXPECT_EQ(bytes, 0u);
}

TEST_F(DeviceTest, VendorRequestNeedsAWholeHeader)
{
    const auto device = Open();
    const uint8_t message[] = {1, 14, 0, 0, 0};
    // A null pointer or fewer than five bytes is refused before any request is sent.
    EXPECT_FALSE(device->SendVendorRequest(nullptr, 5));
    EXPECT_FALSE(device->SendVendorRequest(message, 4));
    EXPECT_TRUE(access.CallsOf(IOCTL_VENDOR_WRITE).empty());
    EXPECT_TRUE(device->SendVendorRequest(message, 5));
    EXPECT_EQ(access.CallsOf(IOCTL_VENDOR_WRITE)[0].input, Bytes(message, message + 5));
}

TEST_F(DeviceTest, RequestsOfSeveralThreadsNeverInterleave)
{
    const auto device = Open();
    // Each Control then sleeps 3 ms, widening the window in which two unserialized requests would
    // overlap.
    access.slowControl = true;
    std::thread gui([&] {
        for (int i = 0; i < 20; ++i)
            device->ReadState();
    });
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            device->SetMasterMute(static_cast<uint8_t>(i & 1));
    });
    gui.join();
    worker.join();
    EXPECT_EQ(access.OverlappingCalls(), 0);
    // 3 construction requests plus 20 state reads plus 20 writes, one request each.
    EXPECT_EQ(access.Calls().size(), 3u + 40u);
}

} // namespace
