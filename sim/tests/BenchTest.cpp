// The test bench over the real driver: plugging, paths, synchronous and overlapped requests,
// re-enumeration after the mode request, and the Parameters key across it.
#include <gtest/gtest.h>

#include <cstring>

#include <halvex/Bootloader.h>
#include <halvex/ControlCodes.h>
#include <vq/sim/DescriptorBuilder.h>
#include <vq/sim/TestBench.h>

namespace
{

using Bytes = std::vector<uint8_t>;

// The instance id is built from the preset's vendor id, product id and serial, and the interface
// path is its lowercase form with # separators followed by the device interface GUID.
TEST(BenchTest, APluggedInterfaceHasAPathAndAnswersControlCodes)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("sefira"));
    auto report = bench.Report(device);
    EXPECT_EQ(report.state, vq::kmdf::DeviceState::Started);
    EXPECT_EQ(report.instanceId, "USB\\VID_1209&PID_0108\\00042");
    EXPECT_EQ(bench.Path(device),
              "\\\\?\\usb#vid_1209&pid_0108#00042#{7db3a8bb-c4a9-47c4-833f-964619c160be}");
    EXPECT_EQ(bench.InterfacePaths(), std::vector<std::string>{bench.Path(device)});

    auto file = bench.Open(device);
    ASSERT_TRUE(file.IsOpen());
    // Only two bytes come back: 08 01 is product id 0x0108 in little-endian order, matching
    // PID_0108, and the remaining output bytes are not written.
    auto id = file.Ioctl(IOCTL_GET_PRODUCT_ID, {}, 4);
    EXPECT_TRUE(id.Succeeded());
    EXPECT_EQ(id.information, 2u);
    EXPECT_EQ(id.output, (Bytes{0x08, 0x01, 0xEE, 0xEE}));
    // An unknown control code fails as not implemented, which Win32 reports as error 1.
    auto unknown = file.Ioctl(Halvex::MakeControlCode(0x815, Halvex::TransferMethod::InDirect), {}, 0);
    EXPECT_EQ(unknown.status, vq::nt::NotImplemented);
    EXPECT_EQ(unknown.win32Error, 1u);
}

TEST(BenchTest, TwoInterfacesWithoutSerialNumbersGetDistinctPaths)
{
    vq::sim::TestBench bench;
    auto description = vq::sim::Preset("nimbra1");
    // With the serial cleared, the two paths must differ by something other than the serial.
    description.serial.clear();
    auto& first = bench.Plug(description);
    auto& second = bench.Plug(description);
    EXPECT_NE(bench.Path(first), bench.Path(second));
    EXPECT_EQ(bench.InterfacePaths().size(), 2u);
}

TEST(BenchTest, OverlappedRequestsReportThroughTheirPendingIoctl)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("nimbra2"));
    // Opens the file for overlapped I/O.
    auto file = bench.Open(device, true);
    vq::sim::IoctlResult immediate;
    // The request completes at once: it is done, its completion fires exactly once, and the
    // immediate result also carries 4 bytes. 48000 is 0xBB80, returned little-endian as 80 BB 00
    // 00.
    auto pending = file.Start(IOCTL_GET_SAMPLE_RATE, {}, 4, &immediate);
    EXPECT_TRUE(pending->Done());
    EXPECT_EQ(pending->Completions(), 1);
    EXPECT_EQ(pending->Result().output, (Bytes{0x80, 0xBB, 0, 0}));
    EXPECT_EQ(immediate.information, 4u);
}

TEST(BenchTest, TheModeRequestReenumeratesAndTheKeyKeepsTheDriversValue)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("nimbra2"));
    auto file = bench.Open(device);
    std::string path = bench.Path(device);
    // Changing frames per URB makes the driver re-enumerate; the bench holds that until
    // WaitForPnp, which produces the second enumeration.
    auto result = file.Ioctl(IOCTL_SET_FRAMES_PER_URB, {4}, 0);
    EXPECT_EQ(result.status, vq::nt::Success);
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(device).enumerations, 2u);
    EXPECT_EQ(device.Enumerations(), 2u);
    // The Parameters key keeps the value the driver wrote, so the new device object starts with
    // it.
    EXPECT_EQ(bench.Parameters().Get("FramesPerUrb"), 4u);
    // The old file belongs to the removed device object; a new one reaches the new one.
    EXPECT_EQ(file.Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).status, vq::nt::InvalidDeviceState);
    file.Close();
    auto again = bench.Open(device);
    // The same serial gives the same path after re-enumeration.
    EXPECT_EQ(bench.Path(device), path);
    EXPECT_EQ(again.Ioctl(IOCTL_GET_URB_SETTINGS, {}, 2).output.at(0), 4);
}

