// Dispatcher objects (events and threads), waits, system threads and their object references.
#include <wdm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <vq/kmdf/HostSync.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Processors.h"

using namespace vq::kmdf::detail;

namespace
{
constexpr UCHAR EventNotificationType = 0;
constexpr UCHAR EventSynchronizationType = 1;
constexpr UCHAR ThreadType = 6;

// Marks a dispatcher header as set up by its initialising call.
char initialisedMarker;

// The kernel's dispatcher lock: it guards every dispatcher object's state and wait list. A waiter
// sleeps on a condition variable of its own, so that signalling an object wakes that object's waiters
// and no one else. Never destroyed: a system thread may still wait when a process exits without
// unloading the driver.
vq::kmdf::host::Mutex& dispatcherMutex = *new vq::kmdf::host::Mutex;

// One waiting thread, on its stack for as long as it waits; entered in the object's wait list.
struct WaitBlock
{
    LIST_ENTRY entry; // first: the wait list links the blocks through it
    vq::kmdf::host::ConditionVariable wake;
    bool satisfied = false;
};

WaitBlock* BlockOf(PLIST_ENTRY entry)
{
    return reinterpret_cast<WaitBlock*>(entry);
}

void Unlink(LIST_ENTRY& entry)
{
    entry.Blink->Flink = entry.Flink;
    entry.Flink->Blink = entry.Blink;
    entry.Flink = entry.Blink = &entry;
}

// Wakes waiters while the object stays signalled: every waiter of a notification event or a thread,
// the oldest one of a synchronization event, whose wait resets the event. The caller holds the
// dispatcher lock, so that a woken waiter's block stays valid until it is told.
void SatisfyWaitersLocked(DISPATCHER_HEADER& header)
{
    LIST_ENTRY& head = header.WaitListHead;
    while (header.SignalState > 0 && head.Flink != &head)
    {
        WaitBlock* block = BlockOf(head.Flink);
        Unlink(block->entry);
        block->satisfied = true;
        if (header.Type == EventSynchronizationType)
            header.SignalState = 0;
        block->wake.notify_one();
    }
}
// Thrown by PsTerminateSystemThread and caught by the thread's own start frame.
struct ThreadExit
{
};

struct ObjectTypeTag
{
};
ObjectTypeTag threadTypeTag;
POBJECT_TYPE threadType = reinterpret_cast<POBJECT_TYPE>(&threadTypeTag);

thread_local char currentThreadMarker;
thread_local bool isSystemThread = false;
// Thread ids as Windows hands them out: small multiples of 4, never an address.
std::atomic<uintptr_t> nextThreadId{4};
thread_local uintptr_t currentThreadId = 0;

std::chrono::nanoseconds RelativeTimeout(const LARGE_INTEGER& timeout)
{
    if (timeout.QuadPart <= 0)
        return std::chrono::nanoseconds(-timeout.QuadPart * 100);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    LONGLONG remaining = timeout.QuadPart - now.QuadPart;
    return std::chrono::nanoseconds(remaining > 0 ? remaining * 100 : 0);
}

// Every dispatcher object starts here, whatever its memory held before: its type, its initial state,
// an empty wait list, and the mark that it was set up.
void InitializeHeader(DISPATCHER_HEADER& header, UCHAR type, LONG state)
{
    header.Type = type;
    header.Reserved[0] = header.Reserved[1] = header.Reserved[2] = 0;
    header.SignalState = state;
    header.WaitListHead.Flink = header.WaitListHead.Blink = &header.WaitListHead;
    header.Implementation = &initialisedMarker;
}

DISPATCHER_HEADER& HeaderOf(PVOID object, const char* function)
{
    if (object == nullptr)
        Fail("%s: null dispatcher object", function);
    auto& header = *static_cast<DISPATCHER_HEADER*>(object);
    if (header.Implementation != &initialisedMarker)
        Fail("%s: the object was never initialised (KeInitializeEvent) or is not a dispatcher object",
             function);
    return header;
}
} // namespace

