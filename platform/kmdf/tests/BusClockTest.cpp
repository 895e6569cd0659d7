// The real-time clock tells every microframe in order however late its thread runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vq/kmdf/BusClock.h>
#include <vq/sim/LatenessLimit.h>

namespace
{

using namespace std::chrono_literals;
using vq::kmdf::BusClock;

// How soon the clock catches up depends on the machine keeping its thread on time: where a second of
// the clock alone finds it later at the 99th percentile than the real-time tests' limit (other
// processes, too few processors), the reason to skip, with the figures; nothing otherwise. A clock
// that told no microframe at all is this test's own failure, not the machine's.
std::optional<std::string> TooBusyForRealTime()
{
    BusClock probe;
    probe.SetMode(BusClock::Mode::RealTime);
    std::this_thread::sleep_for(1s);
    probe.SetMode(BusClock::Mode::Stepped);
    const BusClock::Lateness lateness = probe.GetLateness();
    const std::string figures = vq::sim::DescribeLateness(lateness.microframes, lateness.percentile99.count(),
                                                          lateness.worst.count());
    std::printf("[ lateness ] %s\n", figures.c_str());
    if (vq::sim::WithinLatenessLimit(lateness.percentile99.count()))
        return std::nullopt;
    return vq::sim::TooLateForRealTime(figures);
}

struct Told
{
    uint64_t microframe;
    uint64_t busTime;
    bool catchingUp;
};

// A listener holds the clock's thread for 20 ms (160 microframes) at microframe 810: the clock then
// tells 811 onwards at once, in order, catching up (letting each microframe's work finish only once it
// is within 4 ms); the bus's time is always the microframe told, and the lateness shows the hold.
TEST(BusClockTest, AHeldThreadTellsEveryMicroframeItMissedInOrder)
{
    if (const auto busy = TooBusyForRealTime())
        GTEST_SKIP() << *busy;
    BusClock clock;
    clock.SetFrame(100);
    std::mutex mutex;
    std::vector<Told> told;
    std::atomic<bool> held{false};
    clock.AddListener([&](uint64_t microframe) {
        {
            std::lock_guard lock(mutex);
            told.push_back({microframe, clock.Microframe(), clock.CatchingUp()});
        }
        if (microframe == 810 && !held.exchange(true))
            std::this_thread::sleep_for(20ms);
    });
    clock.SetMode(BusClock::Mode::RealTime);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;)
    {
        {
            std::lock_guard lock(mutex);
            if (told.size() >= 400 || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    clock.SetMode(BusClock::Mode::Stepped);
    const BusClock::Lateness lateness = clock.GetLateness();

    std::lock_guard lock(mutex);
    ASSERT_GE(told.size(), 400u);
    std::size_t caughtUp = 0;
    for (std::size_t n = 0; n < told.size(); ++n)
    {
        ASSERT_EQ(told[n].microframe, 801 + n);
        ASSERT_EQ(told[n].busTime, told[n].microframe);
        caughtUp += told[n].catchingUp ? 1 : 0;
    }
    // 811 was 160 microframes behind when the thread came back: too far to wait for its work; the
    // last 32 before the clock caught up were close enough.
    EXPECT_FALSE(told[811 - 801].catchingUp);
    EXPECT_GE(caughtUp, 32u);
    EXPECT_LT(caughtUp, 160u);
    EXPECT_FALSE(clock.CatchingUp());
    EXPECT_EQ(clock.Microframe(), told.back().microframe);
    EXPECT_EQ(lateness.microframes, told.size());
    EXPECT_GE(lateness.worst, 19ms);
    EXPECT_LE(lateness.percentile99, lateness.worst + 10us);
    EXPECT_GT(lateness.percentile99, 0us);
}

// Real-time mode starts with a clean record.
TEST(BusClockTest, LatenessStartsEmpty)
{
    BusClock clock;
    const BusClock::Lateness lateness = clock.GetLateness();
    EXPECT_EQ(lateness.microframes, 0u);
    EXPECT_EQ(lateness.percentile99, 0us);
    EXPECT_EQ(lateness.worst, 0us);
}

} // namespace
