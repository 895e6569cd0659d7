/*
 * Runs deferred work on MostProcessors host threads, one per simulated processor, which all share
 * one queue guarded by one mutex. Enqueue and Post add an item tagged with the caller's
 * ThreadProcessor through PushLocked, then wake only the serving processor, after the lock is
 * released. Each Serve thread takes the first item that RunnableLocked lets it run, runs it at
 * DISPATCH_LEVEL without the lock, and then tells the threads waiting on finished_. Hold,
 * ReleaseAndDrain, HoldDpcs and SetRealTimeCount change what may run and wake processors again;
 * Flush, Settle, ReleaseAndDrain and a waiting Cancel block on finished_ until their condition
 * holds.
 */
#include "Processors.h"

#include <algorithm>
#include <chrono>

#include <vq/kmdf/HostThreads.h>

#include "Diagnostics.h"
#include "Environment.h"

namespace vq::kmdf::detail
{
namespace
{
// Each serving thread sets this to its own Processors, so OnProcessor is true only on that
// instance's threads; every other thread keeps nullptr.
thread_local const Processors* servingFor = nullptr;
// Per thread, 0 until set; Serve writes the thread's index here so that work queued from inside a
// DPC lands on the processor that runs it.
thread_local unsigned threadProcessor = 0;
} // namespace

unsigned ThreadProcessor()
{
    return threadProcessor;
}

void SetThreadProcessor(unsigned processor)
{
    // Indices from MostProcessors up fail rather than wrap: with 8 processors, processor 8 is
    // refused.
    if (processor >= MostProcessors)
        Fail("the simulated machine has %u processors; there is no processor %u", MostProcessors, processor);
    threadProcessor = processor;
}

void AddDispatchTime(std::chrono::steady_clock::duration duration)
{
    // With no current environment the duration is dropped.
    if (Environment* environment = CurrentEnv())
        environment->dispatchNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

void DpcObject::CheckDeletion() const
{
    bool queued;
    bool running;
    // Both flags are read in one locked call, so they describe the same moment.
    Env().processors->State(*this, queued, running);
    if (queued || running)
        Fail("a WDFDPC is being deleted (itself or with its parent) while it is %s: stop what queues it and "
             "call WdfDpcCancel(Dpc, TRUE) before it goes",
             running ? "running" : "queued");
}

Processors::Processors(BusClock& clock) : clock_(clock)
{
    // All MostProcessors threads start whatever Active() is; a thread above the active count finds
    // nothing runnable and sleeps.
    for (unsigned i = 0; i < MostProcessors; ++i)
        threads_.emplace_back([this, i] { Serve(i); });
}

Processors::~Processors()
{
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock so that no serving thread can test its wait predicate
        // between the change and the notify and miss the wake.
        stopping_ = true;
    }
    for (auto& wake : wake_)
        wake.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

unsigned Processors::Active() const
{
    // Stepped mode gives 1; real-time mode clamps realTimeCount_, so a count of 3 gives 3 and 20
    // gives 8.
    return clock_.GetMode() == BusClock::Mode::Stepped ? 1 : std::min(realTimeCount_, MostProcessors);
}

unsigned Processors::ServingLocked(unsigned processor) const
{
    // Folds any queuing processor onto an active one: with 2 active, work queued on processor 5 is
    // served by 1; in stepped mode every item maps to 0.
    return processor % Active();
}

Processors::Queue::iterator Processors::RunnableLocked(unsigned index)
{
    // While the whole machine is held, or for a thread at or above the active count, nothing may
    // run and items stay queued in order.
    if (held_ || index >= Active())
        return queue_.end();
    return std::find_if(queue_.begin(), queue_.end(), [this, index](const Item& item) {
        // Bus work (null dpc) ignores dpcsHeld_; a held DPC is skipped without blocking later bus
        // work for the same processor, which then runs ahead of it.
        return (item.dpc == nullptr || !dpcsHeld_) && ServingLocked(item.processor) == index;
    });
}

bool Processors::AnyRunnableLocked()
{
    // The same rule as RunnableLocked without the processor mapping, since every item maps to some
    // active processor; it feeds the drain and settle predicates.
    return !held_ && std::any_of(queue_.begin(), queue_.end(),
                                 [this](const Item& item) { return item.dpc == nullptr || !dpcsHeld_; });
}

unsigned Processors::NextInterruptProcessor()
{
    std::lock_guard lock(mutex_);
    const unsigned active = Active();
    // Fallback when every active processor is running: plain turn-taking. With lastInterrupt_ 1
    // and 2 active, candidates are 0 then 1; if both run, 0 is chosen.
    unsigned chosen = (lastInterrupt_ + 1) % active;
    for (unsigned step = 1; step <= active; ++step)
    {
        const unsigned candidate = (lastInterrupt_ + step) % active;
        if (!running_[candidate])
        {
            chosen = candidate;
            break;
        }
    }
    // This may exceed a later, smaller active count; the modulo above keeps every candidate in
    // range.
    lastInterrupt_ = chosen;
    return chosen;
}

void Processors::WakeRunnableLocked()
{
    const unsigned active = Active();
    // Only processors below Active() are checked; notify_one suffices because each condition
    // variable has one serving thread.
    for (unsigned index = 0; index < active; ++index)
        if (RunnableLocked(index) != queue_.end())
            wake_[index].notify_one();
}

void Processors::NotifyFinishedLocked()
{
    // The notify is skipped when nobody waits; finishedWaiters_ changes only under mutex_, so any
    // counted waiter either already waits or will test its predicate under the lock.
    if (finishedWaiters_ > 0)
        finished_.notify_all();
}

int Processors::PushLocked(DpcObject* dpc, std::function<void()> work)
{
    // The free list grows by one node only when empty, so once enough nodes exist queuing reuses
    // them.
    if (free_.empty())
        free_.emplace_back();
    Item& item = free_.front();
    item.dpc = dpc;
    item.work = std::move(work);
    // The item keeps the queuing processor, not the serving one, so a later change of Active()
    // maps it again in ServingLocked.
    item.processor = ThreadProcessor();
    if (dpc != nullptr)
        item.due = BusClock::StartOfThisAnnouncement().value_or(std::chrono::steady_clock::now());
    // splice moves the node without allocating; new work goes to the back, so each processor takes
    // its items in queuing order.
    queue_.splice(queue_.end(), free_, free_.begin());
    // -1 tells Wake to notify nobody; the item waits until ReleaseAndDrain or HoldDpcs wakes
    // processors again.
    if (held_ || (dpc != nullptr && dpcsHeld_))
        return -1;
    return static_cast<int>(ServingLocked(item.processor));
}

void Processors::Wake(int processor)
{
    // Told after the lock is released, so that the woken processor finds it free.
    if (processor >= 0)
        wake_[processor].notify_one();
}

void Processors::Serve(unsigned index)
{
    host::RaiseToServingLevel();
    servingFor = this;
    threadProcessor = index;
    std::unique_lock lock(mutex_);
    for (;;)
    {
        Queue::iterator next;
        // The predicate stores the found iterator in next, so the item taken is the one it found;
        // stopping_ is tested first, so items still queued at destruction never run.
        wake_[index].wait(lock, [&] { return stopping_ || (next = RunnableLocked(index)) != queue_.end(); });
        if (stopping_)
            return;
        DpcObject* dpc = next->dpc;
        const auto due = next->due;
        // The callable is moved out and its node returned to free_ before the run, so work queued
        // by the callback can reuse that node.
        std::function<void()> work = std::move(next->work);
        next->work = nullptr;
        free_.splice(free_.begin(), queue_, next);
        // busy_ and running_ stay set across the unlocked run, so Flush keeps waiting and
        // NextInterruptProcessor treats this processor as taken.
        ++busy_;
        running_[index] = true;
        if (dpc != nullptr)
        {
            // queued is cleared before the run, so the callback may queue the DPC again; running
            // is a count because another processor may then run it at the same time.
            dpc->queued = false;
            ++dpc->running;
            dpc->runningOn = std::this_thread::get_id();
        }
        // The lock is dropped so the callback can call Enqueue, Post or Cancel without deadlocking
        // on mutex_.
        lock.unlock();
        if (dpc != nullptr)
            RunDpc(*dpc, due);
        else
        {
            IrqlScope dispatch(DISPATCH_LEVEL, "the bus's deferred completion");
            work();
            // Clearing here destroys the callable's captured state inside the DISPATCH_LEVEL
            // scope.
            work = nullptr;
        }
        lock.lock();
        if (dpc != nullptr)
            --dpc->running;
        --busy_;
        running_[index] = false;
        NotifyFinishedLocked();
    }
}

void Processors::RunDpc(DpcObject& dpc, std::chrono::steady_clock::time_point due)
{
    const bool realTime = clock_.GetMode() == BusClock::Mode::RealTime;
    // Thread processor time is sampled only in real-time mode; a nullopt skips the second sample
    // and the record.
    const auto usedBefore = realTime ? host::ProcessorTimeOfThisThread() : std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    {
        IrqlScope dispatch(DISPATCH_LEVEL, "EvtDpcFunc");
        dpc.config.EvtDpcFunc(static_cast<WDFDPC>(dpc.Handle()));
    }
    const auto end = std::chrono::steady_clock::now();
    AddDispatchTime(end - start);
    const auto usedAfter = usedBefore ? host::ProcessorTimeOfThisThread() : std::nullopt;
    // The hold is wall time from due to end minus the callback's own processor time: due at 0, end
    // at 900 µs, 300 µs used gives 600 µs.
    if (usedAfter)
        clock_.RecordDpcHold(end - due - (*usedAfter - *usedBefore));
}

bool Processors::Enqueue(DpcObject& dpc)
{
    int processor;
    {
        std::lock_guard lock(mutex_);
        // An already queued DPC stays on the processor that first queued it.
        if (dpc.queued)
            return false;
        dpc.queued = true;
        // An empty callable: Serve runs DPC items through RunDpc and never calls work.
        processor = PushLocked(&dpc, {});
    }
    Wake(processor);
    return true;
}

bool Processors::Cancel(DpcObject& dpc, bool wait)
{
    std::unique_lock lock(mutex_);
    bool removed = false;
    if (dpc.queued)
    {
        auto found =
            std::find_if(queue_.begin(), queue_.end(), [&dpc](const Item& item) { return item.dpc == &dpc; });
        free_.splice(free_.begin(), queue_, found);
        dpc.queued = false;
        removed = true;
        // Removing the item may empty the queue, so Flush and Settle waiters test again.
        NotifyFinishedLocked();
    }
    if (wait)
    {
        // The wait from the DPC's own running callback could never see running reach 0, so it
        // fails instead.
        if (dpc.running > 0 && dpc.runningOn == std::this_thread::get_id())
            Fail("WdfDpcCancel: waiting for a DPC from its own callback (deadlock)");
        ++finishedWaiters_;
        // Waits only for running to reach 0; a copy queued again meanwhile may still be queued
        // when this returns.
        finished_.wait(lock, [&dpc] { return dpc.running == 0; });
        --finishedWaiters_;
    }
    return removed;
}

void Processors::State(const DpcObject& dpc, bool& queued, bool& running)
{
    std::lock_guard lock(mutex_);
    queued = dpc.queued;
    running = dpc.running > 0;
}

void Processors::Post(std::function<void()> work)
{
    int processor;
    {
        std::lock_guard lock(mutex_);
        processor = PushLocked(nullptr, std::move(work));
    }
    Wake(processor);
}

void Processors::Flush()
{
    std::unique_lock lock(mutex_);
    WakeRunnableLocked();
    ++finishedWaiters_;
    // Unlike Settle, held items count here, so this returns only once everything queued has run.
    finished_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    --finishedWaiters_;
}

void Processors::Settle(std::chrono::steady_clock::duration most)
{
    std::unique_lock lock(mutex_);
    ++finishedWaiters_;
    // Held items are ignored; after most the wait ends whether or not the condition holds.
    finished_.wait_for(lock, most, [this] { return !AnyRunnableLocked() && busy_ == 0; });
    --finishedWaiters_;
}

void Processors::Hold()
{
    std::lock_guard lock(mutex_);
    // Work already running finishes; only new picks stop.
    held_ = true;
}

void Processors::ReleaseAndDrain()
{
    std::unique_lock lock(mutex_);
    held_ = false;
    WakeRunnableLocked();
    ++finishedWaiters_;
    // DPCs kept back by HoldDpcs are not runnable, so they stay queued and do not delay the
    // return.
    finished_.wait(lock, [this] { return !AnyRunnableLocked() && busy_ == 0; });
    --finishedWaiters_;
}

void Processors::HoldDpcs(bool hold)
{
    std::lock_guard lock(mutex_);
    dpcsHeld_ = hold;
    WakeRunnableLocked();
    // The change alters the drain and settle predicates, so waiters test them again.
    NotifyFinishedLocked();
}

void Processors::SetRealTimeCount(unsigned count)
{
    std::lock_guard lock(mutex_);
    // 0 becomes 1 and 12 becomes 8; raising the count wakes processors that now have work.
    realTimeCount_ = std::clamp(count, 1u, MostProcessors);
    WakeRunnableLocked();
    NotifyFinishedLocked();
}

bool Processors::OnProcessor() const
{
    return servingFor == this;
}

} // namespace vq::kmdf::detail
