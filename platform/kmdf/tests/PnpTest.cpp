// The PnP manager's order of callbacks, device interfaces and their notices, the Parameters key,
// USB target requests and injected framework failures.
#include "Fixture.h"

namespace
{

using PnpTest = KmdfTest;
using Events = std::vector<std::string>;

// Drives the test driver through plug-and-play and power changes using the fixture's bus. It
// checks the order of callbacks in kmdf_test::Events(), the device state the bus reports, the
// device interface and its notices, and what becomes of requests pending across each change. Plug
// returns the interface path, or an empty string when the device fails to start. Tests that look
// only at later events call ClearEvents first, and kmdf_test::Settings switches make the driver's
// callbacks fail, stall or keep requests. The last tests cover the Parameters key, control and
// string requests through the USB target, and the bus clock.
TEST_F(PnpTest, PlugPreparesPowersUpAndEnablesTheInterface)
{
    std::vector<std::pair<vq::kmdf::InterfaceNotice, std::string>> notices;
    // Registered before Plug so the arrival notice is caught, and removed only after Unplug so the
    // removal notice is caught too.
    int registration = bus.Io().RegisterNotification(
        kmdf_test::InterfaceClass,
        [&](vq::kmdf::InterfaceNotice notice, const std::string& p) { notices.emplace_back(notice, p); });
    std::string p = Plug();
    EXPECT_EQ(kmdf_test::Events(), (Events{"add", "prepare", "d0entry:5"}));
    EXPECT_EQ(p, "\\\\?\\usb#vid_1234&pid_5678#test0001#{1b2c3d4e-0001-0002-0102-030405060708}");
    // usbContractVersion 0x602 matches the contract version EvtPrepareHardware passes when it
    // creates the USB target.
    auto report = bus.Report(function);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::Started);
    EXPECT_EQ(report.instanceId, "USB\\VID_1234&PID_5678\\TEST0001");
    EXPECT_EQ(report.enumerations, 1u);
    EXPECT_EQ(report.usbContractVersion, 0x602u);
    EXPECT_EQ(report.capabilities.uniqueId, vq::kmdf::Capability::Default);
    EXPECT_EQ(report.capabilities.address, 0xFFFFFFFFu);
    EXPECT_EQ(bus.DriverPoolTag(), "Tdrv");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, vq::kmdf::InterfaceNotice::Arrival);
    bus.Unplug(function);
    bus.Io().UnregisterNotification(registration);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], std::make_pair(vq::kmdf::InterfaceNotice::Removal, p));
    EXPECT_EQ(function.setups.at(0), (std::array<uint8_t, 8>{0x00, 0x09, 1, 0, 0, 0, 0, 0}));
}

TEST_F(PnpTest, SurpriseRemovalPurgesThenPowersDownAndReleases)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4);
    // PendCancelable keeps the request in a slot, marked cancelable.
    Call(file, kmdf_test::PendCancelable, {}, output, &pended);
    kmdf_test::ClearEvents();
    bus.Unplug(function);
    // Surprise removal comes first, then EvtIoStop for the pended request, which ends cancelled as
    // the status check below expects.
    EXPECT_EQ(kmdf_test::Events(), (Events{"surprise", "stop:0x10000002", "d0exit:5", "release"}));
    EXPECT_EQ(pended.Status(), vq::nt::Cancelled);
    EXPECT_EQ(bus.Report(function).state, vq::kmdf::DeviceState::SurpriseRemoved);
    EXPECT_TRUE(bus.Io().InterfacePaths(kmdf_test::InterfaceClass).empty());
    std::vector<uint8_t> none;
    Completion refused;
    // Requests on the still-open file are refused at once, with no completion delivered to the
    // callback.
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({0}), none, &refused).status, vq::nt::InvalidDeviceState);
    EXPECT_EQ(refused.Count(), 0);
    vq::kmdf::FileId again;
    // The interface is gone, so the path no longer opens.
    EXPECT_EQ(bus.Io().Open(path, false, again), vq::nt::ObjectNameNotFound);
    bus.Io().Close(file);
    // The device stays SurpriseRemoved while a file is open. After the last close and the pending
    // PnP work it becomes Absent.
    bus.WaitForPnp();
    EXPECT_EQ(bus.Report(function).state, vq::kmdf::DeviceState::Absent);
}