struct _ETHREAD
{
    DISPATCHER_HEADER Header;
    std::atomic<int> references{0};
    std::thread thread;
};

namespace
{
// The kernel's handles to system threads. Never destroyed, as a kernel's handle table outlives its
// drivers: a process that exits while a driver still starts or closes a thread (a PnP thread midway
// through a re-enumeration) must not find the table gone under it.
struct ThreadHandles
{
    vq::kmdf::host::Mutex mutex;
    std::unordered_map<HANDLE, _ETHREAD*> table;
    uintptr_t next = 0x4;
};

ThreadHandles& Handles()
{
    static auto* handles = new ThreadHandles;
    return *handles;
}

void Release(_ETHREAD* thread)
{
    if (--thread->references != 0)
        return;
    if (thread->thread.joinable())
    {
        if (thread->thread.get_id() == std::this_thread::get_id())
            thread->thread.detach();
        else
            thread->thread.join();
    }
    delete thread;
}

void RunSystemThread(_ETHREAD* self, PKSTART_ROUTINE routine, PVOID context)
{
    isSystemThread = true;
    try
    {
        routine(context);
    }
    catch (const ThreadExit&)
    {
    }
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        Fail("a system thread ended above PASSIVE_LEVEL (a spin lock still held)");
    // The thread counts as ended once waiters can see it so: from then on the driver may unload.
    {
        Environment& environment = Env();
        std::lock_guard lock(environment.mutex);
        --environment.runningThreads;
    }
    {
        std::lock_guard lock(dispatcherMutex);
        self->Header.SignalState = 1;
        SatisfyWaitersLocked(self->Header);
    }
    Release(self);
}
} // namespace

