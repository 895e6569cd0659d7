/*
 * Carries the I/O manager's device control requests to the driver's default queue. Present records
 * each request under node.mutex, in held while the queue is stopped and in owned otherwise, and
 * delivers it outside the lock through Dispatch, which wraps it in a request object on first
 * delivery and calls EvtIoDeviceControl at PASSIVE_LEVEL. DeliverHeld later moves waiting requests
 * to owned one at a time while the queue runs. StopQueue hands each delivered, uncompleted request
 * to EvtIoStop, puts requeued ones back at the front of held, and on a purge cancels every request
 * still waiting.
 */
#include "Queue.h"

#include <algorithm>

#include "Diagnostics.h"
#include "Environment.h"

using namespace vq::kmdf::detail;

namespace
{
void Dispatch(DeviceNode& node, const std::shared_ptr<IoRequest>& io)
{
    // With no device, no default queue or no EvtIoDeviceControl the request fails at once, though
    // the caller has already recorded it in owned.
    QueueObject* queue = node.device != nullptr ? node.device->defaultQueue : nullptr;
    if (queue == nullptr || queue->config.EvtIoDeviceControl == nullptr)
    {
        CompleteRequest(io, STATUS_INVALID_DEVICE_REQUEST, 0, "the I/O manager");
        return;
    }
    {
        std::lock_guard lock(io->mutex);
        // The object is made only once, so a request that EvtIoStop requeues keeps its handle when
        // it is delivered again.
        if (io->object == nullptr)
        {
            auto object = std::make_unique<RequestObject>();
            object->io = io;
            io->object =
                static_cast<RequestObject*>(Adopt(std::move(object), nullptr, nullptr, "the I/O manager"));
            io->handle = static_cast<WDFREQUEST>(io->object->Handle());
        }
        // Set under the request's lock; StopQueue reads it there to decide whether EvtIoStop sees
        // the request.
        io->delivered = true;
    }
    // The callback runs holding neither node.mutex nor io->mutex, so it may complete the request
    // inline.
    IrqlScope passive(PASSIVE_LEVEL, "EvtIoDeviceControl", io->code);
    queue->config.EvtIoDeviceControl(static_cast<WDFQUEUE>(queue->Handle()), io->handle, io->outputLength,
                                     io->inputLength, io->code);
}

void Purge(std::deque<std::shared_ptr<IoRequest>> waiting)
{
    // The deque arrives by value, so completions run on the caller's own copy with node.mutex
    // already released.
    for (auto& io : waiting)
        CompleteRequest(io, STATUS_CANCELLED, 0, "the queue purge");
}
} // namespace

