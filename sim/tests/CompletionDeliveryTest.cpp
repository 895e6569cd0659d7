// The delivery of callers' overlapped completions: what the completing thread leaves to the delivery
// thread, the order of the writes and the events, and what Flush and destruction wait for.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionDelivery.h"

namespace
{

constexpr ULONG_PTR Pending = 0x103;

struct Seen
{
    DWORD thread;
    HANDLE event;
    std::vector<ULONG_PTR> internal;
    std::vector<ULONG_PTR> internalHigh;
};

HANDLE FakeEvent(int n)
{
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1000 + n));
}

TEST(CompletionDeliveryTest, TheCompletingThreadOnlyRecordsAndEachStatusShowsJustBeforeItsEventInOrder)
{
    struct
    {
        uint32_t status;
        uint64_t information;
    } const cases[] = {{0, 8}, {0xC0000120, 0}, {0x80000005, 4168}};
    OVERLAPPED overlapped[3] = {};
    for (auto& o : overlapped)
        o.Internal = Pending;

    std::mutex mutex;
    std::condition_variable changed;
    bool firstEntered = false;
    bool released = false;
    std::vector<Seen> seen;
    std::vector<int> delivered;
    const DWORD testThread = GetCurrentThreadId();
    vq::sim::CompletionDelivery delivery([&](HANDLE event) {
        std::unique_lock lock(mutex);
        Seen now{GetCurrentThreadId(), event, {}, {}};
        for (const auto& o : overlapped)
        {
            now.internal.push_back(__atomic_load_n(&o.Internal, __ATOMIC_ACQUIRE));
            now.internalHigh.push_back(o.InternalHigh);
        }
        seen.push_back(now);
        firstEntered = true;
        changed.notify_all();
        // Held only off the test's thread, so that a delivery made while recording fails the checks
        // below instead of hanging.
        if (GetCurrentThreadId() != testThread)
            changed.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(delivery.Start());
    auto record = [&](int n) {
        delivery.Record({&overlapped[n], FakeEvent(n), cases[n].status, cases[n].information,
                         [&delivered, n] { delivered.push_back(n); }});
    };

    record(0);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstEntered; });
    }
    // The delivery thread is held in the first event's set: what the test's thread records now stays
    // in the queue, the callers' records untouched.
    record(1);
    record(2);
    for (int n : {1, 2})
    {
        EXPECT_EQ(overlapped[n].Internal, Pending) << n;
        EXPECT_EQ(overlapped[n].InternalHigh, 0u) << n;
    }
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    delivery.Flush();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
    for (int n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_NE(seen[n].thread, testThread);
        EXPECT_EQ(seen[n].event, FakeEvent(n));
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(seen[n].internal[k], k <= n ? cases[k].status : Pending) << k;
            EXPECT_EQ(seen[n].internalHigh[k], k <= n ? cases[k].information : 0u) << k;
        }
    }
}

// A call that completed nothing on its own thread does not wait for other threads' completions; one
// that did waits for its own.
TEST(CompletionDeliveryTest, FlushRecordedHereWaitsForTheCallingThreadsOwnCompletionsOnly)
{
    OVERLAPPED overlapped[2] = {};
    for (auto& o : overlapped)
        o.Internal = Pending;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    vq::sim::CompletionDelivery delivery([&](HANDLE event) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        if (event == FakeEvent(0))
            changed.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(delivery.Start());
    std::thread other([&] { delivery.Record({&overlapped[0], FakeEvent(0), 0, 1, nullptr}); });
    other.join();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    delivery.FlushRecordedHere();
    delivery.Record({&overlapped[1], FakeEvent(1), 0, 2, nullptr});
    std::thread release([&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    delivery.FlushRecordedHere();
    release.join();
    EXPECT_EQ(overlapped[1].Internal, 0u);
    EXPECT_EQ(overlapped[1].InternalHigh, 2u);
}

// A submission's reset of its event is delivered in order with the completions: after the ones
// recorded before it, before the ones recorded after it (its own request's among them, even when
// another thread completes that request at once), and the submitting thread's FlushRecordedHere waits
// for it without touching the caller's record.
TEST(CompletionDeliveryTest, AResetRunsInOrderWithTheCompletionsAndTheSubmitterWaitsForIt)
{
    OVERLAPPED overlapped[2] = {};
    for (auto& o : overlapped)
        o.Internal = Pending;
    std::mutex mutex;
    std::vector<std::string> calls;
    auto call = [&](const char* what) {
        return [&, what](HANDLE event) {
            std::lock_guard lock(mutex);
            calls.push_back(what + std::to_string(reinterpret_cast<INT_PTR>(event) - 0x1000));
        };
    };
    vq::sim::CompletionDelivery delivery(call("set "), call("reset "));
    ASSERT_TRUE(delivery.Start());
    delivery.Record({&overlapped[0], FakeEvent(0), 0, 1, nullptr});
    delivery.RecordReset(FakeEvent(1));
    std::thread completing([&] { delivery.Record({&overlapped[1], FakeEvent(1), 0, 2, nullptr}); });
    completing.join();
    delivery.FlushRecordedHere();
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "set 0");
        EXPECT_EQ(calls[1], "reset 1");
    }
    delivery.Flush();
    EXPECT_EQ(calls, (std::vector<std::string>{"set 0", "reset 1", "set 1"}));
    EXPECT_EQ(overlapped[1].InternalHigh, 2u);
}

// Every completion recorded before a Flush, or before the delivery's end, has reached its caller when
// that returns: the OVERLAPPED filled and the real event set.
TEST(CompletionDeliveryTest, FlushAndDestructionReturnOnceEveryRecordedCompletionIsDelivered)
{
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "flushed");
        constexpr int Count = 64;
        std::vector<OVERLAPPED> overlapped(Count);
        std::vector<HANDLE> events;
        auto delivery = std::make_unique<vq::sim::CompletionDelivery>();
        ASSERT_TRUE(delivery->Start());
        for (int n = 0; n < Count; ++n)
        {
            overlapped[n].Internal = Pending;
            events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            delivery->Record({&overlapped[n], events[n], 0, static_cast<uint64_t>(n), nullptr});
        }
        if (destroy)
            delivery.reset();
        else
            delivery->Flush();
        for (int n = 0; n < Count; ++n)
        {
            EXPECT_EQ(overlapped[n].Internal, 0u) << n;
            EXPECT_EQ(overlapped[n].InternalHigh, static_cast<ULONG_PTR>(n)) << n;
            EXPECT_EQ(WaitForSingleObject(events[n], 0), static_cast<DWORD>(WAIT_OBJECT_0)) << n;
            CloseHandle(events[n]);
        }
    }
}

} // namespace