TEST_F(PnpTest, PowerDownSuspendsTheQueueAndPowerUpResumes)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4);
    // With stopCompletes off, EvtIoStop acknowledges the pended request without completing it. The
    // request stays in the driver's slot through the power cycle.
    kmdf_test::Settings().stopCompletes = false;
    Call(file, kmdf_test::PendPlain, {}, output, &pended);
    kmdf_test::ClearEvents();
    bus.PowerDown(function);
    bus.PowerUp(function);
    EXPECT_EQ(kmdf_test::Events(), (Events{"stop:0x1", "d0exit:4", "d0entry:4"}));
    // Still not completed after power-up; the CompletePending call then completes it.
    EXPECT_EQ(pended.Count(), 0);
    std::vector<uint8_t> none;
    Completion done;
    Call(file, kmdf_test::CompletePending, Words({0}), none, &done);
    EXPECT_EQ(pended.Count(), 1);
}

// A PnP action's hold of the dispatch gate is timed from the moment it asks for it until it lets go,
// for watchdogs of long runs.
TEST_F(PnpTest, ThePnpManagersHoldOfTheDispatchGateIsTimed)
{
    Plug();
    // Outside a PnP action the gate is not held, so the measure reads 0.
    EXPECT_EQ(vq::kmdf::Bus::PnpGateHeldFor().count(), 0);
    // EvtD0Exit sleeps 30 ms and samples the hold time afterwards, so the sample must be at least
    // 30 ms.
    kmdf_test::Settings().d0ExitMilliseconds = 30;
    bus.PowerDown(function);
    EXPECT_GE(kmdf_test::GateHeldAtD0Exit(), std::chrono::milliseconds(30));
    EXPECT_LT(kmdf_test::GateHeldAtD0Exit(), std::chrono::seconds(5));
    // Back to 0 once PowerDown has let go of the gate.
    EXPECT_EQ(vq::kmdf::Bus::PnpGateHeldFor().count(), 0);
    bus.PowerUp(function);
}

// A rebalance stops the queue (suspending what the driver holds), leaves D0 for good, releases the
// hardware and prepares the same device object again; requests made meanwhile wait for the restart.
TEST_F(PnpTest, RebalanceStopsAndRestartsTheSameDeviceObject)
{
    auto file = Open(true);
    // The earlier request is acknowledged on stop rather than completed, so it stays pending
    // across the rebalance.
    kmdf_test::Settings().stopCompletes = false;
    Completion pended;
    std::vector<uint8_t> output(4);
    Call(file, kmdf_test::PendPlain, {}, output, &pended);
    kmdf_test::ClearEvents();
    Completion waited;
    std::vector<uint8_t> filled(4);
    // The callback runs while the device is stopped. A Fill sent there must pend until the
    // restart.
    bus.Rebalance(function, [&] {
        kmdf_test::ClearEvents();
        EXPECT_EQ(Call(file, kmdf_test::Fill, Words({4}), filled, &waited).status, vq::nt::Pending);
        EXPECT_EQ(waited.Count(), 0);
    });
    // Events were cleared inside the callback, so only the restart shows: prepare and D0 entry
    // with no new add.
    EXPECT_EQ(kmdf_test::Events(), (Events{"prepare", "d0entry:5"}));
    ASSERT_TRUE(waited.Wait());
    EXPECT_EQ(waited.Status(), vq::nt::Success);
    // Fill with count 4 writes four 0x11 bytes once the request reaches the driver after the
    // restart.
    EXPECT_EQ(filled, (std::vector<uint8_t>(4, 0x11)));
    EXPECT_EQ(pended.Count(), 0);
    auto report = bus.Report(function);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::Started);
    // It is the same device object, so the enumeration count stays 1 and the interface path is
    // unchanged.
    EXPECT_EQ(report.enumerations, 1u);
    EXPECT_EQ(bus.Io().InterfacePaths(kmdf_test::InterfaceClass), std::vector<std::string>{path});
    std::vector<uint8_t> none;
    Completion done;
    Call(file, kmdf_test::CompletePending, Words({0}), none, &done);
    EXPECT_EQ(pended.Count(), 1);
}