namespace vq::kmdf::detail
{

void Present(DeviceNode& node, const std::shared_ptr<IoRequest>& io)
{
    enum class Route
    {
        Deliver,
        Hold,
        Refuse
    } route;
    // Shared: presenters run side by side, but none while StopQueue's caller holds the gate
    // exclusively, so no request is delivered in the middle of a stop.
    std::shared_lock gate(node.dispatchGate);
    {
        std::lock_guard lock(node.mutex);
        if (node.removed || node.device == nullptr)
            route = Route::Refuse;
        else if (!node.queueRunning)
            route = Route::Hold;
        else
            route = Route::Deliver;
        // Refused requests also go to owned, so every presented request is recorded before it is
        // completed or delivered.
        if (route == Route::Hold)
            node.held.push_back(io);
        else
            node.owned.push_back(io);
    }
    if (route == Route::Refuse)
        CompleteRequest(io, STATUS_INVALID_DEVICE_STATE, 0, "the I/O manager");
    else if (route == Route::Deliver)
        Dispatch(node, io);
}

void DeliverHeld(DeviceNode& node)
{
    std::shared_lock gate(node.dispatchGate);
    for (;;)
    {
        std::shared_ptr<IoRequest> io;
        {
            std::lock_guard lock(node.mutex);
            // A queue stopped again in the middle of the loop ends it; the rest stay held in
            // order.
            if (!node.queueRunning || node.held.empty())
                return;
            io = node.held.front();
            node.held.pop_front();
            node.owned.push_back(io);
        }
        Dispatch(node, io);
    }
}

void StopQueue(DeviceNode& node, ULONG action)
{
    std::vector<std::shared_ptr<IoRequest>> owned;
    QueueObject* queue;
    {
        std::lock_guard lock(node.mutex);
        // A copy, so EvtIoStop may complete requests and change node.owned while this loop walks a
        // stable list.
        owned = node.owned;
        queue = node.device != nullptr ? node.device->defaultQueue : nullptr;
    }
    if (queue != nullptr && queue->config.EvtIoStop != nullptr)
    {
        for (auto& io : owned)
        {
            WDFREQUEST handle;
            ULONG flags = action;
            {
                std::lock_guard lock(io->mutex);
                // Completed requests, and requests that sit in owned but were never delivered, get
                // no EvtIoStop.
                if (io->completed || !io->delivered)
                    continue;
                // stopping lets WdfRequestStopAcknowledge accept the call; acknowledged and
                // requeue are reset for this round.
                io->stopping = true;
                io->acknowledged = false;
                io->requeue = false;
                if (io->cancelRoutine != nullptr)
                    flags |= WdfRequestStopRequestCancelable;
                handle = io->handle;
            }
            {
                IrqlScope passive(PASSIVE_LEVEL, "EvtIoStop");
                queue->config.EvtIoStop(static_cast<WDFQUEUE>(queue->Handle()), handle, flags);
            }
            bool requeue = false;
            {
                std::lock_guard lock(io->mutex);
                io->stopping = false;
                // The callback must either complete or acknowledge each request it is given;
                // anything else fails.
                if (!io->completed && !io->acknowledged)
                    Fail("EvtIoStop neither completed nor acknowledged request %p (control code 0x%08X)",
                         static_cast<void*>(handle), static_cast<unsigned>(io->code));
                // A requeued request loses its cancel routine and its delivered mark, so Dispatch
                // hands it over fresh later.
                if (!io->completed && io->requeue)
                {
                    io->cancelRoutine = nullptr;
                    io->delivered = false;
                    requeue = true;
                }
            }
            if (requeue)
            {
                std::lock_guard lock(node.mutex);
                node.owned.erase(std::remove(node.owned.begin(), node.owned.end(), io), node.owned.end());
                // Requeued requests go ahead of those that arrived while stopped; as each is
                // pushed to the front, owned A then B both requeued give held B then A.
                node.held.push_front(io);
            }
        }
    }
    // Only a purge cancels waiting requests, and that includes the ones just requeued.
    if (action == WdfRequestStopActionPurge)
    {
        std::deque<std::shared_ptr<IoRequest>> waiting;
        {
            std::lock_guard lock(node.mutex);
            waiting.swap(node.held);
            // Waiting requests move to owned before they are completed, as Present does for
            // refused ones.
            for (auto& io : waiting)
                node.owned.push_back(io);
        }
        Purge(std::move(waiting));
    }
}

} // namespace vq::kmdf::detail

extern "C"
{

    NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config,
                              PWDF_OBJECT_ATTRIBUTES QueueAttributes, WDFQUEUE* Queue)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfIoQueueCreate");
        auto* device = LookupAs<DeviceObject>(Device, "WdfIoQueueCreate");
        // The output is cleared first, so every failure that returns leaves it null.
        if (Queue != nullptr)
            *Queue = nullptr;
        if (Config->Size != sizeof(WDF_IO_QUEUE_CONFIG))
            Fail("WdfIoQueueCreate: WDF_IO_QUEUE_CONFIG not initialised");
        // Only a parallel default queue is accepted, whose only callbacks are EvtIoDeviceControl
        // and EvtIoStop; setting any other callback fails.
        if (Config->DispatchType != WdfIoQueueDispatchParallel)
            Fail("WdfIoQueueCreate: the stand-in offers parallel queues only");
        if (!Config->DefaultQueue)
            Fail("WdfIoQueueCreate: the stand-in offers the default queue only");
        if (Config->EvtIoDefault != nullptr || Config->EvtIoRead != nullptr ||
            Config->EvtIoWrite != nullptr || Config->EvtIoInternalDeviceControl != nullptr ||
            Config->EvtIoCanceledOnQueue != nullptr || Config->EvtIoResume != nullptr)
            Fail("WdfIoQueueCreate: a callback the stand-in does not call is set");
        if (device->defaultQueue != nullptr)
            Fail("WdfIoQueueCreate: the device has a default queue already");
        NTSTATUS injected;
        // An injected failure is taken only after the checks, so a bad configuration still fails
        // rather than returning it.
        if (TakeFailure("WdfIoQueueCreate", injected))
            return injected;
        auto queue = std::make_unique<QueueObject>();
        queue->device = device;
        // The configuration is copied, so the caller's struct need not outlive the call.
        queue->config = *Config;
        auto* raw =
            static_cast<QueueObject*>(Adopt(std::move(queue), QueueAttributes, device, "WdfIoQueueCreate"));
        // Set only after Adopt succeeds, so the duplicate check above sees the queue only once it
        // exists.
        device->defaultQueue = raw;
        if (Queue != nullptr)
            *Queue = static_cast<WDFQUEUE>(raw->Handle());
        return STATUS_SUCCESS;
    }

    WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE Queue)
    {
        auto* queue = LookupAs<QueueObject>(Queue, "WdfIoQueueGetDevice");
        return static_cast<WDFDEVICE>(queue->device->Handle());
    }

} // extern "C"
