// Power-down, removal and re-enumeration while the streams run: every URB in flight ends, the settings
// return to 0, and what a start builds is gone after its stop, however often it happens.
#include <algorithm>
#include <future>
#include <thread>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;
using vq::kmdf::DeviceState;
using vq::sim::Uac2Layout;

class StreamLifecycleTest : public StreamingTest
{
protected:
    void ExpectStopped() const
    {
        EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 0u);
        EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 0u);
        EXPECT_EQ(device->AlternateSetting(Uac2Layout::PlaybackInterface), 0);
        EXPECT_EQ(device->AlternateSetting(Uac2Layout::CaptureInterface), 0);
    }
};

TEST_F(StreamLifecycleTest, PowerDownCancelsTheUrbsInFlightAndPowerUpStartsAfresh)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t objects = bench.Bus().LiveObjects();
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        std::vector<uint64_t> inFlight;
        for (const auto& urb : device->Urbs())
            if (!urb.completed)
                inFlight.push_back(urb.transfer.sequence);
        EXPECT_EQ(inFlight.size(), 6u);
        bench.PowerDown(*device);
        ExpectStopped();
        for (const auto& urb : device->Urbs())
        {
            EXPECT_TRUE(urb.completed);
            if (std::find(inFlight.begin(), inFlight.end(), urb.transfer.sequence) != inFlight.end())
            {
                EXPECT_EQ(urb.status, nt::Cancelled);
            }
        }
        bench.PowerUp(*device);
        const uint32_t frame = bench.Frame();
        const auto capture = StartFrames(CaptureEndpoint);
        EXPECT_EQ(std::vector<uint32_t>(capture.end() - 3, capture.end()),
                  (std::vector<uint32_t>{frame + 8, frame + 10, frame + 12}));
        StepToFrame(frame + 30);
        EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
        EXPECT_EQ(bench.Bus().LiveObjects(), objects) << "cycle " << cycle;
    }
}

// What a start makes and its stop deletes: 48 playback and 3 capture requests, each with its data
// buffer and its URB's memory, 3 DPCs, the three pools and the mix accumulator; and the two streaming
// settings' pipes with their I/O targets, which setting 0 does not have.
TEST_F(StreamLifecycleTest, TheStreamsOwnExactlyTheirPoolsWhileTheyRun)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t streaming = bench.Bus().LiveObjects();
    bench.PowerDown(*device);
    const size_t stopped = bench.Bus().LiveObjects();
    EXPECT_EQ(streaming - stopped, (48u + 3u) * 3u + 3u + 3u + 1u + 2u * 2u);
    bench.PowerUp(*device);
    StepToFrame(bench.Frame() + 10);
    EXPECT_EQ(bench.Bus().LiveObjects(), streaming);
}

// A stop whose setting changes fail leaves the pipes and the URBs in flight on them: the stop cancels
// them rather than waiting for frames that, in stepped time, never come. The next power-up starts
// afresh.
TEST_F(StreamLifecycleTest, AStopWhoseSettingsCannotChangeCancelsTheUrbsInFlight)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const size_t objects = bench.Bus().LiveObjects();
    std::vector<uint64_t> inFlight;
    for (const auto& urb : device->Urbs())
        if (!urb.completed)
            inFlight.push_back(urb.transfer.sequence);
    ASSERT_EQ(inFlight.size(), 6u);
    bench.Bus().FailNext("WdfUsbInterfaceSelectSetting", nt::Unsuccessful, 2);
    auto stop = std::async(std::launch::async, [this] { bench.PowerDown(*device); });
    const bool returned = stop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
    {
        bench.StepFrames(10); // lets the URBs end, so that the failing test still ends
        stop.wait();
    }
    ASSERT_TRUE(returned) << "the stop waited for the URBs in flight";
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 0u);
    EXPECT_EQ(device->UrbsInFlight(PlaybackEndpoint), 0u);
    for (const auto& urb : device->Urbs())
    {
        EXPECT_TRUE(urb.completed);
        if (std::find(inFlight.begin(), inFlight.end(), urb.transfer.sequence) != inFlight.end())
        {
            EXPECT_EQ(urb.status, nt::Cancelled) << urb.transfer.startFrame;
        }
    }
    EXPECT_EQ(device->AlternateSetting(Uac2Layout::CaptureInterface), 1) << "the selection failed";

    bench.PowerUp(*device);
    const uint32_t frame = bench.Frame();
    StepToFrame(frame + 30);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    EXPECT_EQ(bench.Bus().LiveObjects(), objects);
}

