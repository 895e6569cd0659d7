// Kernel services the driver calls outside the framework: thread ids, processor numbers, system threads
// awaited through their handles, object references, pool tags.
#include "Fixture.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <wdm.h>

#include <vq/kmdf/HostThreads.h>

namespace
{

using KernelServicesTest = KmdfTest;

// Checks the kernel services the driver uses outside the framework, as the host emulates them.
// Each test drives one service through the fixture's bus and reads back the bus's own view. The
// services are thread ids and processor numbers per calling thread, system threads waited on by
// handle or by referenced object, event wake-up rules, a failure injected into
// ObReferenceObjectByHandle, the spin-lock trace, system-call counts around DISPATCH_LEVEL, and
// outstanding pool tags. threadRan and threadGo are shared by the system-thread tests, and
// StartWaitingThread resets both before each thread starts.
uintptr_t CurrentThreadId()
{
    return reinterpret_cast<uintptr_t>(PsGetCurrentThreadId());
}

// Windows hands out thread ids as small multiples of 4, never the thread object's address.
TEST_F(KernelServicesTest, ThreadIdsAreSmallMultiplesOfFourOnePerThread)
{
    const uintptr_t mine = CurrentThreadId();
    // A second call on the same thread must give the same id, so the id is fixed per thread and
    // not drawn anew on each call.
    EXPECT_EQ(CurrentThreadId(), mine);
    uintptr_t other = 0;
    // The other id comes from a fresh thread that is joined at once, so the lambda's write is
    // visible after the join.
    std::thread([&] { other = CurrentThreadId(); }).join();
    for (uintptr_t id : {mine, other})
    {
        EXPECT_NE(id, 0u);
        EXPECT_EQ(id % 4, 0u);
        EXPECT_LT(id, 0x10000u);
    }
    EXPECT_NE(other, mine);
}

TEST_F(KernelServicesTest, TheCallersProcessorIsTheOneItWasSetTo)
{
    // With nothing set, the caller reads processor 0.
    EXPECT_EQ(KeGetCurrentProcessorNumber(), 0u);
    bus.SetCallerProcessor(3);
    // Filled with 7s so that the Group and Number checks prove KeGetCurrentProcessorNumberEx wrote
    // the struct.
    PROCESSOR_NUMBER number{7, 7, 7};
    EXPECT_EQ(KeGetCurrentProcessorNumberEx(&number), 3u);
    EXPECT_EQ(number.Group, 0);
    EXPECT_EQ(number.Number, 3);
    ULONG elsewhere = 9;
    // The processor set by SetCallerProcessor belongs to the calling thread only, so a new thread
    // still reads 0.
    std::thread([&] { elsewhere = KeGetCurrentProcessorNumber(); }).join();
    EXPECT_EQ(elsewhere, 0u);
    // Put back to 0 so that later code on this thread reads the default again.
    bus.SetCallerProcessor(0);
}

// Shared with WaitingThread and reset by StartWaitingThread, so the tests start one waiting thread
// at a time.
std::atomic<bool> threadRan{false};
KEVENT threadGo;

// Body of the system thread. It blocks on threadGo with no timeout, marks threadRan, then ends
// itself, which is what lets a wait on its handle or object return.
VOID WaitingThread(PVOID)
{
    KeWaitForSingleObject(&threadGo, Executive, KernelMode, FALSE, nullptr);
    threadRan = true;
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// A system thread that waits for threadGo (of the given type and first state), then ends.
HANDLE StartWaitingThread(EVENT_TYPE type, BOOLEAN signalled)
{
    // Reset before the thread exists, so a true value can only come from this thread.
    threadRan = false;
    KeInitializeEvent(&threadGo, type, signalled);
    HANDLE thread = nullptr;
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function returning HANDLE. On
    // failure the caller gets a null handle.
    EXPECT_EQ(
        PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, WaitingThread, nullptr),
        STATUS_SUCCESS);
    return thread;
}

TEST_F(KernelServicesTest, ASystemThreadIsAwaitedThroughItsHandle)
{
    HANDLE thread = StartWaitingThread(SynchronizationEvent, FALSE);
    // The bus counts the thread as running while it blocks on the unsignalled event.
    EXPECT_EQ(bus.RunningSystemThreads(), 1);
    LARGE_INTEGER now{};
    // A zero timeout only polls. The thread is still blocked, so its handle is not yet signalled.
    EXPECT_EQ(ZwWaitForSingleObject(thread, FALSE, &now), STATUS_TIMEOUT);
    KeSetEvent(&threadGo, IO_NO_INCREMENT, FALSE);
    // After the signal, the untimed wait returns once the thread has terminated. By then threadRan
    // must be set and the running count must be back to 0.
    EXPECT_EQ(ZwWaitForSingleObject(thread, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(threadRan);
    EXPECT_EQ(bus.RunningSystemThreads(), 0);
    EXPECT_EQ(ZwClose(thread), STATUS_SUCCESS);
    // Once closed, the handle no longer names the thread, so a wait on it fails instead of
    // blocking.
    EXPECT_EQ(ZwWaitForSingleObject(thread, FALSE, nullptr), STATUS_INVALID_HANDLE);
}

// The thread object is made in memory that held other data before (DirtyAllocations.cpp): it reads as
// not signalled while its thread runs, a waiter blocked on it wakes when the thread ends, and it stays
// signalled afterwards.
TEST_F(KernelServicesTest, AWaitOnARunningThreadLastsUntilTheThreadEnds)
{
    // A notification event stays set once set, so the thread cannot miss the signal.
    HANDLE thread = StartWaitingThread(NotificationEvent, FALSE);
    PVOID object = nullptr;
    // The reference keeps the thread object alive after the handle is closed below. Later waits go
    // through the object pointer with KeWaitForSingleObject.
    ASSERT_EQ(
        ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
        STATUS_SUCCESS);
    ZwClose(thread);
    LARGE_INTEGER now{};
    // Two timed waits, one polling and one of 20 ms, must both run out while the thread is still
    // blocked.
    EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
    LARGE_INTEGER shortly;
    shortly.QuadPart = -20 * 10000; // 20 ms, relative
    EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &shortly), STATUS_TIMEOUT);
    std::atomic<bool> waited{false};
    // The waiter blocks with no timeout. It must still be waiting after 20 ms, which shows the
    // wait lasts as long as the thread does.
    std::thread waiter([&] {
        EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waited);
    EXPECT_FALSE(threadRan);
    // Only now can the thread end. The join returns once the waiter has woken at the thread's end.
    KeSetEvent(&threadGo, IO_NO_INCREMENT, FALSE);
    waiter.join();
    EXPECT_TRUE(threadRan);
    // A poll after the end succeeds, because the object stays signalled.
    EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    // Drops the reference taken above. The thread has already ended, so the bus counts none
    // running.
    ObDereferenceObject(object);
    EXPECT_EQ(bus.RunningSystemThreads(), 0);
}

// Waits until `count` reads `expected`, for at most five seconds.
bool Reaches(const std::atomic<int>& count, int expected)
{
    // Polls every millisecond. The return re-reads the count, so a value reached right at the
    // deadline still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count == expected;
}

// A synchronization event satisfies one waiter per signal and is reset by it; a notification event
// satisfies all of its waiters and stays signalled; neither touches the other's waiters.
TEST_F(KernelServicesTest, AnEventSatisfiesItsOwnWaitersOnePerSignalWhenSynchronizing)
{
    KEVENT synchronizing;
    KEVENT notifying;
    KeInitializeEvent(&synchronizing, SynchronizationEvent, FALSE);
    KeInitializeEvent(&notifying, NotificationEvent, FALSE);
    std::atomic<int> synchronized{0};
    std::atomic<int> notified{0};
    std::vector<std::thread> waiters;
    // Two waiters per event, four threads in all.
    for (int i = 0; i < 2; ++i)
    {
        waiters.emplace_back([&] {
            EXPECT_EQ(KeWaitForSingleObject(&synchronizing, Executive, KernelMode, FALSE, nullptr),
                      STATUS_SUCCESS);
            ++synchronized;
        });
        waiters.emplace_back([&] {
            EXPECT_EQ(KeWaitForSingleObject(&notifying, Executive, KernelMode, FALSE, nullptr),
                      STATUS_SUCCESS);
            ++notified;
        });
    }
    // Gives the four threads time to block before the first signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LARGE_INTEGER now{};
    // KeSetEvent returns the previous state, which is 0 here because nothing had set the event.
    EXPECT_EQ(KeSetEvent(&synchronizing, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_TRUE(Reaches(synchronized, 1));
    // The released waiter reset the synchronization event, so a zero-timeout poll times out. The
    // notification waiters were not woken.
    EXPECT_EQ(KeWaitForSingleObject(&synchronizing, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
    EXPECT_EQ(notified, 0);
    // The second signal releases the other synchronizing waiter.
    EXPECT_EQ(KeSetEvent(&synchronizing, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_TRUE(Reaches(synchronized, 2));
    // One signal on the notification event wakes both of its waiters.
    EXPECT_EQ(KeSetEvent(&notifying, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_TRUE(Reaches(notified, 2));
    EXPECT_EQ(KeWaitForSingleObject(&notifying, Executive, KernelMode, FALSE, &now), STATUS_SUCCESS);
    // The notification event stayed signalled after waking its waiters, so the previous state is
    // now 1.
    EXPECT_EQ(KeSetEvent(&notifying, IO_NO_INCREMENT, FALSE), 1);
    for (auto& waiter : waiters)
        waiter.join();
}

TEST_F(KernelServicesTest, AReferenceToAThreadCanBeMadeToFail)
{
    // The event starts signalled, so the thread passes its wait and ends without the test setting
    // threadGo.
    HANDLE thread = StartWaitingThread(SynchronizationEvent, TRUE);
    // The injected failure hits only the next call, since the second reference below succeeds.
    bus.FailNext("ObReferenceObjectByHandle", vq::nt::ObjectTypeMismatch);
    PVOID object = nullptr;
    EXPECT_EQ(
        ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
        static_cast<NTSTATUS>(vq::nt::ObjectTypeMismatch));
    // A failed reference leaves the out pointer null.
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(
        ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
        STATUS_SUCCESS);
    ZwClose(thread);
    // An untimed wait returns because the thread had nothing to wait for and has ended.
    EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ObDereferenceObject(object);
}

// The trace tells each acquisition's lock, mode, the callback it happened in and the locks held already.
TEST_F(KernelServicesTest, TheSpinLockTraceRecordsEveryAcquisitionInItsCallback)
{
    // A plain file for the completing call; the overlapped file opened below carries the request
    // that pends.
    auto file = Open();
    KSPIN_LOCK kernel;
    KeInitializeSpinLock(&kernel);
    EX_SPIN_LOCK readerWriter = 0;
    // Only acquisitions made between the two TraceSpinLocks calls are recorded, so the final
    // exclusive acquisition is left out of the trace.
    bus.TraceSpinLocks(true);
    // The test takes the kernel spin lock first and then a shared reader-writer lock inside it.
    // The second record therefore lists the first lock as held.
    const KIRQL outer = KeAcquireSpinLockRaiseToDpc(&kernel);
    const KIRQL inner = ExAcquireSpinLockShared(&readerWriter);
    ExReleaseSpinLockShared(&readerWriter, inner);
    KeReleaseSpinLock(&kernel, outer);
    // An exclusive acquisition with nothing held, recorded third.
    ExReleaseSpinLockExclusive(&readerWriter, ExAcquireSpinLockExclusive(&readerWriter));
    std::vector<uint8_t> none;
    Completion pended;
    auto overlapped = Open(true);
    // PendPlain keeps the request in a slot under the driver's spin lock, which is one acquisition
    // inside EvtIoDeviceControl.
    EXPECT_EQ(Call(overlapped, kmdf_test::PendPlain, {}, none, &pended).status, vq::nt::Pending);
    // CompletePending takes the driver's spin lock once for each of the four slots, all within one
    // callback run.
    EXPECT_EQ(Call(file, kmdf_test::CompletePending, Words({0}), none).status, vq::nt::Success);
    bus.TraceSpinLocks(false);
    ExReleaseSpinLockExclusive(&readerWriter, ExAcquireSpinLockExclusive(&readerWriter));

    const auto trace = bus.SpinLockTrace();
    // Index order: records 0 to 2 are the test's own acquisitions, 3 is PendPlain's and 4 to 7 are
    // CompletePending's.
    ASSERT_EQ(trace.size(), 3u + 1u + 4u) << "the driver's lock once to keep, once per slot to complete";
    EXPECT_EQ(trace[0].lock, &kernel);
    EXPECT_FALSE(trace[0].readerWriter);
    EXPECT_TRUE(trace[0].exclusive);
    // Acquisitions the test makes outside any callback carry an empty callback name and run number
    // 0.
    EXPECT_EQ(trace[0].callback, "");
    EXPECT_EQ(trace[0].callbackRun, 0u);
    EXPECT_TRUE(trace[0].held.empty());
    EXPECT_EQ(trace[1].lock, &readerWriter);
    EXPECT_TRUE(trace[1].readerWriter);
    EXPECT_FALSE(trace[1].exclusive);
    EXPECT_EQ(trace[1].held, (std::vector<const void*>{&kernel}));
    EXPECT_TRUE(trace[2].exclusive);
    EXPECT_TRUE(trace[2].held.empty());
    EXPECT_EQ(trace[3].callback, "EvtIoDeviceControl");
    EXPECT_EQ(trace[3].controlCode, kmdf_test::PendPlain);
    EXPECT_NE(trace[3].callbackRun, 0u);
    // Each slot acquisition uses the same driver lock and the same callback run, and that run
    // differs from the pend's run.
    for (size_t index = 4; index < trace.size(); ++index)
    {
        EXPECT_EQ(trace[index].lock, trace[3].lock);
        EXPECT_EQ(trace[index].controlCode, kmdf_test::CompletePending);
        EXPECT_EQ(trace[index].callbackRun, trace[4].callbackRun);
        EXPECT_NE(trace[index].callbackRun, trace[3].callbackRun);
    }
    // CompletePending completed the pended request, so its completion must arrive.
    ASSERT_TRUE(pended.Wait());
}

// A thread asks the machine for its place only as it enters DISPATCH_LEVEL and as it leaves it: raises
// and lowers within it, and spin locks taken and given back there, make no system call, and the thread
// learns its own id and place once.
TEST_F(KernelServicesTest, OnlyEnteringAndLeavingDispatchLevelMakesSystemCalls)
{
    // Runs on a new thread so the counts belong to it alone. The first raise and lower, made
    // before counting starts, absorb its one-time lookup of id and place.
    std::thread([] {
        using vq::kmdf::host::SystemCallsOfThisThread;
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL passive;
        KeRaiseIrql(DISPATCH_LEVEL, &passive);
        KeLowerIrql(passive);

        const uint64_t atPassive = SystemCallsOfThisThread();
        KeRaiseIrql(DISPATCH_LEVEL, &passive);
        const uint64_t atDispatch = SystemCallsOfThisThread();
        // Entering DISPATCH_LEVEL from passive may cost at most one call.
        EXPECT_LE(atDispatch - atPassive, 1u);
        KIRQL dispatch;
        // A nested raise while already at DISPATCH_LEVEL, which must cost nothing.
        KeRaiseIrql(DISPATCH_LEVEL, &dispatch);
        // Both spin-lock forms are exercised at DISPATCH_LEVEL, 200 acquisitions in all.
        for (int round = 0; round < 100; ++round)
        {
            KeAcquireSpinLockAtDpcLevel(&lock);
            KeReleaseSpinLockFromDpcLevel(&lock);
            KeReleaseSpinLock(&lock, KeAcquireSpinLockRaiseToDpc(&lock));
        }
        KeLowerIrql(dispatch);
        // Lowering only undoes the nested raise, so the thread is still at DISPATCH_LEVEL and no
        // calls were made.
        EXPECT_EQ(SystemCallsOfThisThread(), atDispatch);
        KeLowerIrql(passive);
        // Leaving DISPATCH_LEVEL for passive may cost one call.
        EXPECT_LE(SystemCallsOfThisThread() - atDispatch, 1u);

        const uint64_t beforeLocks = SystemCallsOfThisThread();
        // From passive, each RaiseToDpc acquisition enters DISPATCH_LEVEL and its release leaves
        // it. That is up to two calls per round, so 100 rounds allow at most 200.
        for (int round = 0; round < 100; ++round)
            KeReleaseSpinLock(&lock, KeAcquireSpinLockRaiseToDpc(&lock));
        EXPECT_LE(SystemCallsOfThisThread() - beforeLocks, 200u);
    }).join();
}

TEST_F(KernelServicesTest, PoolTagsOfOutstandingBlocksAndTheDriversOwnTag)
{
    // The tag DriverEntry sets as the driver's own, as the bus reports it.
    EXPECT_EQ(bus.DriverPoolTag(), "Tdrv");
    PVOID first = ExAllocatePoolWithTag(NonPagedPoolNx, 16, 0x31747354);  // "Tst1"
    PVOID second = ExAllocatePoolWithTag(NonPagedPoolNx, 16, 0x30747354); // "Tst0"
    // Listed Tst0 before Tst1, the reverse of allocation order.
    EXPECT_EQ(bus.OutstandingPoolTags(), (std::vector<std::string>{"Tst0", "Tst1"}));
    ExFreePoolWithTag(first, 0x31747354);
    ExFreePoolWithTag(second, 0x30747354);
    // Freeing both blocks with their own tags leaves no block outstanding.
    EXPECT_TRUE(bus.OutstandingPoolTags().empty());
}

} // namespace