extern "C"
{

    POBJECT_TYPE* PsThreadType = &threadType;

    void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
    {
        std::lock_guard lock(dispatcherMutex);
        InitializeHeader(Event->Header,
                         Type == SynchronizationEvent ? EventSynchronizationType : EventNotificationType,
                         State ? 1 : 0);
    }

    LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
        DISPATCHER_HEADER& header = HeaderOf(Event, "KeSetEvent");
        std::lock_guard lock(dispatcherMutex);
        const LONG previous = header.SignalState;
        header.SignalState = 1;
        SatisfyWaitersLocked(header);
        return previous;
    }

    NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                   PLARGE_INTEGER Timeout)
    {
        if (Timeout == nullptr || Timeout->QuadPart != 0)
            RequireIrqlAtMost(APC_LEVEL, "KeWaitForSingleObject");
        DISPATCHER_HEADER& header = HeaderOf(Object, "KeWaitForSingleObject");
        const auto deadline = Timeout == nullptr
                                  ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + RelativeTimeout(*Timeout);
        std::unique_lock lock(dispatcherMutex);
        if (header.SignalState > 0)
        {
            if (header.Type == EventSynchronizationType)
                header.SignalState = 0;
            return STATUS_SUCCESS;
        }
        if (Timeout != nullptr && Timeout->QuadPart == 0)
            return STATUS_TIMEOUT;
        // Oldest waiter first, as the kernel satisfies them.
        WaitBlock block;
        LIST_ENTRY& head = header.WaitListHead;
        block.entry.Flink = &head;
        block.entry.Blink = head.Blink;
        head.Blink->Flink = &block.entry;
        head.Blink = &block.entry;
        auto satisfied = [&block] { return block.satisfied; };
        if (Timeout == nullptr)
            block.wake.wait(lock, satisfied);
        else if (!block.wake.wait_until(lock, deadline, satisfied))
        {
            Unlink(block.entry);
            return STATUS_TIMEOUT;
        }
        return STATUS_SUCCESS;
    }

    NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID,
                                  PKSTART_ROUTINE StartRoutine, PVOID StartContext)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
        NTSTATUS injected;
        if (TakeFailure("PsCreateSystemThread", injected))
            return injected;
        auto* thread = new _ETHREAD;
        {
            // Not signalled until the thread ends.
            std::lock_guard lock(dispatcherMutex);
            InitializeHeader(thread->Header, ThreadType, 0);
        }
        thread->references = 2; // the handle and the running thread
        {
            Environment& environment = Env();
            std::lock_guard lock(environment.mutex);
            ++environment.runningThreads;
        }
        HANDLE handle;
        {
            ThreadHandles& handles = Handles();
            std::lock_guard lock(handles.mutex);
            handle = reinterpret_cast<HANDLE>(handles.next);
            handles.next += 4;
            handles.table.emplace(handle, thread);
        }
        thread->thread = std::thread(RunSystemThread, thread, StartRoutine, StartContext);
        *ThreadHandle = handle;
        return STATUS_SUCCESS;
    }

    NTSTATUS PsTerminateSystemThread(NTSTATUS)
    {
        if (!isSystemThread)
            Fail("PsTerminateSystemThread called outside a system thread");
        throw ThreadExit{};
    }

    NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType, KPROCESSOR_MODE,
                                       PVOID* Object, POBJECT_HANDLE_INFORMATION)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "ObReferenceObjectByHandle");
        NTSTATUS injected;
        if (TakeFailure("ObReferenceObjectByHandle", injected))
            return injected;
        ThreadHandles& handles = Handles();
        std::lock_guard lock(handles.mutex);
        auto found = handles.table.find(Handle);
        if (found == handles.table.end())
            return STATUS_INVALID_HANDLE;
        if (ObjectType != nullptr && ObjectType != threadType)
            return STATUS_OBJECT_TYPE_MISMATCH;
        ++found->second->references;
        *Object = found->second;
        return STATUS_SUCCESS;
    }

    LONG_PTR ObDereferenceObject(PVOID Object)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "ObDereferenceObject");
        HeaderOf(Object, "ObDereferenceObject");
        auto* thread = static_cast<_ETHREAD*>(Object);
        LONG_PTR remaining = thread->references - 1;
        Release(thread);
        return remaining;
    }

    NTSTATUS ZwClose(HANDLE Handle)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
        _ETHREAD* thread;
        {
            ThreadHandles& handles = Handles();
            std::lock_guard lock(handles.mutex);
            auto found = handles.table.find(Handle);
            if (found == handles.table.end())
                Fail("ZwClose: %p is not an open kernel handle", Handle);
            thread = found->second;
            handles.table.erase(found);
        }
        Release(thread);
        return STATUS_SUCCESS;
    }

    NTSTATUS ZwWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "ZwWaitForSingleObject");
        _ETHREAD* thread;
        {
            ThreadHandles& handles = Handles();
            std::lock_guard lock(handles.mutex);
            auto found = handles.table.find(Handle);
            if (found == handles.table.end())
                return STATUS_INVALID_HANDLE;
            thread = found->second;
        }
        // The handle keeps the thread object alive while the waiter holds it.
        return KeWaitForSingleObject(&thread->Header, Executive, KernelMode, Alertable, Timeout);
    }

    HANDLE PsGetCurrentThreadId(void)
    {
        if (currentThreadId == 0)
            currentThreadId = nextThreadId.fetch_add(4);
        return reinterpret_cast<HANDLE>(currentThreadId);
    }

    PETHREAD PsGetCurrentThread(void)
    {
        return reinterpret_cast<PETHREAD>(&currentThreadMarker);
    }

    ULONG KeGetCurrentProcessorNumberEx(PPROCESSOR_NUMBER ProcNumber)
    {
        const unsigned processor = ThreadProcessor();
        if (ProcNumber != nullptr)
            *ProcNumber = PROCESSOR_NUMBER{0, static_cast<UCHAR>(processor), 0};
        return processor;
    }

    ULONG KeGetCurrentProcessorNumber(void)
    {
        return ThreadProcessor();
    }

} // extern "C"