// A pump queued when the stop begins runs to its end before the settings change: held back, it keeps
// the stop waiting; let go, it finds the streams stopping and sends nothing, and the stop goes on.
TEST_F(StreamLifecycleTest, AStopWaitsForAQueuedPumpWhichSendsNothing)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    bench.Bus().HoldDpcs(true);
    bench.StepFrames(2); // the URB of frame 1030 completes; its pump stays queued
    const size_t sent = device->Urbs().size();
    auto stop = std::async(std::launch::async, [this] { bench.PowerDown(*device); });
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(device->AlternateSetting(Uac2Layout::CaptureInterface), 1);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 2u) << "nothing is cancelled before the pump ends";
    bench.Bus().HoldDpcs(false);
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ExpectStopped();
    EXPECT_EQ(device->Urbs().size(), sent) << "the pump sent nothing";
    bench.PowerUp(*device);
    StepToFrame(bench.Frame() + 20);
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
}

TEST_F(StreamLifecycleTest, RemovalWhileStreamingEndsEveryUrb)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    const uint32_t id = Register(0x3, 0x3);
    ClientBuffer buffer(0x3, 0x3, 100, false);
    auto attach = Attach(id, buffer);
    bench.Unplug(*device);
    EXPECT_EQ(bench.Report(*device).state, DeviceState::SurpriseRemoved);
    for (const auto& urb : device->Urbs())
        EXPECT_TRUE(urb.completed);
    ASSERT_TRUE(attach->Done());
    EXPECT_EQ(attach->Completions(), 1);
    file.Close();
    overlapped.Close();
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).state, DeviceState::Absent);
}

// The mode request makes the interface re-enumerate; the new device object streams on its own.
TEST_F(StreamLifecycleTest, AReenumeratedInterfaceStreamsAgain)
{
    PlugAt(Nimbra2());
    StepToFrame(1030);
    EXPECT_EQ(file.Ioctl(IOCTL_SET_FRAMES_PER_URB, {3}).status, nt::Success);
    bench.WaitForPnp();
    EXPECT_EQ(bench.Report(*device).enumerations, 2u);
    const size_t before = device->Urbs().size();
    bench.StepFrames(40);
    const auto urbs = device->Urbs();
    ASSERT_GT(urbs.size(), before);
    EXPECT_EQ(urbs.back().transfer.packets, 24u) << "FramesPerUrb 3 after the re-enumeration";
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
}

// In real time, pumps run on two processors while the device powers down and up again and again: no
// pump or DPC outlives the pools, and nothing is left behind.
TEST_F(StreamLifecycleTest, StopsInRealTimeLeaveNothingRunning)
{
    PlugAt(Nimbra2());
    const size_t objects = bench.Bus().LiveObjects();
    bench.RunInRealTime(true, 2);
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        bench.PowerDown(*device);
        ExpectStopped();
        bench.PowerUp(*device);
    }
    // Between a completion and its pump one URB is back in the pool: look until all three fly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (device->UrbsInFlight(CaptureEndpoint) != 3u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(device->UrbsInFlight(CaptureEndpoint), 3u);
    bench.RunInRealTime(false);
    EXPECT_EQ(bench.Bus().LiveObjects(), objects);
}

} // namespace
} // namespace driver_test
