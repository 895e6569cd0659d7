#pragma once
// The bus's processors for deferred work: DPC objects and the bus's own deferred completions run on
// them at DISPATCH_LEVEL. In stepped mode one processor serves, and a clock tick first holds the work
// back while it delivers the tick's completions, then lets it run to the end before the next tick, so
// that every step of a test is repeatable. In real-time mode several processors serve at once, as on
// a machine with several cores. Work is queued on the processor that queues it, as the kernel queues
// a DPC on the current processor, and wakes that processor alone.
#include <wdf.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/HostSync.h>

#include "Objects.h"

namespace vq::kmdf::detail
{

// The simulated machine's processors.
constexpr unsigned MostProcessors = 8;

struct DpcObject : Object
{
    static constexpr Kind ObjectKind = Kind::Dpc;
    DpcObject() : Object(Kind::Dpc) {}
    void CheckDeletion() const override;
    WDF_DPC_CONFIG config{};
    // Guarded by the processors' lock.
    bool queued = false;
    int running = 0;
    std::thread::id runningOn;
};

// The processor the calling thread runs on, as KeGetCurrentProcessorNumber reports it: the serving
// processor's index for a DPC, else what the thread was set to (0 at first).
unsigned ThreadProcessor();
void SetThreadProcessor(unsigned processor);

// Adds to the time the driver's DPCs and completion routines have run (Bus::DispatchTime).
void AddDispatchTime(std::chrono::steady_clock::duration duration);

class Processors
{
public:
    explicit Processors(BusClock& clock);
    ~Processors();
    Processors(const Processors&) = delete;
    Processors& operator=(const Processors&) = delete;

    // WdfDpcEnqueue: false when the DPC is queued already. The DPC is queued on the calling thread's
    // processor (KeGetCurrentProcessorNumber), and only that processor is woken for it.
    bool Enqueue(DpcObject& dpc);
    // WdfDpcCancel: true when a queued DPC was taken off the queue; `wait` also waits for a running
    // callback to return.
    bool Cancel(DpcObject& dpc, bool wait);
    // The DPC's state, for the check that it may be deleted.
    void State(const DpcObject& dpc, bool& queued, bool& running);

    // Work of the bus itself (a completion to deliver soon), run like a DPC on the calling thread's
    // processor.
    void Post(std::function<void()> work);

    // KeFlushQueuedDpcs: waits until nothing is queued or running.
    void Flush();
    // Waits, at most `most`, until no work that may run is queued or running: the real-time clock
    // catching up lets the work of one microframe end before it tells the next.
    void Settle(std::chrono::steady_clock::duration most);

    // A stepped clock tick: hold the work back, then run it to the end (DPCs that HoldDpcs keeps back
    // stay queued).
    void Hold();
    void ReleaseAndDrain();

    // While held, queued DPC objects stay queued and do not run; the bus's own work still runs.
    // Releasing lets them run.
    void HoldDpcs(bool hold);

    // How many processors serve in real-time mode (at least 1; stepped mode always uses one).
    void SetRealTimeCount(unsigned count);
    // How many processors serve now.
    unsigned Active() const;
    // The processor an interrupt reaches next: the serving processors in turn, the next idle one
    // first, so that a DPC it queues does not wait behind another while a processor is free.
    unsigned NextInterruptProcessor();
    bool OnProcessor() const;

private:
    // Queued work, bound to the processor it was queued on. Entries are recycled through free_, so
    // that queuing allocates nothing once the machine has run for a while.
    struct Item
    {
        DpcObject* dpc = nullptr;
        std::function<void()> work;
        unsigned processor = 0;
        // For a DPC, where the machine's hold of it is counted from: the start of the microframe whose
        // completion queued it, else its queuing.
        std::chrono::steady_clock::time_point due;
    };
    using Queue = std::list<Item>;

    void Serve(unsigned index);
    // Runs a DPC; in real-time mode records how long the machine held it (BusClock::DpcHold).
    void RunDpc(DpcObject& dpc, std::chrono::steady_clock::time_point due);
    // The serving processor of work queued on `processor`: the one processor of stepped mode, else
    // the queuing processor among those that serve.
    unsigned ServingLocked(unsigned processor) const;
    // The first item that `index` may run now (end() when none may).
    Queue::iterator RunnableLocked(unsigned index);
    bool AnyRunnableLocked();
    // Queues work on the calling thread's processor; returns the processor to wake, -1 for none.
    int PushLocked(DpcObject* dpc, std::function<void()> work);
    void Wake(int processor);
    // Wakes the processors that have work they may run; the caller holds mutex_.
    void WakeRunnableLocked();
    // Tells the threads waiting for work to end (Flush, drains, cancels with a wait), when there are any.
    void NotifyFinishedLocked();

    BusClock& clock_;
    mutable host::Mutex mutex_;
    host::ConditionVariable wake_[MostProcessors]; // one per processor: work for it may run
    host::ConditionVariable finished_;             // work ended; for the threads that wait for it
    int finishedWaiters_ = 0;
    bool running_[MostProcessors] = {}; // a processor runs work
    unsigned lastInterrupt_ = 0;
    Queue queue_;
    Queue free_;
    int busy_ = 0;
    bool held_ = false;
    bool dpcsHeld_ = false;
    bool stopping_ = false;
    unsigned realTimeCount_ = 2;
    std::vector<std::thread> threads_;
};

} // namespace vq::kmdf::detail
