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

using PrepareFailureTest = CaseTest<LifecycleTest, PrepareFailure>;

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
    EXPECT_EQ(bench.Bus().RunningSystemThreads(), 0);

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
                                     nt::InsufficientResources},
                      // The thread runs already: it is ended and awaited before the preparation fails.
                      PrepareFailure{"RatePollThreadReference", "ObReferenceObjectByHandle", 1,
                                     nt::ObjectTypeMismatch, nt::ObjectTypeMismatch}),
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

using AddFailureTest = CaseTest<LifecycleTest, AddFailure>;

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

// The device object as the device add leaves it: the two capabilities it sets, the others at the
// framework's defaults; the USB target of client contract 0x602; the driver's pool tag "AC02" and the
// descriptor copy's "CSED", the one pool block a prepared interface holds.
TEST_F(LifecycleTest, TheDeviceObjectCarriesItsCapabilitiesContractAndPoolTags)
{
    using vq::kmdf::Capability;
    PlugAndOpen(Nimbra2());
    const auto report = bench.Report(*device);
    EXPECT_EQ(report.capabilities.uniqueId, Capability::True);
    EXPECT_EQ(report.capabilities.surpriseRemovalOk, Capability::True);
    for (Capability untouched :
         {report.capabilities.lockSupported, report.capabilities.ejectSupported,
          report.capabilities.removable, report.capabilities.dockDevice, report.capabilities.silentInstall,
          report.capabilities.hardwareDisabled, report.capabilities.noDisplayInUi})
        EXPECT_EQ(untouched, Capability::Default);
    EXPECT_EQ(report.capabilities.address, 0xFFFFFFFFu);
    EXPECT_EQ(report.capabilities.uiNumber, 0xFFFFFFFFu);
    EXPECT_EQ(report.usbContractVersion, 0x602u);
    EXPECT_EQ(bench.Bus().DriverPoolTag(), "AC02");
    EXPECT_EQ(bench.Bus().OutstandingPoolTags(), std::vector<std::string>{"CSED"});
}

struct RebalanceCase
{
    const char* name;
    std::vector<std::pair<std::string, uint32_t>> parametersWhileStopped;
    uint32_t rateWhileStopped;
    Bytes urbSettings;
    uint32_t sampleRate;
    uint32_t samplesPerBuffer;
};

class RebalanceTest : public LifecycleTest, public ::testing::WithParamInterface<RebalanceCase>
{
protected:
    Bytes UrbSettings() { return Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).output; }
    uint32_t SampleRate() { return Le32(Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4).output, 0); }
    uint32_t SamplesPerBuffer() { return Le32(Ioctl(IOCTL_GET_SAMPLES_PER_BUFFER, {}, 4).output, 0); }
};

