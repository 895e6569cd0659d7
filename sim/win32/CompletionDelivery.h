#pragma once
// Completes the overlapped requests of the stack's user-mode callers off the thread that completed
// them, as a kernel's I/O manager does. That thread is most often the driver's streaming DPC; under
// Wine setting an event is a round trip through the Wine server, which can take milliseconds on a
// busy machine, and a DPC that waited for it would send its next URB late. So the completing thread
// only records the result, within the process (a slim reader/writer lock and its condition variable,
// futexes under Wine), and the delivery thread writes it into the caller's OVERLAPPED and sets the
// event, one completion after another in the order they were recorded. The reset of a request's event
// at its submission goes the same way, so that the request reaches the driver without waiting for
// the Wine server either.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include <vq/kmdf/HostSync.h>

namespace vq::sim
{

class CompletionDelivery
{
public:
    // With no OVERLAPPED, only the reset of `event` at a request's submission (RecordReset).
    struct Completion
    {
        LPOVERLAPPED overlapped;
        HANDLE event;
        uint32_t status;
        uint64_t information;
        // Runs on the delivery thread once the event is set.
        std::function<void()> delivered;
    };

    using EventCall = std::function<void(HANDLE)>;
    explicit CompletionDelivery(
        EventCall setEvent = [](HANDLE event) { SetEvent(event); },
        EventCall resetEvent = [](HANDLE event) { ResetEvent(event); });
    // Delivers what was recorded, then ends the delivery thread.
    ~CompletionDelivery();
    CompletionDelivery(const CompletionDelivery&) = delete;
    CompletionDelivery& operator=(const CompletionDelivery&) = delete;

    // Starts the delivery thread unless it runs already; false when the system could not start it.
    // Called by the thread that submits a request, which may wait for the Wine server.
    bool Start();
    // Queues a completion for delivery (Start first) without a call through the Wine server; the
    // caller's OVERLAPPED stays untouched until the delivery thread reaches it.
    void Record(Completion completion);
    // Queues the reset of the event that a request about to be submitted sets on its completion (Start
    // first): it runs before every completion recorded after it, that request's own among them, and
    // FlushRecordedHere waits for it.
    void RecordReset(HANDLE event);
    // Returns once every completion recorded before the call has been delivered.
    void Flush();
    // Returns once every completion the calling thread recorded, and so every one recorded before
    // those, has been delivered: a call that completed requests on its own thread returns as the
    // completing thread's own writes would have left them, without waiting for other threads' ones.
    void FlushRecordedHere();

private:
    static DWORD WINAPI Run(void* self);
    void Deliver(Completion& completion);
    // Under the lock: returns once the first `recorded` completions have been delivered.
    void WaitUntilDelivered(std::unique_lock<kmdf::host::Mutex>& lock, uint64_t recorded);

    EventCall setEvent_;
    EventCall resetEvent_;
    kmdf::host::Mutex mutex_;
    kmdf::host::ConditionVariable recorded_;
    kmdf::host::ConditionVariable delivered_;
    std::deque<Completion> queue_;
    uint64_t recordedCount_ = 0;
    std::atomic<uint64_t> deliveredCount_{0};
    bool idle_ = false;
    bool stopping_ = false;
    HANDLE thread_ = nullptr;
};

} // namespace vq::sim