TEST(BenchTest, AVendorWriteShowsInTheNextStateBlockAndTheModeAfterReenumeration)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("nimbra2"));
    auto file = bench.Open(device);
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, {2, 9, 0, 1, 0, 0x33}).Succeeded()); // mic gain, input 2
    auto state = file.Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
    EXPECT_EQ(state.information, 1060u);
    // Offset 29 of the state block is where the written gain appears.
    EXPECT_EQ(state.output.at(29), 0x33);
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, {1, 11, 0, 0, 0, 2}).Succeeded()); // ADAT 8
    // The bench holds the re-enumeration until the next PnP call; the mode applies only then.
    EXPECT_EQ(file.Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060).output.at(120), 0);
    bench.WaitForPnp();
    file = bench.Open(device);
    state = file.Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
    // Mode 2 maps to 8 channels at attach; the gain survives because attaching leaves the stored
    // state block as it is.
    EXPECT_EQ(state.output.at(120), 8);
    EXPECT_EQ(state.output.at(29), 0x33);
}

TEST(BenchTest, UnplugDisablesThePathAndTheDeviceObjectGoesWithTheLastFile)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("nimbra2"));
    auto file = bench.Open(device);
    bench.Unplug(device);
    EXPECT_EQ(bench.Report(device).state, vq::kmdf::DeviceState::SurpriseRemoved);
    EXPECT_TRUE(bench.InterfacePaths().empty());
    uint32_t status = 0;
    // A removed device has no path to open, so Open fails and reports the status.
    EXPECT_FALSE(bench.Open(device, false, &status).IsOpen());
    EXPECT_EQ(status, vq::nt::ObjectNameNotFound);
    file.Close();
    bench.WaitForPnp();
    // The device object stays until its last file closes and PnP runs.
    EXPECT_EQ(bench.Report(device).state, vq::kmdf::DeviceState::Absent);
}

TEST(BenchTest, StepsServeTheDriversStreamsFrameByFrame)
{
    vq::sim::TestBench bench;
    bench.SetFrame(1000);
    auto& device = bench.Plug(vq::sim::Preset("nimbra2"));
    auto urbs = device.Urbs();
    // Start frames 1008 and 1012 put the URBs two frames apart, each with 16 packets, one per
    // microframe over two frames.
    ASSERT_EQ(urbs.size(), 3u); // capture drives: three URBs primed, two frames apart
    EXPECT_EQ(urbs[0].transfer.startFrame, 1008u);
    EXPECT_EQ(urbs[2].transfer.startFrame, 1012u);
    EXPECT_EQ(urbs[0].transfer.packets, 16u);
    bench.StepFrames(10);
    EXPECT_EQ(bench.Frame(), 1010u);
    urbs = device.Urbs();
    ASSERT_TRUE(urbs[0].completed);
    // Completion is reported in microframes, eight per frame, so frame 1010 is microframe 8080.
    EXPECT_EQ(urbs[0].completedMicroframe, 1010u * 8);
    EXPECT_EQ(urbs[0].status, vq::nt::Success);
    // Three URBs remain in flight after a completion, so the driver resubmitted.
    EXPECT_EQ(device.UrbsInFlight(vq::sim::Uac2Layout::CaptureEndpoint), 3u);
    bench.StepFrames(20);
    EXPECT_FALSE(device.PlaybackPackets().empty());
    auto capture = device.CapturePackets();
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(capture.front().microframe, 1008u * 8);
    // At 48000 Hz and 8000 microframes a second, each capture packet carries 6 frames; the first
    // packet starts at microframe 8064, the first URB's start frame 1008.
    EXPECT_EQ(capture.front().frames, 6u);
    bench.Unplug(device);
    // Unplugging leaves no capture URB in flight.
    EXPECT_EQ(device.UrbsInFlight(vq::sim::Uac2Layout::CaptureEndpoint), 0u);
}

