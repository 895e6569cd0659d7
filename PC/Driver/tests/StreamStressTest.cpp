// Everything at once in real time: clients on several threads register, attach, wait on halves and
// leave (by unregistration, CancelIo or closing their file) while control codes change the rate and
// the buffer size, and the interface is powered down, removed and added again. Every request must
// complete exactly once, nothing may hang, and the sanitizers must stay silent.
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "StreamTestSupport.h"

namespace driver_test
{
namespace
{

namespace nt = vq::nt;
using namespace std::chrono_literals;

// Client threads and the control thread read the device path through Path() at the start of every
// round, because the main thread replaces it with SetPath() after each replug; stop_ ends every
// loop, and rounds_ counts the client rounds that reached the end.
class StreamStressTest : public ::testing::Test
{
protected:
    std::string Path()
    {
        // Path() returns a copy taken under the lock, so a reader never sees a half-written string
        // while SetPath() swaps it.
        std::lock_guard lock(mutex_);
        return path_;
    }

    void SetPath(std::string path)
    {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }

    // A request with whether it pended: one that pended completes exactly once; one that the call
    // answered at once was completed at most once (a wait may complete before the call returns).
    struct Sent
    {
        std::unique_ptr<vq::sim::PendingIoctl> request;
        bool pended = false;
    };

    static Sent Track(std::unique_ptr<vq::sim::PendingIoctl> request, const vq::sim::IoctlResult& immediate)
    {
        // A request counts as pended only when the immediate status is Pending. For example, an
        // immediate Success gives pended = false, and CompletedOnce() then checks it only for at
        // most one completion.
        return {std::move(request), immediate.status == nt::Pending};
    }

    // Keeps a finished request so that the end of the test can check its completions once more.
    void Keep(Sent sent)
    {
        // Slots that were never started, or were already moved out, hold a null request and are
        // skipped.
        if (!sent.request)
            return;
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(sent));
    }

    // Each round opens two handles to the current path. If either open fails, for example between
    // an unplug and the next plug, the client sleeps 1 ms and starts the round again.
    void ClientLoop(unsigned seed)
    {
        std::mt19937 random(seed);
        while (!stop_)
        {
            const std::string path = Path();
            auto control = bench.Open(path);
            auto requests = bench.Open(path, true);
            if (!control.IsOpen() || !requests.IsOpen())
            {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const uint32_t captureMask = random() % 2 == 0 ? 0x3 : 0;
            // Playback gets 0x5 whenever capture is 0, so a client never registers with both masks
            // empty. The second draw happens only when capture is 0x3, because || short-circuits.
            const uint32_t playbackMask = captureMask == 0 || random() % 2 == 0 ? 0x5 : 0;
            const auto registered =
                control.Ioctl(IOCTL_REGISTER_CLIENT, RegisterBytes(captureMask, playbackMask), 4);
            // A refused registration, as on a removed device, leaves nothing to track, so the
            // round simply starts over.
            if (registered.status != nt::Success)
                continue;
            const uint32_t id = Le32(registered.output, 0);
            // Exclusive is chosen in about a third of the rounds. The low bit is random, and it is
            // also passed to the ClientBuffer.
            const uint32_t flags = (random() % 3 == 0 ? CLIENT_FLAG_EXCLUSIVE : 0) | (random() % 2);
            ClientBuffer buffer(captureMask, playbackMask, 256 + random() % 256, (flags & 1) != 0);
            vq::sim::IoctlResult immediate;
            auto attach = requests.StartInPlace(IOCTL_ATTACH_BUFFER, AttachBytes(id, flags),
                                                buffer.samples.data(), buffer.Bytes(), &immediate);
            // Slot 0 holds the attach request, and slots 1 and 2 alternate between half 0 and half
            // 1 through wait % 2.
            Sent sent[3] = {Track(std::move(attach), immediate)};
            for (int wait = 0; wait < 6 && !stop_; ++wait)
            {
                Sent& half = sent[1 + wait % 2];
                // A half still pending after 100 ms keeps its slot, so each slot holds at most one
                // outstanding request. A finished one is kept before the slot is armed again.
                if (half.request && !half.request->Wait(100ms))
                    continue;
                Keep(std::move(half));
                half = Track(requests.Start(IOCTL_WAIT_BUFFER_HALF,
                                            HalfRequestBytes(id, static_cast<uint8_t>(wait % 2)),
                                            HalfRecordSize, &immediate),
                             immediate);
                // The result of this wait is ignored. It only spaces the rounds by 0 to 19 ms.
                half.request->Wait(std::chrono::milliseconds(random() % 20));
            }
            // The three ways to leave are unregistering alone, CancelIo and then unregistering, or
            // closing the request handle and then unregistering.
            switch (random() % 3)
            {
            case 0:
                control.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(id));
                break;
            case 1:
                requests.CancelIo();
                control.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(id));
                break;
            default:
                requests.Close();
                control.Ioctl(IOCTL_UNREGISTER_CLIENT, U32Bytes(id));
                break;
            }
            for (Sent& request : sent)
            {
                // A bounded wait turns a request that never completes into a failure instead of a
                // hang at join().
                if (request.request && !request.request->Wait(5s))
                    ADD_FAILURE() << "a client request never completed";
                Keep(std::move(request));
            }
            ++rounds_;
        }
    }