TEST_F(PnpTest, RebalanceCallsTheStopCallbacksInOrder)
{
    Plug();
    std::vector<std::string> stopped;
    // Capturing the events inside the callback shows the stop sequence. Nothing was cleared, so
    // the plug's add, prepare and d0entry come first.
    bus.Rebalance(function, [&] { stopped = kmdf_test::Events(); });
    EXPECT_EQ(stopped, (Events{"add", "prepare", "d0entry:5", "d0exit:5", "release"}));
}

// A restart that fails removes the device as a failed one: its interface goes, what waited is
// cancelled, and the device object goes with its last file.
TEST_F(PnpTest, ARebalanceWhoseRestartFailsRemovesTheDevice)
{
    // Live objects with only the driver present, counted before the file is opened. Every object
    // the device made must be gone by the end.
    const size_t driverOnly = bus.LiveObjects();
    auto file = Open(true);
    Completion waited;
    std::vector<uint8_t> filled(4);
    bus.Rebalance(function, [&] {
        // Set inside the callback, so only the restart's prepare fails.
        kmdf_test::Settings().prepareStatus = static_cast<int32_t>(vq::nt::InsufficientResources);
        Call(file, kmdf_test::Fill, Words({4}), filled, &waited);
        kmdf_test::ClearEvents();
    });
    // The failed prepare is followed by release, with no D0 entry.
    EXPECT_EQ(kmdf_test::Events(), (Events{"prepare", "release"}));
    EXPECT_EQ(waited.Status(), vq::nt::Cancelled);
    auto report = bus.Report(function);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::PrepareFailed);
    EXPECT_EQ(report.failureStatus, vq::nt::InsufficientResources);
    EXPECT_TRUE(bus.Io().InterfacePaths(kmdf_test::InterfaceClass).empty());
    std::vector<uint8_t> none;
    Completion refused;
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({0}), none, &refused).status, vq::nt::InvalidDeviceState);
    bus.Io().Close(file);
    bus.WaitForPnp();
    // After the last close and the PnP work, the device object and everything under it are freed.
    EXPECT_EQ(bus.LiveObjects(), driverOnly);
}

TEST_F(PnpTest, FailedPreparationReleasesAndLeavesNoInterface)
{
    kmdf_test::Settings().prepareStatus = static_cast<int32_t>(vq::nt::InsufficientResources);
    // An empty path means no interface was enabled.
    EXPECT_EQ(Plug(), "");
    // Release follows the failed prepare, with no D0 entry.
    EXPECT_EQ(kmdf_test::Events(), (Events{"add", "prepare", "release"}));
    auto report = bus.Report(function);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::PrepareFailed);
    EXPECT_EQ(report.failureStatus, vq::nt::InsufficientResources);
}

TEST_F(PnpTest, FailedPowerUpReleasesTheDevice)
{
    kmdf_test::Settings().d0EntryStatus = static_cast<int32_t>(vq::nt::Unsuccessful);
    EXPECT_EQ(Plug(), "");
    // A failed D0 entry is followed only by release, with no D0 exit.
    EXPECT_EQ(kmdf_test::Events(), (Events{"add", "prepare", "d0entry:5", "release"}));
    EXPECT_EQ(bus.Report(function).state, vq::kmdf::DeviceState::StartFailed);
}

TEST_F(PnpTest, InjectedFrameworkFailureFailsDeviceAdd)
{
    // WdfIoQueueCreate is the last step of EvtDeviceAdd, and the add returns its status. The add
    // therefore fails with the injected status.
    bus.FailNext("WdfIoQueueCreate", vq::nt::InsufficientResources);
    EXPECT_EQ(Plug(), "");
    auto report = bus.Report(function);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::AddFailed);
    EXPECT_EQ(report.failureStatus, vq::nt::InsufficientResources);
}

