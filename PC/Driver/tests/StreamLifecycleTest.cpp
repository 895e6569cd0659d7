// Power-down, removal and re-enumeration while the streams run: every URB in flight ends, the settings
// return to 0, and what a start builds is gone after its stop, however often it happens.
#include <algorithm>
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
