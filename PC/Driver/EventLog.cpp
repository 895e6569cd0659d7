/*
 * Keeps one debug ring inside the output buffer of a pending start request. StartEventLog checks
 * that buffer, writes its header, marks the request cancelable and publishes it, and the writers
 * then append entries under one spin lock. The ring lasts until StopEventLog, a queue purge or
 * cancellation detaches it. Position, capacity and filter live only in EventLogState and are
 * copied out to the header. The Recording flag lets writers leave early without taking the lock,
 * and WdfRequestUnmarkCancelable decides whether stop or the cancel routine completes the lent
 * request.
 */
#include "EventLog.h"

#include "Driver.h"
#include "Locks.h"

namespace
{

// A header plus at least one entry keeps Capacity nonzero, which the wrap in WriteEntry relies on.
constexpr size_t MinimumBufferSize = sizeof(EventLogHeader) + sizeof(EventLogEntry);
constexpr ULONG LevelBits = 0xF0000000;
constexpr ULONG AreaBits = 0x0FFFFF00;
// The processor number goes into the upper 32 bits of the entry's Irql field, and the IRQL stays
// in the low bits.
constexpr ULONG ProcessorShift = 32;

// The tool can rewrite its buffer at any time, so the ring's position, size and filter live here and
// are only ever copied out into the header; nothing read from the buffer decides where an entry goes.
struct EventLogState
{
    WDFSPINLOCK Lock;
    // Read without the lock by EventLogRecording, so it is only changed with interlocked
    // exchanges.
    volatile LONG Recording;
    PUCHAR Buffer;
    WDFREQUEST StartRequest;
    // StartEventLog never resets this, so sequence numbers keep counting across successive logs.
    ULONG64 Sequence;
    // Counts the buffers lent so far; the first buffer's BufferId is 1.
    LONGLONG BuffersLent;
    ULONG NextIndex;
    ULONG Capacity;
    ULONG EnableMask;
};

EventLogState EventLog;

EventLogHeader* HeaderOf(PUCHAR Buffer)
{
    return reinterpret_cast<EventLogHeader*>(Buffer);
}

EventLogEntry* EntryOf(PUCHAR Buffer, ULONG Index)
{
    return reinterpret_cast<EventLogEntry*>(Buffer + sizeof(EventLogHeader)) + Index;
}

bool PassesFilter(ULONG EnableMask, ULONG Code)
{
    // A code passes only if it shares a level bit and an area bit with the mask, and the number
    // bits are ignored. With mask 0x20001000, code 0x20001016 leaves 0x20001000 and passes, while
    // 0x80010036 leaves 0 and is dropped.
    const ULONG selected = Code & EnableMask;
    return (selected & LevelBits) != 0 && (selected & AreaBits) != 0;
}

// ArgumentBytes says how many bytes of the entry's arguments this writer owns; the rest keep what the
// ring held there.
void WriteEntry(ULONG Code, const void* Arguments, size_t ArgumentBytes, bool WithProcessor)
{
    // Cheap check without the lock; a stop can still detach the buffer after it, so Buffer is
    // checked again under the lock.
    if (!EventLogRecording())
        return;
    // Sampled before the spin lock raises the IRQL, so the entry records the caller's level.
    const ULONG64 irql = KeGetCurrentIrql();

    SpinLockGuard guard(EventLog.Lock);
    if (EventLog.Buffer == nullptr || !PassesFilter(EventLog.EnableMask, Code))
        return;
    ULONG64 irqlField = irql;
    if (WithProcessor)
        irqlField |= static_cast<ULONG64>(KeGetCurrentProcessorNumber()) << ProcessorShift;

    EventLogEntry* entry = EntryOf(EventLog.Buffer, EventLog.NextIndex);
    entry->Counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    entry->Code = Code;
    // Windows' thread ids are small numbers, not the addresses of the thread objects.
    entry->ThreadId = static_cast<ULONG64>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId()));
    entry->Irql = irqlField;
    entry->Sequence = EventLog.Sequence;
    RtlCopyMemory(entry->Arguments, Arguments, ArgumentBytes);

    ++EventLog.Sequence;
    // Wraps at Capacity; with Capacity 3 the index runs 0, 1, 2, 0. The header's copy tells the
    // reader which slot is written next.
    EventLog.NextIndex = EventLog.NextIndex + 1 == EventLog.Capacity ? 0 : EventLog.NextIndex + 1;
    HeaderOf(EventLog.Buffer)->NextIndex = EventLog.NextIndex;
}