TEST_F(PnpTest, ReenumerationAddsANewDeviceObjectOnTheSamePath)
{
    std::string first = Plug();
    kmdf_test::ClearEvents();
    // The port reenumerates. The old device goes as in a surprise removal and a new one is added,
    // but the interface path stays the same.
    function.port_->Reenumerate();
    bus.WaitForPnp();
    EXPECT_EQ(kmdf_test::Events(),
              (Events{"surprise", "d0exit:5", "release", "add", "prepare", "d0entry:5"}));
    EXPECT_EQ(bus.Report(function).enumerations, 2u);
    EXPECT_EQ(bus.Io().InterfacePaths(kmdf_test::InterfaceClass), std::vector<std::string>{first});
}

TEST_F(PnpTest, AHeldReenumerationWaitsForTheNextPnpCall)
{
    Plug();
    // While reenumerations are held, one does nothing until the next WaitForPnp.
    bus.HoldReenumerations(true);
    kmdf_test::ClearEvents();
    function.port_->Reenumerate();
    EXPECT_TRUE(kmdf_test::Events().empty());
    EXPECT_EQ(bus.Report(function).enumerations, 1u);
    bus.WaitForPnp();
    EXPECT_EQ(bus.Report(function).enumerations, 2u);
    // The same six events as an unheld reenumeration run now.
    EXPECT_EQ(kmdf_test::Events().size(), 6u);
}

TEST_F(PnpTest, TheParametersKeyIsReadThroughTheFramework)
{
    // Set as SEED while the driver asks for Seed. The driver still reads 42, so the name is
    // matched without regard to case.
    bus.Parameters().Set("SEED", 42);
    Plug();
    // Third event, because EvtPrepareHardware records prepare before it reads the key.
    EXPECT_EQ(kmdf_test::Events().at(2), "seed:42");
    // DriverReads lists names as the driver spelt them.
    EXPECT_EQ(bus.Parameters().DriverReads(), std::vector<std::string>{"Seed"});
}

TEST_F(PnpTest, ControlTransfersCarryTheSetupBytesAndTheDataStage)
{
    auto file = Open();
    std::vector<uint8_t> output(4, 0xEE);
    // bmRequestType 0xC1 has bit 0x80 set, so the driver treats the request as IN and passes the
    // output buffer as the data stage. The function fills it with 0, 1, 2, 3.
    auto result = Call(file, kmdf_test::Control, {0xC1, 0x05, 0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF}, output);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 4u);
    EXPECT_EQ(output, (std::vector<uint8_t>{0, 1, 2, 3}));
    // The framework sets wLength from the buffer.
    EXPECT_EQ(function.setups.back(), (std::array<uint8_t, 8>{0xC1, 0x05, 0x34, 0x12, 0x78, 0x56, 4, 0}));
}

TEST_F(PnpTest, StringQueryAsksForTheWholeDescriptorAndCutsToTheBuffer)
{
    auto file = Open();
    std::vector<uint8_t> output(6, 0xEE);
    // Input byte 2 is the string index. The 6-byte output buffer gives the driver room for 3
    // characters.
    auto result = Call(file, kmdf_test::QueryString, {2}, output);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 6u);
    // The function's descriptor is 12 bytes, and only the first 6 fit and are returned.
    EXPECT_EQ(output, (std::vector<uint8_t>{'T', 0, 'e', 0, 's', 0}));
    // The index 2 and language 0x0409 the driver passed appear in the setup bytes. The requested
    // length is the framework's own, not the buffer's.
    EXPECT_EQ(function.setups.back(), (std::array<uint8_t, 8>{0x80, 0x06, 2, 3, 0x09, 0x04, 0xFF, 0}));
}

TEST_F(PnpTest, ClockStepsTheFrameNumberAndTheCounter)
{
    bus.Clock().SetFrame(1000);
    bus.Clock().Advance(12);
    EXPECT_EQ(bus.Clock().Frame(), 1001u);
    // The expected counter works out to (8000 + 12) × 1250 = 10,015,000.
    EXPECT_EQ(bus.Clock().PerformanceCounter(), (1000 * 8 + 12) * 1250);
}

} // namespace
