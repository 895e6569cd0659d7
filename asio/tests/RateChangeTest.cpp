// Changes that end the kernel driver's client while the host has buffers: the host's own sample-rate
// change, the control application's buffer-size and rate changes, and removal of the interface. Each
// ends in exactly one reset request, or in none when nothing changed.
#include "FakeKernelTest.h"
#include "ResetCodes.h"

#include "Event.h"

#include <devicelib/ByteOrder.h>
#include <devicelib/Device.h>
#include <halvex/ControlCodes.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

// 128 frames is a usable buffer at 48 kHz but not at 96 kHz, which is why the rate-change test
// sets up again with 256.
constexpr long Frames = 128;

// a is taken by value, so the caller's bytes stay as they were; the tests use this to build 8-byte
// inputs of two little-endian 32-bit values.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Another program's exclusive client on the same interface.
class OtherClient
{
public:
    OtherClient(fakeuac::Kernel& kernel, const std::wstring& path) : kernel(kernel)
    {
        // Opened with true and registered like a real client, this second client holds the
        // interface, so the driver's rate change is refused while it exists.
        file = kernel.OpenDevice(path.c_str(), true);
        const Bytes masks = Concat(Le32(1), Le32(1));
        uint8_t id[4] = {};
        DWORD bytes = 0;
        kernel.Control(file, IOCTL_REGISTER_CLIENT, masks.data(), 8, id, 4, &bytes, nullptr);
        clientId = LoadU32(id);
        // The event is prepared before the attach is issued, so the overlapped request can signal
        // it when it ends.
        attach.Prepare();
        const Bytes request = Concat(Le32(clientId), Le32(2));
        // The output length, 4 * 512 = 2048 bytes, matches the buffer array, which must outlive
        // the pending request.
        kernel.Control(file, IOCTL_ATTACH_BUFFER, request.data(), 8, buffer.data(), sizeof(int32_t) * 512,
                       &bytes, &attach.overlapped);
    }
    ~OtherClient()
    {
        // Unregistering comes first so that the pending attach ends. GetResult then waits (TRUE)
        // for it before the buffer and event are destroyed, and only then is the device closed.
        const Bytes id = Le32(clientId);
        DWORD bytes = 0;
        kernel.Control(file, IOCTL_UNREGISTER_CLIENT, id.data(), 4, nullptr, 0, &bytes, nullptr);
        kernel.GetResult(file, &attach.overlapped, &bytes, TRUE);
        kernel.CloseDevice(file);
    }

private:
    fakeuac::Kernel& kernel;
    HANDLE file = nullptr;
    uint32_t clientId = 0;
    OverlappedEvent attach;
    std::array<int32_t, 512> buffer{};
};

class RateChangeTest : public FakeKernelTest
{
protected:
    void SetUp() override
    {
        FakeKernelTest::SetUp();
        Plug();
        // init needs the plugged interface from Plug.
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
    }

    void StartStreaming()
    {
        ASSERT_EQ(driver.Create({0, 1}, {0, 1}, Frames, host), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        // Waiting for the first switch and then stepping two more puts the stream well past its
        // start before any change is made.
        ASSERT_TRUE(host.WaitForSwitches(1));
        StepSwitches(host, 2);
    }

    // Lets whatever else might follow a reset happen, then returns every reset the host was asked for.
    std::vector<long> SettledResets()
    {
        // Moves the fake kernel's clock four buffers (512 frames) on, and the sleep gives
        // callbacks that this causes time to reach the recorder.
        Kernel().Advance(4 * Frames);
        Sleep(50);
        return host.Resets();
    }

    // What a host does on a reset request: end the buffers, set up again, stream.
    void SetUpAgain(long frames)
    {
        // Stopping and disposing come before init, in the order a host uses.
        driver->stop();
        driver->disposeBuffers();
        // After a failure of the stream the driver has closed the interface and opens it again; after
        // the host's own rate change it is still open, and only that second init fails.
        if (driver->init(GetDesktopWindow()) != ASIOTrue)
        {
            ASSERT_EQ(driver.ErrorMessage(), "Failed to open audio device");
        }
        // Clearing the recorder leaves only what follows the new setup, so later reset and switch
        // checks exclude the earlier stream.
        host.Clear();
        ASSERT_EQ(driver.Create({0, 1}, {0, 1}, frames, host), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        ASSERT_TRUE(host.WaitForSwitches(1));
        StepSwitches(host, 2);
    }

    HostRecorder host;
    DriverObject driver;
};

TEST_F(RateChangeTest, TheHostsRateChangeWhileStreamingAsksForOneReset)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    // The id is read before the change, because the driver's client is gone afterwards.
    const uint32_t id = Clients()[0].id;
    EXPECT_EQ(driver->setSampleRate(96000.0), ASE_OK);
    const auto requests = CallsOf(IOCTL_SET_SAMPLE_RATE);
    ASSERT_EQ(requests.size(), 1u);
    // The input is the rate and then the client id, each as 32-bit little-endian; without buffers
    // the id is 0.
    EXPECT_EQ(requests[0].input, Concat(Le32(96000), Le32(id))) << "with the driver's own client";
    EXPECT_EQ(Kernel().SampleRateOf(setup.path), 96000u);
    EXPECT_TRUE(Clients().empty());
    EXPECT_EQ(SettledResets(), std::vector<long>{Vorq::RateChangedByHost});

    // At 96 kHz one URB holds 192 frames: 128 is too small a buffer now.
    ASSERT_NO_FATAL_FAILURE(SetUpAgain(256));
    // The new setup streams at the rate the host chose.
    EXPECT_EQ(host.Switches().back().sampleRate, 96000.0);
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

TEST_F(RateChangeTest, TheRateInForceSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    // Asking for the rate already in force sends nothing to the kernel and ends nothing.
    EXPECT_TRUE(CallsOf(IOCTL_SET_SAMPLE_RATE).empty());
    StepSwitches(host, 2);
    EXPECT_EQ(SettledResets(), std::vector<long>{});
}

TEST_F(RateChangeTest, AnUnsupportedRateIsNoClock)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    EXPECT_EQ(driver->setSampleRate(32000.0), ASE_NoClock);
    // 32000 Hz is refused before any request reaches the kernel, and the stream keeps switching.
    EXPECT_TRUE(CallsOf(IOCTL_SET_SAMPLE_RATE).empty());
    StepSwitches(host, 1);
}

TEST_F(RateChangeTest, WithBuffersButNotStreamingTheHostIsAskedForOneReset)
{
    ASSERT_EQ(driver.Create({0}, {0}, Frames, host), ASE_OK);
    EXPECT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    // With buffers but no stream, the driver's client still ends and the host gets the same single
    // reset.
    EXPECT_TRUE(Clients().empty());
    EXPECT_EQ(SettledResets(), std::vector<long>{Vorq::RateChangedByHost});
}

TEST_F(RateChangeTest, WithoutBuffersTheRateChangesWithoutReset)
{
    EXPECT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    const auto requests = CallsOf(IOCTL_SET_SAMPLE_RATE);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].input, Concat(Le32(44100), Le32(0)));
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