    void ControlLoop()
    {
        uint32_t turn = 0;
        while (!stop_)
        {
            auto control = bench.Open(Path());
            if (!control.IsOpen())
            {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // turn keeps counting across reopened handles. Turn 0 sets 96000, turn 5 sets 48000,
            // turn 10 sets 96000 again, and the sample count alternates between 512 and 1024. The
            // results are ignored, since the device may be gone.
            for (int code = 0; code < 20 && !stop_; ++code, ++turn)
            {
                control.Ioctl(IOCTL_GET_SAMPLE_RATE, {}, 4);
                control.Ioctl(IOCTL_GET_CLIENT_COUNT, {}, 4);
                control.Ioctl(IOCTL_READ_STATE_BLOCK, {}, 1060);
                control.Ioctl(IOCTL_SET_SAMPLES_PER_BUFFER, U16Bytes(turn % 2 == 0 ? 512 : 1024));
                if (turn % 5 == 0)
                    control.Ioctl(IOCTL_SET_SAMPLE_RATE, SampleRateBytes(turn % 10 == 0 ? 96000 : 48000, 0));
                std::this_thread::sleep_for(2ms);
            }
        }
    }

    vq::sim::TestBench bench;
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};

private:
    std::mutex mutex_;
    std::string path_;
    std::vector<Sent> finished_;

protected:
    // Checks every request kept; returns how many pended and completed.
    size_t CompletedOnce()
    {
        std::lock_guard lock(mutex_);
        size_t once = 0;
        for (const Sent& sent : finished_)
        {
            EXPECT_TRUE(sent.request->Done());
            EXPECT_LE(sent.request->Completions(), 1);
            if (sent.pended)
            {
                EXPECT_EQ(sent.request->Completions(), 1);
            }
            // Only requests that pended and completed exactly once are counted.
            once += sent.pended && sent.request->Completions() == 1;
        }
        return once;
    }
};

TEST_F(StreamStressTest, ClientsControlCodesPowerAndRemovalTogether)
{
    auto description = Nimbra2();
    vq::sim::Uac2Device* device = &bench.Plug(description);
    SetPath(bench.Path(*device));
    bench.RunInRealTime(true, 2);

    std::vector<std::thread> threads;
    // Seeds 1 to 4 give each client thread its own sequence of random draws.
    for (unsigned client = 0; client < 4; ++client)
        threads.emplace_back([this, client] { ClientLoop(client + 1); });
    threads.emplace_back([this] { ControlLoop(); });

    for (int cycle = 0; cycle < 6; ++cycle)
    {
        std::this_thread::sleep_for(200ms);
        // Cycles 1 and 4 power the device down and up again. Cycles 0, 2, 3 and 5 remove it and
        // plug in a new one, whose path the clients pick up on their next round.
        if (cycle % 3 == 1)
        {
            bench.PowerDown(*device);
            std::this_thread::sleep_for(10ms);
            bench.PowerUp(*device);
            continue;
        }
        bench.Unplug(*device);
        std::this_thread::sleep_for(10ms);
        device = &bench.Plug(description);
        SetPath(bench.Path(*device));
    }
    std::this_thread::sleep_for(200ms);
    stop_ = true;
    for (auto& thread : threads)
        thread.join();
    // Real time is switched off only after every thread has joined.
    bench.RunInRealTime(false);

    // These lower bounds fail the test if the clients rarely got through a round, for example
    // because opens kept failing.
    EXPECT_GT(rounds_.load(), 8);
    EXPECT_GT(CompletedOnce(), 20u);
}

} // namespace
} // namespace driver_test
