// DPC objects on the bus's processor and framework collections.
#include "Fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <wdf.h>

#include <vq/kmdf/HostThreads.h>
#include <vq/sim/LatenessLimit.h>

namespace
{

struct COLLECTION_CONTEXT
{
    uint64_t value;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(COLLECTION_CONTEXT, GetCollectionContext)

struct DpcRun
{
    KIRQL irql = PASSIVE_LEVEL;
    std::thread::id thread;
    WDFOBJECT parent = nullptr;
    ULONG processor = 0;
};

std::mutex runsMutex;
std::vector<DpcRun> runs;
std::atomic<bool> holdFirst{false};
std::atomic<bool> firstRunning{false};

VOID RecordDpc(WDFDPC dpc)
{
    std::lock_guard lock(runsMutex);
    runs.push_back({KeGetCurrentIrql(), std::this_thread::get_id(), WdfDpcGetParentObject(dpc),
                    KeGetCurrentProcessorNumber()});
}

VOID HoldingDpc(WDFDPC)
{
    firstRunning = true;
    while (holdFirst)
        std::this_thread::yield();
    firstRunning = false;
}

class DpcTest : public KmdfTest
{
protected:
    void SetUp() override
    {
        Plugged();
        device = kmdf_test::Prepared().device;
        std::lock_guard lock(runsMutex);
        runs.clear();
    }

    WDFDPC Create(PFN_WDF_DPC callback)
    {
        WDF_DPC_CONFIG config;
        WDF_DPC_CONFIG_INIT(&config, callback);
        EXPECT_TRUE(config.AutomaticSerialization);
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = device;
        WDFDPC dpc = nullptr;
        EXPECT_EQ(WdfDpcCreate(&config, &attributes, &dpc), STATUS_SUCCESS);
        return dpc;
    }

    WDFDEVICE device = nullptr;
};

TEST_F(DpcTest, ADpcRunsSoonAtDispatchLevelOnTheBussProcessor)
{
    WDFDPC dpc = Create(RecordDpc);
    EXPECT_EQ(WdfDpcGetParentObject(dpc), static_cast<WDFOBJECT>(device));
    EXPECT_TRUE(WdfDpcEnqueue(dpc));
    KeFlushQueuedDpcs();
    std::lock_guard lock(runsMutex);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].irql, DISPATCH_LEVEL);
    EXPECT_NE(runs[0].thread, std::this_thread::get_id());
    EXPECT_EQ(runs[0].parent, static_cast<WDFOBJECT>(device));
}

// In real time a DPC runs on the processor that queued it; a thread that stands for a processor that
// does not serve (here 5 of 4) queues it on that number modulo the serving processors. Stepped time
// has one processor.
TEST_F(DpcTest, ADpcRunsOnTheProcessorThatQueuedIt)
{
    WDFDPC dpc = Create(RecordDpc);
    bus.SetProcessors(4);
    bus.Clock().SetMode(vq::kmdf::BusClock::Mode::RealTime);
    for (unsigned processor : {2u, 5u, 0u, 3u})
    {
        bus.SetCallerProcessor(processor);
        EXPECT_TRUE(WdfDpcEnqueue(dpc));
        KeFlushQueuedDpcs();
    }
    bus.Clock().SetMode(vq::kmdf::BusClock::Mode::Stepped);
    bus.SetCallerProcessor(3);
    EXPECT_TRUE(WdfDpcEnqueue(dpc));
    KeFlushQueuedDpcs();
    bus.SetCallerProcessor(0);
    std::lock_guard lock(runsMutex);
    std::vector<ULONG> processors;
    for (const DpcRun& run : runs)
        processors.push_back(run.processor);
    EXPECT_EQ(processors, (std::vector<ULONG>{2, 1, 0, 3, 0}));
}