// A stop and start of the same device object prepares it as a new one: the tuning values and the rate
// are read again (the minimum follows a new FramesPerUrb and a rate changed meanwhile), the descriptor
// copy is the only one held, and a file opened before goes on working.
TEST_P(RebalanceTest, ThePreparationAgainEqualsAFreshOne)
{
    const RebalanceCase& change = GetParam();
    bench.Parameters().Set("SamplesPerBuffer", 64);
    PlugAndOpen(Nimbra2());
    ASSERT_EQ(UrbSettings(), (Bytes{2, 3}));
    ASSERT_EQ(SamplesPerBuffer(), 100u);
    const uint64_t before = LastSequence(*device);

    bench.Rebalance(*device, [&] {
        for (const auto& [name, value] : change.parametersWhileStopped)
            bench.Parameters().Set(name, value);
        device->SetSampleRate(change.rateWhileStopped);
    });
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Started);
    EXPECT_EQ(bench.Report(*device).enumerations, 1u);
    // The preparation asked the interface for its rate, as it does for a new device.
    const auto sent = ClassAndVendorRequests(*device);
    ASSERT_FALSE(sent.empty());
    EXPECT_GT(sent.back().sequence, before);
    EXPECT_EQ(SetupOf(sent.back()), SetupBytes(0xA1, 0x01, 0x0100, 0xC100, 4));

    EXPECT_EQ(UrbSettings(), change.urbSettings);
    EXPECT_EQ(SampleRate(), change.sampleRate);
    EXPECT_EQ(SamplesPerBuffer(), change.samplesPerBuffer);
    EXPECT_EQ(Utf16(Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 7}, 32).output, 14), u"Input 8");
    EXPECT_EQ(bench.Bus().OutstandingPoolTags(), std::vector<std::string>{"CSED"});
    ExpectStreamingSettings(1, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RebalanceTest,
    ::testing::Values(RebalanceCase{"Nothing", {}, 48000, {2, 3}, 48000, 100},
                      RebalanceCase{"FramesPerUrb", {{"FramesPerUrb", 8}}, 48000, {8, 3}, 48000, 388},
                      RebalanceCase{
                          "SamplesPerBuffer", {{"SamplesPerBuffer", 512}}, 48000, {2, 3}, 48000, 512},
                      RebalanceCase{"Rate", {}, 96000, {2, 3}, 96000, 196},
                      RebalanceCase{"RateAndFramesPerUrb", {{"FramesPerUrb", 4}}, 44100, {4, 3}, 44100, 180}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests made while the device is stopped wait and are answered once it runs again.
TEST_F(LifecycleTest, RequestsMadeDuringARebalanceWaitForTheRestart)
{
    PlugAndOpen(Nimbra2());
    auto overlapped = bench.Open(*device, true);
    std::unique_ptr<vq::sim::PendingIoctl> pending;
    bench.Rebalance(*device, [&] {
        pending = overlapped.Start(IOCTL_GET_PRODUCT_ID, {}, 2);
        EXPECT_FALSE(pending->Done());
    });
    ASSERT_TRUE(pending->Wait());
    EXPECT_EQ(pending->Result().status, nt::Success);
    EXPECT_EQ(Le16(pending->Result().output, 0), 0x0102);
}

// A restart whose preparation fails removes the device as a failed one; its release waits for no thread
// it did not start and leaves no pool block behind once the last file is closed.
TEST_F(LifecycleTest, ARebalanceWhosePreparationFailsRemovesTheDevice)
{
    PlugAndOpen(Nimbra2());
    bench.Rebalance(*device,
                    [&] { bench.Bus().FailNext("PsCreateSystemThread", nt::InsufficientResources); });
    const auto report = bench.Report(*device);
    EXPECT_EQ(report.state, DeviceState::PrepareFailed);
    EXPECT_EQ(report.failureStatus, nt::InsufficientResources);
    EXPECT_TRUE(bench.InterfacePaths().empty());
    EXPECT_EQ(Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).status, nt::InvalidDeviceState);
    EXPECT_EQ(bench.Bus().RunningSystemThreads(), 0);
    file.Close();
    bench.WaitForPnp();
    EXPECT_EQ(bench.Bus().OutstandingPoolAllocations(), 0u);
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

// The well-formed layout with the capture side's input terminal moved to the end of the audio-control
// descriptors, and the header's wTotalLength (the exact total, the descriptors' byte count) changed by
// `totalChange`.
Bytes WithCaptureTerminalLast(int totalChange)
{
    Bytes configuration = vq::sim::BuildConfigurationDescriptor(Nimbra2());
    const auto offsets = DescriptorOffsets(configuration);
    size_t header = 0;
    size_t terminal = 0;
    size_t end = 0;
    for (size_t at : offsets)
    {
        const uint8_t* descriptor = &configuration[at];
        if (descriptor[1] == 4 && header != 0)
        {
            end = at;
            break;
        }
        if (descriptor[1] == 4 && descriptor[2] == Uac2Layout::ControlInterface)
            header = at + descriptor[0];
        if (header != 0 && descriptor[1] == 0x24 && descriptor[2] == 2 &&
            Le16(configuration, at + 4) != 0x0101)
            terminal = at;
    }
    const Bytes moved(configuration.begin() + static_cast<long>(terminal),
                      configuration.begin() + static_cast<long>(terminal + configuration[terminal]));
    configuration.erase(configuration.begin() + static_cast<long>(terminal),
                        configuration.begin() + static_cast<long>(terminal + moved.size()));
    configuration.insert(configuration.begin() + static_cast<long>(end - moved.size()), moved.begin(),
                         moved.end());
    const auto total = static_cast<uint16_t>(end - header + static_cast<size_t>(totalChange));
    configuration[header + 6] = static_cast<uint8_t>(total);
    configuration[header + 7] = static_cast<uint8_t>(total >> 8);
    return configuration;
}

struct TotalCase
{
    const char* name;
    int totalChange;
    DeviceState state;
    uint32_t captureMask;
};

using AudioControlTotalTest = CaseTest<LifecycleTest, TotalCase>;

// The audio-control walk takes descriptors until their lengths reach the header's wTotalLength: the
// capture input terminal (17 bytes, the last of them) counts while the total ends anywhere inside it,
// not when the total ends before it; a total one byte past it takes the next interface's descriptor too.
TEST_P(AudioControlTotalTest, TheHeadersTotalEndsTheWalk)
{
    const TotalCase& total = GetParam();
    auto description = Nimbra2();
    description.quirks.rawConfiguration = WithCaptureTerminalLast(total.totalChange);
    auto& plugged = bench.Plug(description);
    ASSERT_EQ(bench.Report(plugged).state, total.state);
    if (total.state != DeviceState::Started)
        return;
    device = &plugged;
    file = bench.Open(plugged);
    EXPECT_EQ(Le32(Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9).output, 0), total.captureMask);
    EXPECT_EQ(Ioctl(IOCTL_GET_CHANNEL_NAME, {1, 0}, 32).status,
              total.captureMask != 0 ? nt::Success : nt::InvalidDeviceRequest);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, AudioControlTotalTest,
    ::testing::Values(TotalCase{"Exact", 0, DeviceState::Started, 0xFF},
                      TotalCase{"EndsInsideTheLastTerminal", -16, DeviceState::Started, 0xFF},
                      TotalCase{"EndsBeforeTheLastTerminal", -17, DeviceState::Started, 0},
                      TotalCase{"OneBytePast", 1, DeviceState::StartFailed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
