#include "Processors.h"

#include <algorithm>
#include <chrono>

#include "Diagnostics.h"
#include "Environment.h"

namespace vq::kmdf::detail
{
namespace
{
constexpr unsigned MostProcessors = 8;

thread_local const Processors* servingFor = nullptr;
thread_local unsigned threadProcessor = 0;
} // namespace

unsigned ThreadProcessor()
{
    return threadProcessor;
}

void SetThreadProcessor(unsigned processor)
{
    if (processor >= MostProcessors)
        Fail("the simulated machine has %u processors; there is no processor %u", MostProcessors, processor);
    threadProcessor = processor;
}

void AddDispatchTime(std::chrono::steady_clock::duration duration)
{
    if (Environment* environment = CurrentEnv())
        environment->dispatchNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

void DpcObject::CheckDeletion() const
{
    bool queued;
    bool running;
    Env().processors->State(*this, queued, running);
    if (queued || running)
        Fail("a WDFDPC is being deleted (itself or with its parent) while it is %s: stop what queues it and "
             "call WdfDpcCancel(Dpc, TRUE) before it goes",
             running ? "running" : "queued");
}

Processors::Processors(BusClock& clock) : clock_(clock)
{
    for (unsigned i = 0; i < MostProcessors; ++i)
        threads_.emplace_back([this, i] { Serve(i); });
}

Processors::~Processors()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

unsigned Processors::Active() const
{
    return clock_.GetMode() == BusClock::Mode::Stepped ? 1 : realTimeCount_;
}

std::deque<Processors::Item>::iterator Processors::Runnable()
{
    if (held_)
        return queue_.end();
    return std::find_if(queue_.begin(), queue_.end(),
                        [this](const Item& item) { return item.dpc == nullptr || !dpcsHeld_; });
}

void Processors::Serve(unsigned index)
{
    servingFor = this;
    threadProcessor = index;
    std::unique_lock lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [&] { return stopping_ || (index < Active() && Runnable() != queue_.end()); });
        if (stopping_)
            return;
        auto next = Runnable();
        Item item = std::move(*next);
        queue_.erase(next);
        ++busy_;
        if (item.dpc != nullptr)
        {
            item.dpc->queued = false;
            ++item.dpc->running;
            item.dpc->runningOn = std::this_thread::get_id();
        }
        lock.unlock();
        if (item.dpc != nullptr)
        {
            const auto start = std::chrono::steady_clock::now();
            {
                IrqlScope dispatch(DISPATCH_LEVEL, "EvtDpcFunc");
                item.dpc->config.EvtDpcFunc(static_cast<WDFDPC>(item.dpc->Handle()));
            }
            AddDispatchTime(std::chrono::steady_clock::now() - start);
        }
        else
        {
            IrqlScope dispatch(DISPATCH_LEVEL, "the bus's deferred completion");
            item.work();
        }
        lock.lock();
        if (item.dpc != nullptr)
            --item.dpc->running;
        --busy_;
        changed_.notify_all();
    }
}

bool Processors::Enqueue(DpcObject& dpc)
{
    {
        std::lock_guard lock(mutex_);
        if (dpc.queued)
            return false;
        dpc.queued = true;
        queue_.push_back({&dpc, {}});
    }
    changed_.notify_all();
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
        queue_.erase(found);
        dpc.queued = false;
        removed = true;
    }
    if (wait)
    {
        if (dpc.running > 0 && dpc.runningOn == std::this_thread::get_id())
            Fail("WdfDpcCancel: waiting for a DPC from its own callback (deadlock)");
        changed_.wait(lock, [&dpc] { return dpc.running == 0; });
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
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({nullptr, std::move(work)});
    }
    changed_.notify_all();
}

void Processors::Flush()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void Processors::Hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void Processors::ReleaseAndDrain()
{
    std::unique_lock lock(mutex_);
    held_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return Runnable() == queue_.end() && busy_ == 0; });
}

void Processors::HoldDpcs(bool hold)
{
    {
        std::lock_guard lock(mutex_);
        dpcsHeld_ = hold;
    }
    changed_.notify_all();
}

void Processors::SetRealTimeCount(unsigned count)
{
    {
        std::lock_guard lock(mutex_);
        realTimeCount_ = std::clamp(count, 1u, MostProcessors);
    }
    changed_.notify_all();
}

bool Processors::OnProcessor() const
{
    return servingFor == this;
}

} // namespace vq::kmdf::detail