TEST_F(DpcTest, AQueuedDpcIsQueuedOnceAndCanBeTakenOffTheQueue)
{
    WDFDPC holding = Create(HoldingDpc);
    WDFDPC waiting = Create(RecordDpc);
    holdFirst = true;
    EXPECT_TRUE(WdfDpcEnqueue(holding));
    while (!firstRunning)
        std::this_thread::yield();
    EXPECT_TRUE(WdfDpcEnqueue(waiting));
    EXPECT_FALSE(WdfDpcEnqueue(waiting)); // stepped time has one processor, busy with the first
    EXPECT_TRUE(WdfDpcCancel(waiting, FALSE));
    EXPECT_FALSE(WdfDpcCancel(waiting, FALSE));
    holdFirst = false;
    EXPECT_FALSE(WdfDpcCancel(holding, TRUE)); // not queued; waits for the running callback
    EXPECT_FALSE(firstRunning);
    std::lock_guard lock(runsMutex);
    EXPECT_TRUE(runs.empty());
}

// A held DPC stays queued through clock ticks and runs when the hold ends; the hold can be watched
// while it lasts, and the DPC can still be taken off the queue.
TEST_F(DpcTest, AHeldDpcStaysQueuedUntilReleased)
{
    WDFDPC held = Create(RecordDpc);
    WDFDPC cancelled = Create(RecordDpc);
    bus.HoldDpcs(true);
    EXPECT_TRUE(WdfDpcEnqueue(held));
    EXPECT_TRUE(WdfDpcEnqueue(cancelled));
    bus.Clock().Advance(16);
    EXPECT_FALSE(WdfDpcEnqueue(held)) << "still queued";
    EXPECT_TRUE(WdfDpcCancel(cancelled, TRUE));
    {
        std::lock_guard lock(runsMutex);
        EXPECT_TRUE(runs.empty());
    }
    bus.HoldDpcs(false);
    KeFlushQueuedDpcs();
    std::lock_guard lock(runsMutex);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].irql, DISPATCH_LEVEL);
}

VOID SlowDpc(WDFDPC)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

VOID SlowDpc20(WDFDPC)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(DpcTest, TheTimeOfDpcsIsCounted)
{
    WDFDPC dpc = Create(SlowDpc);
    const auto before = bus.DispatchTime();
    EXPECT_TRUE(WdfDpcEnqueue(dpc));
    KeFlushQueuedDpcs();
    EXPECT_GE(bus.DispatchTime() - before, std::chrono::milliseconds(3));
}

VOID BusyDpc(WDFDPC)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until)
    {
    }
}

// In real time the clock counts how long the machine kept each DPC from its work: a DPC that waits
// 20 ms for what the machine does (a sleep here, a slow system call in a driver) is held that long,
// and a DPC that works 30 ms is not held for its own work. Stepped time holds no DPC.
TEST_F(DpcTest, TheMachinesHoldOfADpcIsCountedWithoutTheDpcsOwnWork)
{
    if (!vq::kmdf::host::ProcessorTimeOfThisThread())
        GTEST_SKIP() << "this machine does not tell a thread's processor time finely";
    WDFDPC waiting = Create(SlowDpc20);
    WDFDPC working = Create(BusyDpc);
    auto& clock = bus.Clock();
    EXPECT_TRUE(WdfDpcEnqueue(waiting));
    KeFlushQueuedDpcs();
    EXPECT_EQ(clock.GetDpcHold().dpcs, 0u);

    clock.SetMode(vq::kmdf::BusClock::Mode::RealTime);
    // A machine that keeps even the clock's thread from its time may keep a serving processor from
    // its work as long: measured first, with the figures as the reason to skip.
    clock.ResetLateness();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const vq::kmdf::BusClock::Lateness lateness = clock.GetLateness();
    const std::string figures = vq::sim::DescribeLateness(lateness.microframes, lateness.percentile99.count(),
                                                          lateness.worst.count());
    std::printf("[ lateness ] %s\n", figures.c_str());
    if (!vq::sim::WithinLatenessLimit(lateness.percentile99.count()))
    {
        clock.SetMode(vq::kmdf::BusClock::Mode::Stepped);
        GTEST_SKIP() << vq::sim::TooLateForRealTime(figures);
    }
    clock.ResetLateness();
    EXPECT_TRUE(WdfDpcEnqueue(working));
    KeFlushQueuedDpcs();
    const vq::kmdf::BusClock::DpcHold afterWork = clock.GetDpcHold();
    EXPECT_TRUE(WdfDpcEnqueue(waiting));
    KeFlushQueuedDpcs();
    const vq::kmdf::BusClock::DpcHold afterWait = clock.GetDpcHold();
    clock.ResetLateness();
    const vq::kmdf::BusClock::DpcHold afterReset = clock.GetDpcHold();
    clock.SetMode(vq::kmdf::BusClock::Mode::Stepped);

    ASSERT_EQ(afterWork.dpcs, 1u);
    EXPECT_LT(afterWork.worst, std::chrono::milliseconds(30));
    ASSERT_EQ(afterWait.dpcs, 2u);
    EXPECT_GE(afterWait.worst, std::chrono::milliseconds(20));
    EXPECT_EQ(afterReset.dpcs, 0u);
    EXPECT_EQ(afterReset.worst.count(), 0);
}

