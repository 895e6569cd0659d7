// The host's threads against the engine thread: calls from inside the buffer switch while another host
// thread waits for a command, a failure of the stream during such a wait, and a kernel driver that
// stops answering while its requests are ended.
#include "FakeKernelTest.h"
#include "ResetCodes.h"

#include <halvex/ControlCodes.h>

#include <atomic>
#include <thread>

namespace
{

using namespace Vorq;
using namespace asio_test;

// Buffer size used for every stream in these tests.
constexpr long Frames = 128;

// A host thread that calls the driver; the test fails at once, instead of hanging, when it never returns.
class HostThread
{
public:
    explicit HostThread(std::function<void()> call)
        : thread([this, call = std::move(call)] {
              call();
              done.store(true);
          })
    {
    }
    ~HostThread()
    {
        // If the call is still blocked after ten seconds, the whole process ends with exit code 3.
        // Otherwise join would block the test run for ever.
        if (!WaitUntil([&] { return done.load(); }, 10000))
        {
            ADD_FAILURE() << "a host thread never returned from the driver";
            TerminateProcess(GetCurrentProcess(), 3);
        }
        thread.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

class ConcurrencyTest : public FakeKernelTest
{
protected:
    void SetUp() override
    {
        FakeKernelTest::SetUp();
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
        ASSERT_EQ(driver.Create({0, 1}, {0, 1}, Frames, host), ASE_OK);
    }

    // host is declared before driver, so driver is destroyed first, while the recorder its
    // callbacks reach still exists.
    HostRecorder host;
    DriverObject driver;
};

TEST_F(ConcurrencyTest, QueriesFromTheBufferSwitchAnswerWhileAnotherThreadWaitsInStop)
{
    struct Answers
    {
        ASIOError latencies = -1, channels = -1, info = -1, rate = -1, size = -1, canRate = -1, position = -1;
        ASIOError monitor = -1;
        long inputLatency = 0, inputs = 0, preferred = 0;
        ASIOSampleRate sampleRate = 0;
    } answers;
    std::unique_ptr<HostThread> stopper;
    std::atomic<ASIOError> stopped{-1};
    // Only the first switch starts the stopping thread; every later switch returns at once.
    host.onSwitch = [&](long) {
        if (stopper)
            return;
        // The other thread takes the driver's lock and waits for the engine thread, which is here.
        stopper = std::make_unique<HostThread>([&] { stopped = driver->stop(); });
        // The pause gives the stopping thread time to enter stop before the queries below run.
        Sleep(50);
        long output = 0;
        long value = 0;
        answers.latencies = driver->getLatencies(&answers.inputLatency, &output);
        answers.channels = driver->getChannels(&answers.inputs, &output);
        ASIOChannelInfo info{};
        info.channel = 1;
        answers.info = driver->getChannelInfo(&info);
        answers.rate = driver->getSampleRate(&answers.sampleRate);
        answers.size = driver->getBufferSize(&value, &value, &answers.preferred, &value);
        answers.canRate = driver->canSampleRate(44100.0);
        ASIOSamples position{};
        ASIOTimeStamp time{};
        answers.position = driver->getSamplePosition(&position, &time);
        ASIOInputMonitor monitor{0, 0, 0x20000000, ASIOTrue, 0};
        answers.monitor = driver->future(kAsioSetInputMonitor, &monitor);
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    // Destroying the HostThread waits for stop to return, and ends the process if it hangs.
    stopper.reset();
    EXPECT_EQ(stopped.load(), ASE_OK);
    EXPECT_EQ(answers.latencies, ASE_OK);
    EXPECT_EQ(answers.inputLatency, 306);
    EXPECT_EQ(answers.channels, ASE_OK);
    EXPECT_EQ(answers.inputs, 8);
    EXPECT_EQ(answers.info, ASE_OK);
    EXPECT_EQ(answers.rate, ASE_OK);
    EXPECT_EQ(answers.sampleRate, 48000.0);
    EXPECT_EQ(answers.size, ASE_OK);
    EXPECT_EQ(answers.preferred, 256);
    EXPECT_EQ(answers.canRate, ASE_OK);
    EXPECT_EQ(answers.position, ASE_OK);
    EXPECT_EQ(answers.monitor, ASE_SUCCESS);
    EXPECT_EQ(CallsOf(IOCTL_VENDOR_WRITE).size(), 3u);
}

TEST_F(ConcurrencyTest, AFailureWhileAHostThreadWaitsForACommandIsHandledAndTheCommandAnswered)
{
    std::unique_ptr<HostThread> stopper;
    std::atomic<ASIOError> stopped{-1};
    host.onSwitch = [&](long) {
        if (stopper)
            return;
        stopper = std::make_unique<HostThread>([&] { stopped = driver->stop(); });
        Sleep(50);
        // The next half request fails: the engine thread must handle the failure while the stopping
        // thread holds the lock it would otherwise take.
        Kernel().Unplug(setup.path);
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    stopper.reset();
    EXPECT_EQ(stopped.load(), ASE_OK);
    ASSERT_TRUE(host.WaitForResets(1));
    // The short pause lets any further reset arrive, so the check below would see it.
    Sleep(20);
    EXPECT_EQ(host.Resets(), std::vector<long>{Vorq::HalfRefusedCode}) << "the refused half request";
    // The device is still unplugged, so start is refused as not present.
    EXPECT_EQ(driver->start(), ASE_NotPresent);

    // After the device is plugged in again, the driver must dispose and recreate its buffers as
    // usual.
    Kernel().Plug(setup);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
    EXPECT_EQ(driver.Create({0}, {0}, Frames, host), ASE_OK);
}

TEST_F(ConcurrencyTest, CallsThatWouldEndTheBuffersFromInsideTheBufferSwitchAreRefused)
{
    struct
    {
        ASIOError dispose = 0;
        ASIOError create = 0;
    } inside;
    bool once = false;
    host.onSwitch = [&](long) {
        // std::exchange lets only the first switch run the calls.
        if (std::exchange(once, true))
            return;
        inside.dispose = driver->disposeBuffers();
        // other becomes the active recorder while it lives, and its destructor clears active.
        // After this lambda returns, no recorder receives callbacks until another is made.
        HostRecorder other;
        inside.create = driver.Create({0}, {0}, Frames, other);
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    EXPECT_EQ(inside.dispose, ASE_InvalidMode);
    EXPECT_EQ(inside.create, ASE_NoMemory);
    // The recorder made inside the switch has gone; this one takes the calls again.
    HostRecorder again;
    AdvanceToNextHalf();
    EXPECT_TRUE(again.WaitForSwitches(1)) << "the stream goes on with its adapter";
}

TEST_F(ConcurrencyTest, ReleasingADriverWhileItStreamsEndsItsClientOnly)
{
    // The fixture's own client, created in SetUp.
    const uint32_t prepared = Clients()[0].id;
    {
        DriverObject streaming;
        ASSERT_EQ(streaming->init(GetDesktopWindow()), ASIOTrue);
        ASSERT_EQ(streaming.Create({2}, {2}, Frames, host), ASE_OK);
        ASSERT_EQ(streaming->start(), ASE_OK);
        ASSERT_TRUE(host.WaitForSwitches(1));
        StepSwitches(host, 2);
        // The second driver object adds a client of its own beside the fixture's.
        ASSERT_EQ(Clients().size(), 2u);
    }
    const auto clients = Clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].id, prepared);
}

TEST_F(ConcurrencyTest, AKernelDriverThatStopsAnsweringIsLeftItsMemory)
{
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(1));
    StepSwitches(host, 2);
    // With the fake kernel driver stuck, disposeBuffers must wait about two seconds for its
    // requests and then give up.
    Kernel().SetStuck(true);
    const DWORD start = GetTickCount();
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 1900u) << "the driver waits for its requests";
    EXPECT_LT(waited, 6000u) << "but not for ever";
    // The requests complete into the memory the driver left to them; the next buffers use other records.
    Kernel().SetStuck(false);
    ASSERT_EQ(driver.Create({0, 1}, {0, 1}, Frames, host), ASE_OK);
    const std::size_t before = host.SwitchCount();
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(before + 1));
    StepSwitches(host, 3);
    // No reset request: the recreated buffers stream without a failure.
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

TEST_F(ConcurrencyTest, HostThreadsStartingStoppingAndAskingAtOnceInRealTime)
{
    Kernel().RunRealTime(true);
    std::atomic<bool> querying{true};
    // The engine thread queries from inside each switch while the asker thread queries from
    // outside.
    host.onSwitch = [&](long) {
        long a = 0;
        long b = 0;
        driver->getLatencies(&a, &b);
        ASIOChannelInfo info{};
        driver->getChannelInfo(&info);
    };
    {
        // The asker queries without pause until the switcher has finished. Leaving the inner scope
        // waits for both threads.
        HostThread asker([&] {
            while (querying.load())
            {
                long a = 0;
                long b = 0;
                driver->getChannels(&a, &b);
                ASIOSampleRate rate = 0;
                driver->getSampleRate(&rate);
                ASIOChannelInfo info{};
                info.isInput = ASIOTrue;
                driver->getChannelInfo(&info);
            }
        });
        HostThread switcher([&] {
            for (int round = 0; round < 20; ++round)
            {
                driver->start();
                // The pauses cycle through 0, 3, 6 and 9 ms, so stop comes at different points
                // after start.
                Sleep(round % 4 * 3);
                driver->stop();
            }
            querying.store(false);
        });
    }
    // After these rounds, one normal start must still deliver 20 further switches and no reset.
    ASSERT_EQ(driver->start(), ASE_OK);
    const std::size_t before = host.SwitchCount();
    EXPECT_TRUE(host.WaitForSwitches(before + 20));
    Kernel().RunRealTime(false);
    EXPECT_EQ(host.Resets(), std::vector<long>{});
}

} // namespace
