// Device add, hardware preparation and its failures, the working power state, power-down and removal,
// and the descriptor walk as far as the interface's alternate settings and the control codes show it.
#include "DriverTestSupport.h"

#include <halvex/Guids.h>
#include <vq/sim/DescriptorBuilder.h>

namespace driver_test
{
namespace
{

using vq::kmdf::DeviceState;
using vq::sim::Uac2Layout;
namespace nt = vq::nt;

class LifecycleTest : public DriverTest
{
protected:
    void ExpectStreamingSettings(uint8_t playback, uint8_t capture)
    {
        EXPECT_EQ(device->AlternateSetting(Uac2Layout::PlaybackInterface), playback);
        EXPECT_EQ(device->AlternateSetting(Uac2Layout::CaptureInterface), capture);
    }
};

TEST_F(LifecycleTest, APluggedInterfaceIsPreparedAndStreamsOnItsStreamingSettings)
{
    PlugAndOpen(Nimbra2());
    const auto report = bench.Report(*device);
    EXPECT_EQ(report.state, DeviceState::Started);
    EXPECT_EQ(report.enumerations, 1u);
    EXPECT_TRUE(bench.Bus().TracingActive());
    EXPECT_EQ(device->Configuration(), 1);
    ExpectStreamingSettings(1, 1);
    EXPECT_EQ(bench.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE),
              std::vector<std::string>{report.interfacePath});
}

TEST_F(LifecycleTest, PowerDownReturnsToSetting0AndHoldsRequestsUntilPowerUp)
{
    PlugAndOpen(Nimbra2());
    bench.PowerDown(*device);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::PoweredDown);
    ExpectStreamingSettings(0, 0);

    auto overlapped = bench.Open(*device, true);
    auto pending = overlapped.Start(IOCTL_GET_PRODUCT_ID, {}, 2);
    EXPECT_FALSE(pending->Wait(std::chrono::milliseconds(50)));

    bench.PowerUp(*device);
    ASSERT_TRUE(pending->Wait());
    EXPECT_EQ(pending->Result().status, nt::Success);
    EXPECT_EQ(Le16(pending->Result().output, 0), 0x0102);
    ExpectStreamingSettings(1, 1);
}

TEST_F(LifecycleTest, RemovalStopsStreamingAndEndsTheDevicesRequests)
{
    PlugAndOpen(Nimbra2());
    bench.Unplug(*device);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::SurpriseRemoved);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::InvalidDeviceState);
    EXPECT_TRUE(bench.InterfacePaths().empty());
    file.Close();
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Absent);
}

TEST_F(LifecycleTest, AnInterfaceCanComeBackAfterRemoval)
{
    PlugAndOpen(Nimbra2());
    bench.Unplug(*device);
    file.Close();
    auto& again = bench.Plug(Nimbra2());
    device = &again;
    file = bench.Open(again);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::Success);
}

struct PrepareFailure
{
    const char* name;
    const char* function;
    int count; // calls to fail: the Parameters key is opened once for the ignored debug values first
    uint32_t injected;
    uint32_t reported;
};

class PrepareFailureTest : public LifecycleTest, public ::testing::WithParamInterface<PrepareFailure>
{
};

// A failed step fails the preparation with its status; the release that follows touches only what the
// preparation made (no lock or thread that was never created), and a later interface prepares as usual.
TEST_P(PrepareFailureTest, FailsWithTheStepsStatusAndReleasesCleanly)
{
    const PrepareFailure& failure = GetParam();
    bench.Bus().FailNext(failure.function, failure.injected, failure.count);
    auto& failed = bench.Plug(Nimbra2());
    const auto report = bench.Report(failed);
    EXPECT_EQ(report.state, DeviceState::PrepareFailed);
    EXPECT_EQ(report.failureStatus, failure.reported);
    EXPECT_TRUE(bench.InterfacePaths().empty());
    EXPECT_EQ(bench.Bus().OutstandingPoolAllocations(), 0u);

    PlugAndOpen(Nimbra2());
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::Success);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PrepareFailureTest,
    ::testing::Values(PrepareFailure{"UsbTarget", "WdfUsbTargetDeviceCreateWithParameters", 1,
                                     nt::InsufficientResources, nt::InsufficientResources},
                      PrepareFailure{"Configuration", "WdfUsbTargetDeviceSelectConfig", 1,
                                     nt::DeviceNotConnected, nt::DeviceNotConnected},
                      PrepareFailure{"SpinLock", "WdfSpinLockCreate", 1, nt::InsufficientResources,
                                     nt::InsufficientResources},
                      PrepareFailure{"WaitLock", "WdfWaitLockCreate", 1, nt::InsufficientResources,
                                     nt::InsufficientResources},
                      PrepareFailure{"DescriptorSize", "WdfUsbTargetDeviceRetrieveConfigDescriptor", 1,
                                     nt::DeviceNotConnected, nt::DeviceNotConnected},
                      PrepareFailure{"DescriptorCopy", "ExAllocatePoolWithTag", 1, nt::InsufficientResources,
                                     nt::InsufficientResources},
                      PrepareFailure{"ParametersKey", "WdfDriverOpenParametersRegistryKey", 2,
                                     nt::AccessDenied, nt::AccessDenied},
                      PrepareFailure{"RatePollThread", "PsCreateSystemThread", 1, nt::InsufficientResources,
                                     nt::InsufficientResources}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, TheIgnoredDebugValuesAloneDoNotFailThePreparation)
{
    bench.Bus().FailNext("WdfDriverOpenParametersRegistryKey", nt::AccessDenied, 1);
    PlugAndOpen(Nimbra2());
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
}