void WriteWords(ULONG Code, ULONG A, ULONG B, ULONG C, ULONG D, size_t ArgumentBytes, bool WithProcessor)
{
    const ULONG arguments[4] = {A, B, C, D};
    WriteEntry(Code, arguments, ArgumentBytes, WithProcessor);
}

void WriteWideAndWords(ULONG Code, ULONG64 A, ULONG B, ULONG C)
{
    // A takes bytes 0-7, B bytes 8-11 and C bytes 12-15, so all 16 argument bytes are written.
    UCHAR arguments[16];
    RtlCopyMemory(arguments, &A, sizeof(A));
    RtlCopyMemory(arguments + 8, &B, sizeof(B));
    RtlCopyMemory(arguments + 12, &C, sizeof(C));
    WriteEntry(Code, arguments, sizeof(arguments), false);
}

void WriteHeader(PUCHAR Buffer, size_t Length, ULONG Capacity, ULONG EnableMask)
{
    LARGE_INTEGER systemTime;
    KeQuerySystemTime(&systemTime);
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);

    EventLogHeader* header = HeaderOf(Buffer);
    header->Magic = Halvex::EventLogMagic;
    header->SecondMagic = Halvex::EventLogSecondMagic;
    // Only called under the log lock, so the increment needs no interlock.
    header->BufferId = static_cast<ULONG64>(++EventLog.BuffersLent);
    header->Length = Length;
    header->NextIndex = 0;
    header->Zero = 0;
    header->Capacity = Capacity;
    header->FieldCount = Halvex::EventLogFieldCount;
    header->EnableMask = EnableMask;
    header->SystemTime = static_cast<ULONG64>(systemTime.QuadPart);
    header->Counter = static_cast<ULONG64>(counter.QuadPart);
    header->Frequency = static_cast<ULONG64>(frequency.QuadPart);
    EntryOf(Buffer, 0)->Counter = 0;
}

// Ends recording; the caller holds the log lock. Returns the start request that was pending, if any.
WDFREQUEST DetachLogBufferLocked()
{
    // Cleared first so that writers stop at their unlocked check; a writer already past it finds
    // Buffer null under the lock.
    InterlockedExchange(&EventLog.Recording, 0);
    WDFREQUEST pending = EventLog.StartRequest;
    EventLog.StartRequest = nullptr;
    EventLog.Buffer = nullptr;
    return pending;
}

void CompleteDetachedStartRequest(WDFREQUEST Request)
{
    // When the cancel routine has already claimed the request, it completes it.
    if (NT_SUCCESS(WdfRequestUnmarkCancelable(Request)))
        WdfRequestComplete(Request, STATUS_SUCCESS);
}

void EvtEventLogRequestCancel(WDFREQUEST Request)
{
    {
        SpinLockGuard guard(EventLog.Lock);
        // If a stop or purge has already detached this request, the log is left as it is, and only
        // the completion below happens here.
        if (EventLog.StartRequest == Request)
            DetachLogBufferLocked();
    }
    WdfRequestComplete(Request, STATUS_CANCELLED);
}

} // namespace

NTSTATUS InitializeEventLog()
{
    // Must run before any writer or control request touches the lock.
    EventLog = EventLogState{};
    return WdfSpinLockCreate(WDF_NO_OBJECT_ATTRIBUTES, &EventLog.Lock);
}

BOOLEAN EventLogRecording()
{
    return ReadNoFence(&EventLog.Recording) != 0;
}

