/*
 * Checks how a Device builds and searches its route table from a state block made with
 * BlockBuilder. It also checks how setting monitoring on a route turns into vendor writes that
 * depend on the model, and how the analog output count read from the block depends on model and
 * firmware. Each test scripts a FakeDeviceAccess, builds a Device over it, and then inspects
 * either the Device's answers or the recorded control calls.
 */
#include <devicelib/Device.h>

#include <gtest/gtest.h>
#include <halvex/ControlCodes.h>

#include "BlockBuilder.h"
#include "FakeDeviceAccess.h"

using devicelib_test::BlockBuilder;
using devicelib_test::Bytes;
using devicelib_test::FakeDeviceAccess;
namespace Layout = Halvex::StateBlockLayout;
namespace Model = Halvex::Model;

namespace
{

TEST(DeviceRoutes, LookupsOverTheTable)
{
    FakeDeviceAccess access;
    // Four routes with record indices 0, 1, 5 and 9, in that table order. GetRoute indexes by
    // table position, so position 2 holds record 5 and position 3 holds record 9.
    access.block =
        BlockBuilder().Route(0, 0, {0, 1}).Route(1, 2, {0, 1}).Route(5, 8, {8, 9}).Route(9, 18, {18, 19});
    Vorq::Device device(L"\\\\?\\fake#0", access);
    ASSERT_EQ(device.GetRouteCount(), 4u);
    EXPECT_EQ(device.GetRoute(2)->GetRecordIndex(), 5u);
    // Position 4 is one past the last of the four entries, so the lookup yields nullptr instead of
    // reading past the table.
    EXPECT_EQ(device.GetRoute(4), nullptr);
    EXPECT_EQ(device.FindRoute(OutputKind::Digital, 0), device.GetRoute(2));
    EXPECT_EQ(device.FindRoute(OutputKind::Analog, 1), device.GetRoute(1));
    EXPECT_EQ(device.FindRoute(OutputKind::Adat, 0), nullptr);
    EXPECT_EQ(device.FindRouteByRecord(9), device.GetRoute(3));
    // Record 2 is absent even though 2 appears as the second argument of Route(1, 2, ...):
    // FindRouteByRecord matches the first argument only.
    EXPECT_EQ(device.FindRouteByRecord(2), nullptr);

    // IsRoutePresent takes a record index, not a table position: record 5 exists, record 6 does
    // not, and 10 lies past every record.
    EXPECT_TRUE(device.IsRoutePresent(5));
    EXPECT_FALSE(device.IsRoutePresent(6));
    EXPECT_FALSE(device.IsRoutePresent(10));
    // A source counts only if it is listed for that record: record 9 lists 18 and 19, so 0 and 20
    // fail, and record 10 has no sources at all.
    EXPECT_TRUE(device.IsRouteSourcePresent(9, 19));
    EXPECT_FALSE(device.IsRouteSourcePresent(9, 0));
    EXPECT_FALSE(device.IsRouteSourcePresent(9, 20));
    EXPECT_FALSE(device.IsRouteSourcePresent(10, 0));
}

TEST(DeviceRoutes, LegacyMonitoringForEveryModel)
{
    // Runs over every model code from Bootloader through Highest inclusive, with firmware 1.2.0
    // for each.
    for (ModelCode model = Model::Bootloader; model <= Model::Highest; ++model)
    {
        FakeDeviceAccess access;
        access.productId = Model::ProductIdOf(model);
        access.block = BlockBuilder().Firmware(1, 2, 0).Route(0, 0, {0}).Route(3, 18, {0});
        Vorq::Device device(L"\\\\?\\fake#0", access);
        // Drops the requests made during construction, so only the writes caused by SetMonitored
        // are counted.
        access.ClearCalls();
        EXPECT_TRUE(device.GetRoute(0)->SetMonitored(1));
        const auto writes = access.CallsOf(IOCTL_VENDOR_WRITE);
        const bool legacy = model == Model::Nimbra1 || model == Model::Nimbra2;
        // Only the two legacy models expect a second write. Every model sends the same first
        // write.
        ASSERT_EQ(writes.size(), legacy ? 2u : 1u) << "model " << model;
        EXPECT_EQ(writes[0].input, (Bytes{4, 8, 0, 0, 0xFF, 1}));
        if (legacy)
        {
            EXPECT_EQ(writes[1].input, (Bytes{4, 9, 0, 3, 0, 0}));
        }
    }
}

TEST(DeviceRoutes, OutputLayoutFollowsModelAndFirmware)
{
    struct Case
    {
        ModelCode model;
        uint16_t major, minor;
        uint8_t expectedCount;
    };
    // Byte 0x9B: the current layout reads eleven outputs, the older one three.
    const Case cases[] = {
        {Model::Nimbra1, 1, 2, 3},  {Model::Nimbra2, 0, 7, 3},  {Model::Nimbra1, 1, 3, 11},
        {Model::Nimbra2, 2, 0, 11}, {Model::Quorvel, 1, 0, 11}, {Model::Morvane, 1, 0, 11},
        {Model::Ombrel, 1, 0, 11},  {Model::Sefira, 1, 0, 11},  {Model::Bootloader, 1, 0, 11},
    };
    for (const Case& c : cases)
    {
        FakeDeviceAccess access;
        access.productId = Model::ProductIdOf(c.model);
        // Apart from the firmware, only the output-count byte is set. The same 0x9B yields 3
        // outputs for the two legacy models below firmware 1.3 (1.2 and 0.7), and 11 from 1.3 or
        // 2.0 on and for every other model.
        access.block = BlockBuilder()
                           .Firmware(c.major, c.minor, 0)
                           .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x9B);
        Vorq::Device device(L"\\\\?\\fake#0", access);
        EXPECT_EQ(device.analog.GetOutputCount(), c.expectedCount)
            << "model " << c.model << " firmware " << c.major << "." << c.minor;
    }
}

} // namespace