TEST_F(RateChangeTest, ARefusedChangeIsReportedAndTheStreamGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    OtherClient other(Kernel(), setup.path);
    // Held by the other client, the kernel keeps 48000 Hz; the driver reports ASE_InvalidMode and
    // keeps streaming, with no reset.
    EXPECT_EQ(driver->setSampleRate(96000.0), ASE_InvalidMode);
    EXPECT_EQ(Kernel().SampleRateOf(setup.path), 48000u);
    StepSwitches(host, 4);
    EXPECT_EQ(SettledResets(), std::vector<long>{});
}

TEST_F(RateChangeTest, TheControlApplicationsBufferSizeChangeAsksForOneReset)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    Device control(setup.path.c_str(), Kernel());
    ASSERT_TRUE(control.SetBufferSize(192));
    ASSERT_TRUE(host.WaitForResets(1));
    const auto resets = SettledResets();
    ASSERT_EQ(resets.size(), 1u);
    // Either ending of the client is accepted, as long as exactly one reset arrives.
    EXPECT_TRUE(resets[0] == 5 || resets[0] == Vorq::ClientEndedCode) << resets[0];

    ASSERT_NO_FATAL_FAILURE(SetUpAgain(192));
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, 192);
    // After the setup the recorder has seen one switch and then two more steps, at positions 0,
    // 192 and 384 = 2 * 192.
    EXPECT_EQ(host.Switches().back().samplePosition, 2 * 192);
}

TEST_F(RateChangeTest, TheControlApplicationCannotChangeTheRateWhileBuffersExist)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    Device control(setup.path.c_str(), Kernel());
    ASSERT_TRUE(control.ReadRateList());
    // The rate list is read first so that the refusal comes from the buffers that exist, not from
    // an unknown rate.
    EXPECT_FALSE(control.SetSampleRate(96000));
    StepSwitches(host, 2);
    EXPECT_EQ(SettledResets(), std::vector<long>{});
    EXPECT_EQ(Kernel().SampleRateOf(setup.path), 48000u);
}

TEST_F(RateChangeTest, RemovalWhileStreamingAsksForOneReset)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    Kernel().Unplug(setup.path);
    ASSERT_TRUE(host.WaitForResets(1));
    // Removal gives exactly one reset, with code 5.
    EXPECT_EQ(SettledResets(), std::vector<long>{5});
    driver->disposeBuffers();
    // With the interface gone, init cannot open it again and reports the message that SetUpAgain
    // also accepts.
    EXPECT_EQ(driver->init(GetDesktopWindow()), ASIOFalse);
    EXPECT_EQ(driver.ErrorMessage(), "Failed to open audio device");
}

TEST_F(RateChangeTest, AClientWhoseAttachmentEndedAloneIsReportedWith716)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());
    // Only the attachment of the driver's own client is cancelled; its registration remains, and
    // the reset carries ClientEndedCode.
    Kernel().CancelAttach(setup.path, Clients()[0].id);
    ASSERT_TRUE(host.WaitForResets(1));
    EXPECT_EQ(SettledResets(), std::vector<long>{Vorq::ClientEndedCode});
}

} // namespace