VOID StartEventLog(WDFREQUEST Request, size_t OutputLength)
{
    // The mask is fixed when the log starts; a zero mask would let nothing pass the filter, so it
    // is refused.
    const ULONG enableMask = DriverDebugSettings.DebugControlWord;
    if (enableMask == 0)
    {
        WdfRequestComplete(Request, STATUS_INVALID_PARAMETER);
        return;
    }
    PVOID buffer = nullptr;
    size_t length = 0;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(Request, OutputLength, &buffer, &length);
    if (!NT_SUCCESS(status))
    {
        WdfRequestComplete(Request, status);
        return;
    }
    if (length < MinimumBufferSize)
    {
        WdfRequestComplete(Request, STATUS_BUFFER_TOO_SMALL);
        return;
    }
    // Trailing bytes that cannot hold a whole entry stay unused; with five entries' worth plus
    // three bytes after the header, capacity is 5.
    const size_t entries = (length - sizeof(EventLogHeader)) / sizeof(EventLogEntry);
    const ULONG capacity = entries > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<ULONG>(entries);

    {
        SpinLockGuard guard(EventLog.Lock);
        // Only one log runs at a time, and a second start fails as busy.
        if (EventLog.Buffer != nullptr)
            status = STATUS_DEVICE_BUSY;
        else
            status = WdfRequestMarkCancelableEx(Request, EvtEventLogRequestCancel);
        if (NT_SUCCESS(status))
        {
            // The header and state are set up before Recording is set, so no writer sees a
            // half-prepared ring.
            WriteHeader(static_cast<PUCHAR>(buffer), length, capacity, enableMask);
            EventLog.Buffer = static_cast<PUCHAR>(buffer);
            EventLog.StartRequest = Request;
            EventLog.NextIndex = 0;
            EventLog.Capacity = capacity;
            EventLog.EnableMask = enableMask;
            InterlockedExchange(&EventLog.Recording, 1);
        }
    }
    // This covers a busy log and a request that was already cancelled when it was marked
    // cancelable.
    if (!NT_SUCCESS(status))
        WdfRequestComplete(Request, status);
}

ControlReply StopEventLog()
{
    WDFREQUEST pending;
    {
        SpinLockGuard guard(EventLog.Lock);
        pending = DetachLogBufferLocked();
    }
    // Stopping when no log runs still succeeds.
    if (pending != nullptr)
        CompleteDetachedStartRequest(pending);
    return StatusReply(STATUS_SUCCESS);
}

BOOLEAN StopQueueEventLogRequest(WDFREQUEST Request, ULONG ActionFlags)
{
    {
        SpinLockGuard guard(EventLog.Lock);
        if (EventLog.StartRequest != Request)
            return FALSE;
        if ((ActionFlags & WdfRequestStopActionPurge) == 0)
        {
            // A stop without purge leaves the request pending with the driver, so the log keeps
            // running through the power-down.
            WdfRequestStopAcknowledge(Request, FALSE);
            return TRUE;
        }
        DetachLogBufferLocked();
    }
    // Called outside the lock; if the cancel routine has already claimed the request, that routine
    // completes it.
    CompleteDetachedStartRequest(Request);
    return TRUE;
}

VOID LogEvent(ULONG Code)
{
    // No arguments and no processor number: all 16 argument bytes are written as zeros.
    WriteWords(Code, 0, 0, 0, 0, 16, false);
}

VOID LogEvent(ULONG Code, ULONG A)
{
    WriteWords(Code, A, 0, 0, 0, 16, true);
}

VOID LogEvent(ULONG Code, ULONG A, ULONG B)
{
    WriteWords(Code, A, B, 0, 0, 16, true);
}

VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C)
{
    // Copies only 12 bytes, so the fourth argument word keeps what that slot held before.
    WriteWords(Code, A, B, C, 0, 12, false);
}

VOID LogEvent(ULONG Code, ULONG A, ULONG B, ULONG C, ULONG D)
{
    WriteWords(Code, A, B, C, D, 16, false);
}

VOID LogClientBufferLength(ULONG64 A)
{
    // A second zero pads the 64-bit value to the full 16 argument bytes.
    const ULONG64 arguments[2] = {A, 0};
    WriteEntry(EventClientBufferLength, arguments, sizeof(arguments), false);
}

VOID LogClientBufferLayout(ULONG64 A, ULONG64 B)
{
    const ULONG64 arguments[2] = {A, B};
    WriteEntry(EventClientBufferLayout, arguments, sizeof(arguments), false);
}

VOID LogCaptureBuffers(ULONG64 A, ULONG B, ULONG C)
{
    WriteWideAndWords(EventCaptureBuffers, A, B, C);
}

VOID LogPlaybackBuffers(ULONG64 A, ULONG B, ULONG C)
{
    WriteWideAndWords(EventPlaybackBuffers, A, B, C);
}