TEST_F(DpcTest, ACollectionHoldsReferencesInOrder)
{
    WDFCOLLECTION collection;
    ASSERT_EQ(WdfCollectionCreate(WDF_NO_OBJECT_ATTRIBUTES, &collection), STATUS_SUCCESS);
    WDFMEMORY items[3];
    for (auto& item : items)
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = collection;
        ASSERT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0x6C6F4354, 8, &item, nullptr),
                  STATUS_SUCCESS);
        ASSERT_EQ(WdfCollectionAdd(collection, item), STATUS_SUCCESS);
    }
    EXPECT_EQ(WdfCollectionGetCount(collection), 3u);
    EXPECT_EQ(WdfCollectionGetItem(collection, 1), static_cast<WDFOBJECT>(items[1]));
    EXPECT_EQ(WdfCollectionGetFirstItem(collection), static_cast<WDFOBJECT>(items[0]));
    EXPECT_EQ(WdfCollectionGetLastItem(collection), static_cast<WDFOBJECT>(items[2]));
    EXPECT_EQ(WdfCollectionGetItem(collection, 3), nullptr);
    WdfCollectionRemoveItem(collection, 0);
    EXPECT_EQ(WdfCollectionGetFirstItem(collection), static_cast<WDFOBJECT>(items[1]));
    WdfObjectDelete(items[1]); // a deleted object leaves every collection that held it
    EXPECT_EQ(WdfCollectionGetCount(collection), 1u);
    WdfCollectionRemove(collection, items[2]);
    EXPECT_EQ(WdfCollectionGetCount(collection), 0u);
    EXPECT_EQ(WdfCollectionGetFirstItem(collection), nullptr);
    EXPECT_EQ(WdfCollectionAdd(collection, items[0]), STATUS_SUCCESS); // removed, not deleted
    bus.FailNext("WdfCollectionAdd", 0xC000009A);
    EXPECT_EQ(WdfCollectionAdd(collection, items[2]), STATUS_INSUFFICIENT_RESOURCES);
    const size_t before = bus.LiveObjects();
    WdfObjectDelete(collection); // and its children with it
    EXPECT_EQ(bus.LiveObjects(), before - 3);
}

// A context names its object at once, however many objects came and went before it (handles are never
// reused, so a long run has handed out millions): a search through them all made a driver's start,
// which asks for several, take seconds.
TEST_F(DpcTest, AContextNamesItsObjectHoweverManyObjectsCameBefore)
{
    WDFCOLLECTION scratch;
    for (int round = 0; round < 100000; ++round)
    {
        ASSERT_EQ(WdfCollectionCreate(WDF_NO_OBJECT_ATTRIBUTES, &scratch), STATUS_SUCCESS);
        WdfObjectDelete(scratch);
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, COLLECTION_CONTEXT);
    WDFCOLLECTION owner;
    ASSERT_EQ(WdfCollectionCreate(&attributes, &owner), STATUS_SUCCESS);
    COLLECTION_CONTEXT* context = GetCollectionContext(owner);
    const auto start = std::chrono::steady_clock::now();
    for (int lookup = 0; lookup < 20000; ++lookup)
        ASSERT_EQ(WdfObjectContextGetObject(context), static_cast<WDFOBJECT>(owner));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    WdfObjectDelete(owner);
}

} // namespace