// A bootloader message through the driver: the 5-byte header with the setup word split into value and
// index, then the data stage.
Bytes BootMessage(uint32_t word, const Bytes& data = {})
{
    // Byte 0 stays zero and bytes 1 to 4 carry the word little-endian, so 0x00000032 gives 00 32
    // 00 00 00.
    Bytes message(5 + data.size());
    for (int i = 0; i < 4; ++i)
        message[1 + i] = static_cast<uint8_t>(word >> (8 * i));
    std::copy(data.begin(), data.end(), message.begin() + 5);
    return message;
}

TEST(BenchTest, AFirmwareDownloadThroughTheDriverLaunchesTheModelItNames)
{
    vq::sim::TestBench bench;
    auto& device = bench.Plug(vq::sim::Preset("bootloader"));
    const std::string bootPath = bench.Path(device);
    // The bootloader preset's path carries product id 0100.
    EXPECT_NE(bootPath.find("pid_0100"), std::string::npos);
    auto file = bench.Open(device);
    auto info = file.Ioctl(IOCTL_VENDOR_READ, BootMessage(Halvex::BootFirmwareWord), 48);
    ASSERT_TRUE(info.Succeeded());
    EXPECT_EQ(info.information, 48u);
    EXPECT_EQ(std::string(info.output.begin(), info.output.begin() + 8), "Nimbra 2");

    FirmwareHeader header = {};
    std::memcpy(header.name, "Ombrel", 6);
    header.timestamp = 1760000000;
    header.versionMajor = 2;
    header.versionMinor = 1;
    header.imageCount = 1;
    const ImageDescriptor image = {0x00000032, 2048, 0};
    Bytes init(sizeof header + sizeof image);
    std::memcpy(init.data(), &header, sizeof header);
    std::memcpy(init.data() + sizeof header, &image, sizeof image);
    const Bytes block(8192, 0xA5);
    // The header and the image each go first as a message without data, then as a message with
    // their data: header plus image descriptor, then one 8192-byte block.
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, BootMessage(Halvex::BootFirmwareWord)).Succeeded());
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, BootMessage(Halvex::BootFirmwareWord, init)).Succeeded());
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, BootMessage(0x00000032)).Succeeded());
    const auto written = file.Ioctl(IOCTL_VENDOR_WRITE, BootMessage(0x00000032, block));
    EXPECT_TRUE(written.Succeeded());
    // The log keeps the OUT data stage, so the last record holds the block just written.
    EXPECT_EQ(device.Log().Records().back().data, block);
    // Reading the firmware word now returns the first 48 bytes of the header and image descriptor
    // just sent.
    EXPECT_EQ(file.Ioctl(IOCTL_VENDOR_READ, BootMessage(Halvex::BootFirmwareWord), 48).output,
              Bytes(init.begin(), init.begin() + 48));

    // Launch makes the simulated device take the preset the header names at the next PnP step;
    // serial 00042 is kept while the product id becomes 0x0107.
    EXPECT_TRUE(file.Ioctl(IOCTL_VENDOR_WRITE, BootMessage(Halvex::BootLaunchWord)).Succeeded());
    bench.WaitForPnp();
    file = bench.Open(device);
    EXPECT_NE(bench.Path(device).find("pid_0107#00042"), std::string::npos) << bench.Path(device);
    EXPECT_EQ(file.Ioctl(IOCTL_GET_PRODUCT_ID, {}, 2).output, (Bytes{0x07, 0x01}));
    const auto state = file.Ioctl(IOCTL_READ_STATE_BLOCK, {}, 8);
    // The first eight state-block bytes carry the header's version 2.1 as little-endian words.
    EXPECT_EQ(state.output, (Bytes{2, 0, 1, 0, 0, 0, 0, 0}));
}

// Found by the configuration-descriptor fuzzer: an interface that reports no configuration bytes.
TEST(BenchTest, AnInterfaceWithAnEmptyConfigurationDescriptorPrepares)
{
    vq::sim::TestBench bench;
    auto description = vq::sim::Preset("nimbra2");
    // An empty raw configuration replaces the built one.
    description.quirks.rawConfiguration = Bytes{};
    auto& device = bench.Plug(description);
    EXPECT_EQ(bench.Report(device).state, vq::kmdf::DeviceState::Started);
    auto file = bench.Open(device);
    // With no configuration bytes, all nine channel-mask bytes are zero.
    EXPECT_EQ(file.Ioctl(IOCTL_GET_CHANNEL_MASKS, {}, 9).output, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
