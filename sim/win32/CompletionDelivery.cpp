#include "CompletionDelivery.h"

#include <utility>

#include <vq/kmdf/HostThreads.h>

namespace vq::sim
{
namespace
{
// The latest completion the thread recorded: its delivery and its place in the sequence.
struct RecordedHere
{
    const CompletionDelivery* delivery = nullptr;
    uint64_t sequence = 0;
};
thread_local RecordedHere recordedHere;
} // namespace

CompletionDelivery::CompletionDelivery(EventCall setEvent, EventCall resetEvent)
    : setEvent_(std::move(setEvent)), resetEvent_(std::move(resetEvent))
{
}

CompletionDelivery::~CompletionDelivery()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    recorded_.notify_one();
    if (thread_ != nullptr)
    {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

bool CompletionDelivery::Start()
{
    std::lock_guard lock(mutex_);
    if (thread_ == nullptr)
        thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    return thread_ != nullptr;
}

void CompletionDelivery::RecordReset(HANDLE event)
{
    Record({nullptr, event, 0, 0, {}});
}

void CompletionDelivery::Record(Completion completion)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(completion));
        recordedHere = {this, ++recordedCount_};
        wake = idle_;
    }
    // A thread still delivering finds this one without a wake-up.
    if (wake)
        recorded_.notify_one();
}

void CompletionDelivery::Flush()
{
    std::unique_lock lock(mutex_);
    WaitUntilDelivered(lock, recordedCount_);
}

void CompletionDelivery::FlushRecordedHere()
{
    // Most calls complete nothing on their own thread: those take no lock.
    if (recordedHere.delivery != this ||
        deliveredCount_.load(std::memory_order_acquire) >= recordedHere.sequence)
        return;
    std::unique_lock lock(mutex_);
    WaitUntilDelivered(lock, recordedHere.sequence);
}

void CompletionDelivery::WaitUntilDelivered(std::unique_lock<kmdf::host::Mutex>& lock, uint64_t recorded)
{
    delivered_.wait(lock,
                    [this, recorded] { return deliveredCount_.load(std::memory_order_relaxed) >= recorded; });
}

DWORD WINAPI CompletionDelivery::Run(void* self)
{
    // A kernel sets these events from the completing DPC itself: the thread that stands in for it
    // runs with the bus's serving threads, before every ordinary thread of the machine.
    kmdf::host::RaiseToServingLevel();
    auto& delivery = *static_cast<CompletionDelivery*>(self);
    std::unique_lock lock(delivery.mutex_);
    for (;;)
    {
        delivery.idle_ = true;
        delivery.recorded_.wait(lock, [&delivery] { return !delivery.queue_.empty() || delivery.stopping_; });
        delivery.idle_ = false;
        if (delivery.queue_.empty())
            return 0;
        Completion next = std::move(delivery.queue_.front());
        delivery.queue_.pop_front();
        lock.unlock();
        delivery.Deliver(next);
        lock.lock();
        delivery.deliveredCount_.fetch_add(1, std::memory_order_release);
        delivery.delivered_.notify_all();
    }
}

// Byte count, then status, then the event: a caller that polls the status may free its OVERLAPPED at
// once, so the event was taken at submission and nothing reads or writes the record after the status.
void CompletionDelivery::Deliver(Completion& completion)
{
    if (completion.overlapped == nullptr)
    {
        resetEvent_(completion.event);
        return;
    }
    completion.overlapped->InternalHigh = static_cast<ULONG_PTR>(completion.information);
    __atomic_store_n(&completion.overlapped->Internal, static_cast<ULONG_PTR>(completion.status),
                     __ATOMIC_RELEASE);
    setEvent_(completion.event);
    if (completion.delivered)
        completion.delivered();
}

} // namespace vq::sim