struct AddFailure
{
    const char* name;
    const char* function;
};

class AddFailureTest : public LifecycleTest, public ::testing::WithParamInterface<AddFailure>
{
};

TEST_P(AddFailureTest, FailsTheDeviceAddWithTheStatus)
{
    bench.Bus().FailNext(GetParam().function, nt::InsufficientResources);
    auto& failed = bench.Plug(Nimbra2());
    const auto report = bench.Report(failed);
    EXPECT_EQ(report.state, DeviceState::AddFailed);
    EXPECT_EQ(report.failureStatus, nt::InsufficientResources);
}

INSTANTIATE_TEST_SUITE_P(Steps, AddFailureTest,
                         ::testing::Values(AddFailure{"Device", "WdfDeviceCreate"},
                                           AddFailure{"Interface", "WdfDeviceCreateDeviceInterface"},
                                           AddFailure{"Queue", "WdfIoQueueCreate"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, AUac1ControlInterfaceNeverStreamsButAnswersTheOtherCodes)
{
    auto description = Nimbra2();
    description.quirks.controlProtocol = 0x10;
    PlugAndOpen(description);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    ExpectStreamingSettings(0, 0);
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::Success);
    EXPECT_EQ(Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060).information, 1060u);
    const auto rate = Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4);
    EXPECT_EQ(rate.status, nt::Success);
    EXPECT_EQ(Le32(rate.output, 0), 0u);
}

// The walk ends at the end of the copy when the header's total claims more than there is.
TEST_F(LifecycleTest, AnAudioControlTotalPastTheEndEndsTheWalkThere)
{
    auto description = Nimbra2();
    description.quirks.controlTotalLength = 0xFFFF;
    description.quirks.playbackSide = false;
    auto& failed = bench.Plug(description);
    const auto report = bench.Report(failed);
    EXPECT_EQ(report.state, DeviceState::StartFailed);
    EXPECT_EQ(report.failureStatus, nt::Unsuccessful);
}

TEST_F(LifecycleTest, WithoutAPlaybackSideThePowerUpFails)
{
    auto description = Nimbra2();
    description.quirks.playbackSide = false;
    auto& failed = bench.Plug(description);
    const auto report = bench.Report(failed);
    EXPECT_EQ(report.state, DeviceState::StartFailed);
    EXPECT_EQ(report.failureStatus, nt::Unsuccessful);
    EXPECT_EQ(failed.AlternateSetting(Uac2Layout::CaptureInterface), 0);
}

TEST_F(LifecycleTest, WithoutACaptureSidePlaybackStreamsAlone)
{
    auto description = Nimbra2();
    description.quirks.captureSide = false;
    PlugAndOpen(description);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(device->AlternateSetting(Uac2Layout::PlaybackInterface), 1);
    const auto masks = Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(Le32(masks.output, 0), 0u);
    EXPECT_EQ(Le32(masks.output, 4), 0x3FFu);
}

// An AS_GENERAL that links to the capture side's USB-streaming output terminal makes its interface the
// capture side; a link to any other terminal makes it the playback side.
TEST_F(LifecycleTest, TheTerminalLinkDecidesTheSide)
{
    auto linkedToCapture = Nimbra2();
    linkedToCapture.quirks.playbackTerminalLink = Uac2Layout::CaptureOutputTerminal;
    auto& captureTwice = bench.Plug(linkedToCapture);
    EXPECT_EQ(bench.Report(captureTwice).state, DeviceState::StartFailed);
    EXPECT_EQ(bench.Report(captureTwice).failureStatus, nt::Unsuccessful);

    auto linkedElsewhere = Nimbra2();
    linkedElsewhere.quirks.playbackTerminalLink = 0x33;
    PlugAndOpen(linkedElsewhere);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    ExpectStreamingSettings(1, 1);
}

TEST_F(LifecycleTest, TheLastOfSeveralNonStreamingInputTerminalsIsTheCaptureSides)
{
    auto description = Nimbra2();
    description.quirks.extraCaptureInputTerminals = 2;
    PlugAndOpen(description);
    const auto masks = Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(Le32(masks.output, 0), 0xFFu);
    const auto name = Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 0}, 32);
    EXPECT_EQ(Utf16(name.output, name.information), u"Input 1");
}

TEST_F(LifecycleTest, ChannelCountsOf32AndMoreSelectEveryMaskBit)
{
    auto description = Nimbra2();
    description.captureChannels = 32;
    description.playbackChannels = 40;
    description.quirks.captureMaxPacket = 1024;
    description.quirks.playbackMaxPacket = 1024;
    PlugAndOpen(description);
    const auto masks = Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(Le32(masks.output, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(masks.output, 4), 0xFFFFFFFFu);
}

TEST_F(LifecycleTest, APlaybackSideWithoutFormatReportsNoSampleBytes)
{
    auto description = Nimbra2();
    description.quirks.playbackFormat = false;
    PlugAndOpen(description);
    const auto masks = Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9);
    EXPECT_EQ(masks.output[8], 0);
}

} // namespace
} // namespace driver_test
