/*
 * Supplies kernel base types, macros, status codes and service declarations under their kernel
 * names, so driver sources build as ordinary C++. Integer types are fixed through <cstdint>, and
 * the memory helpers map straight onto the C library. The interlocked and fenced accessors map
 * onto the GCC __atomic builtins with the orderings their names state. Paged-code checks and
 * assertion failures go through two reporting hooks, and debug printing compiles away.
 */
#pragma once
// Kernel base layer of the framework stand-in: the types, status codes and kernel services that the
// driver calls, under their kernel names. Everything here runs in user mode over the simulated bus;
// the stand-in checks the kernel's rules (IRQL, pool tags, object lifetimes) and aborts on a breach.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <vq/kmdf/detail/Sal.h>

#include <halvex/GuidType.h>

#ifndef EXTERN_C
// Guarded, so a definition made earlier by another header is kept.
#define EXTERN_C extern "C"
#endif
#ifndef DEFINE_GUID
#ifdef INITGUID
// Only a translation unit that defines INITGUID before including this gets the GUID's storage;
// every other includer sees an extern declaration. Defining INITGUID in two units that both reach
// the same DEFINE_GUID would give duplicate definitions at link time.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    EXTERN_C const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) EXTERN_C const GUID name
#endif
#endif

// ---- Basic types (the LLP64 sizes of Windows on every build) ----
#define VOID void
#define CONST const
#define IN
#define OUT
#define OPTIONAL
#define NTAPI
// Maps to plain inline, so inlining is only a hint.
#define FORCEINLINE inline
// A struct that ends in such an array already counts one element in its sizeof.
#define ANYSIZE_ARRAY 1
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void* PVOID;
typedef const void* PCVOID;
typedef char CHAR;
typedef char CCHAR;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
// A one-byte unsigned type: any nonzero byte is true, so a comparison with TRUE misses values such
// as 2.
typedef uint8_t BOOLEAN;
typedef int16_t SHORT;
typedef uint16_t USHORT;
// LONG and ULONG are 32 bits even where the host's long is 64, which keeps structure layouts and
// status arithmetic fixed.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t ULONG64;
typedef uint32_t ULONG32;
typedef int32_t INT;
typedef uint32_t UINT;
// WCHAR follows the host's wchar_t, so its width is the compiler's. Byte counts in UNICODE_STRING
// therefore have to be computed with sizeof(WCHAR), as RTL_CONSTANT_STRING does.
typedef wchar_t WCHAR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;
// One bit per processor, so the mask covers as many processors as a pointer has bits.
typedef ULONG_PTR KAFFINITY;
// NTSTATUS is signed, which lets NT_SUCCESS be a plain sign test.
typedef LONG NTSTATUS;
typedef ULONG ACCESS_MASK;
typedef void* HANDLE;
typedef UCHAR KIRQL;
typedef CCHAR KPROCESSOR_MODE;
typedef LONG KPRIORITY;

typedef CHAR* PCHAR;
typedef UCHAR* PUCHAR;
typedef BOOLEAN* PBOOLEAN;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef ULONG_PTR* PULONG_PTR;
typedef SIZE_T* PSIZE_T;
typedef WCHAR* PWCH;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef HANDLE* PHANDLE;
typedef KIRQL* PKIRQL;
typedef NTSTATUS* PNTSTATUS;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;

// u overlays QuadPart as low half then high half, which matches only on a little-endian host. For
// example, QuadPart 0x100000002 reads as LowPart 2 and HighPart 1.
typedef union _LARGE_INTEGER {
    struct
    {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _UNICODE_STRING
{
    USHORT Length;        // bytes, without terminator
    USHORT MaximumLength; // bytes
    PWCH Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

// Works only on array literals, because sizeof(s) must be the whole array. For L"abc", Length is 3
// * sizeof(WCHAR) and MaximumLength adds one more for the terminator; a pointer argument would
// give pointer sizes instead. The const_cast only lets a literal sit in the non-const Buffer, and
// writing through that Buffer is never allowed.
#define RTL_CONSTANT_STRING(s)                                                                               \
    {                                                                                                        \
        static_cast<USHORT>(sizeof(s) - sizeof((s)[0])), static_cast<USHORT>(sizeof(s)), const_cast<PWCH>(s) \
    }
#define DECLARE_CONST_UNICODE_STRING(name, text) const UNICODE_STRING name = RTL_CONSTANT_STRING(text)
#define DECLARE_GLOBAL_CONST_UNICODE_STRING(name, text) DECLARE_CONST_UNICODE_STRING(name, text)

// Gives the offset as a signed LONG rather than size_t.
#define FIELD_OFFSET(type, field) (static_cast<LONG>(offsetof(type, field)))
// Meant for arrays only. A pointer argument still compiles but gives sizeof(pointer) /
// sizeof(element) instead of a count.
#define RTL_NUMBER_OF(a) (sizeof(a) / sizeof((a)[0]))
#define ARRAYSIZE(a) RTL_NUMBER_OF(a)
// The stringified expression becomes the compiler's error message.
#define C_ASSERT(e) static_assert(e, #e)
#define UNREFERENCED_PARAMETER(p) ((void)(p))

#define RtlZeroMemory(destination, length) memset((destination), 0, (length))
#define RtlFillMemory(destination, length, fill) memset((destination), (fill), (length))
// memcpy requires that the two regions do not overlap; overlapping copies need RtlMoveMemory
// below.
#define RtlCopyMemory(destination, source, length) memcpy((destination), (source), (length))
#define RtlMoveMemory(destination, source, length) memmove((destination), (source), (length))
// True when all bytes match, and also true when length is 0.
#define RtlEqualMemory(a, b, length) (memcmp((a), (b), (length)) == 0)

// ---- Status codes ----
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)
// The top two bits hold the severity: 0 success, 1 informational, 2 warning, 3 error. For example,
// STATUS_BUFFER_OVERFLOW (0x80000005) shifts to 2, a warning, and NT_SUCCESS is false for it
// because the value is negative.
#define NT_INFORMATION(status) ((static_cast<ULONG>(status) >> 30) == 1)
#define NT_WARNING(status) ((static_cast<ULONG>(status) >> 30) == 2)
#define NT_ERROR(status) ((static_cast<ULONG>(status) >> 30) == 3)

// Goes through ULONG so that hex literals above 0x7FFFFFFF wrap to the negative NTSTATUS they
// denote.
#define VQ_NTSTATUS(value) (static_cast<NTSTATUS>(static_cast<ULONG>(value)))
#define STATUS_SUCCESS VQ_NTSTATUS(0x00000000)
#define STATUS_WAIT_0 VQ_NTSTATUS(0x00000000)
// STATUS_TIMEOUT and STATUS_PENDING are success codes, so NT_SUCCESS alone cannot tell a timed-out
// or pending wait from one that finished; compare against the code itself.
#define STATUS_TIMEOUT VQ_NTSTATUS(0x00000102)
#define STATUS_PENDING VQ_NTSTATUS(0x00000103)
#define STATUS_BUFFER_OVERFLOW VQ_NTSTATUS(0x80000005)
#define STATUS_DEVICE_BUSY VQ_NTSTATUS(0x80000011)
#define STATUS_UNSUCCESSFUL VQ_NTSTATUS(0xC0000001)
#define STATUS_NOT_IMPLEMENTED VQ_NTSTATUS(0xC0000002)
#define STATUS_INVALID_HANDLE VQ_NTSTATUS(0xC0000008)
#define STATUS_INVALID_PARAMETER VQ_NTSTATUS(0xC000000D)
#define STATUS_NO_SUCH_DEVICE VQ_NTSTATUS(0xC000000E)
#define STATUS_INVALID_DEVICE_REQUEST VQ_NTSTATUS(0xC0000010)
#define STATUS_END_OF_FILE VQ_NTSTATUS(0xC0000011)
#define STATUS_MORE_PROCESSING_REQUIRED VQ_NTSTATUS(0xC0000016)
#define STATUS_NO_MEMORY VQ_NTSTATUS(0xC0000017)
#define STATUS_ACCESS_DENIED VQ_NTSTATUS(0xC0000022)
#define STATUS_BUFFER_TOO_SMALL VQ_NTSTATUS(0xC0000023)
#define STATUS_OBJECT_TYPE_MISMATCH VQ_NTSTATUS(0xC0000024)
#define STATUS_OBJECT_NAME_NOT_FOUND VQ_NTSTATUS(0xC0000034)
#define STATUS_DELETE_PENDING VQ_NTSTATUS(0xC0000056)
#define STATUS_INSUFFICIENT_RESOURCES VQ_NTSTATUS(0xC000009A)
#define STATUS_DEVICE_NOT_CONNECTED VQ_NTSTATUS(0xC000009D)
#define STATUS_DEVICE_NOT_READY VQ_NTSTATUS(0xC00000A3)
#define STATUS_PIPE_DISCONNECTED VQ_NTSTATUS(0xC00000B0)
#define STATUS_IO_TIMEOUT VQ_NTSTATUS(0xC00000B5)
#define STATUS_NOT_SUPPORTED VQ_NTSTATUS(0xC00000BB)
#define STATUS_DEVICE_DOES_NOT_EXIST VQ_NTSTATUS(0xC00000C0)
#define STATUS_INTERNAL_ERROR VQ_NTSTATUS(0xC00000E5)
#define STATUS_CANCELLED VQ_NTSTATUS(0xC0000120)
#define STATUS_INVALID_DEVICE_STATE VQ_NTSTATUS(0xC0000184)
#define STATUS_INVALID_BUFFER_SIZE VQ_NTSTATUS(0xC0000206)
#define STATUS_NOT_FOUND VQ_NTSTATUS(0xC0000225)
#define STATUS_DEVICE_REMOVED VQ_NTSTATUS(0xC00002B6)

// ---- Device I/O control codes ----
#define CTL_CODE(type, function, method, access)                                                             \
    (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))
// The transfer method sits in the low two bits. For example, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800,
// METHOD_BUFFERED, FILE_ANY_ACCESS) is 0x220000 | 0x2000 = 0x222000, whose low bits give 0,
// buffered.
#define METHOD_FROM_CTL_CODE(code) (static_cast<ULONG>((code)&3))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2
#define FILE_DEVICE_UNKNOWN 0x00000022

#define IO_NO_INCREMENT 0
#define IO_SOUND_INCREMENT 8

// ---- Access rights ----
#define SYNCHRONIZE 0x00100000UL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000UL
#define STANDARD_RIGHTS_READ 0x00020000UL
// Read and write share the same standard right, so these two values are equal.
#define STANDARD_RIGHTS_WRITE 0x00020000UL
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define KEY_QUERY_VALUE 0x0001UL
#define KEY_SET_VALUE 0x0002UL
#define KEY_CREATE_SUB_KEY 0x0004UL
#define KEY_ENUMERATE_SUB_KEYS 0x0008UL
#define KEY_NOTIFY 0x0010UL
// Works out to 0x20000 | 0x1 | 0x8 | 0x10 = 0x20019, and KEY_WRITE to 0x20006.
#define KEY_READ (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY)
#define KEY_WRITE (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY)
#define KEY_ALL_ACCESS 0x000F003FUL
// Works out to 0xF0000 | 0x100000 | 0xFFFF = 0x1FFFFF.
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFUL)

// ---- IRQL ----
#define PASSIVE_LEVEL 0
// LOW_LEVEL equals PASSIVE_LEVEL. A test of >= DISPATCH_LEVEL covers every level from 2 up to
// HIGH_LEVEL.
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

extern "C"
{

    KIRQL KeGetCurrentIrql(void);
    // OldIrql receives the level to hand back to KeLowerIrql afterwards.
    void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
    void KeLowerIrql(KIRQL NewIrql);
    KIRQL KeRaiseIrqlToDpcLevel(void);

    // Paged code must never run at dispatch level; the stand-in checks it where the real kernel would fault.
    void VqKmdfCheckPagedCode(const char* function);
    // A failed kernel assertion ends the process with the expression and its place.
    void VqKmdfAssertFailed(const char* expression, const char* file, int line);

} // extern "C"

// Passes __func__ so that a breach names the function it happened in.
#define PAGED_CODE() VqKmdfCheckPagedCode(__func__)
// Expands to nothing, so no check is made.
#define PAGED_CODE_LOCKED() ((void)0)
// Not tied to a debug build, so the expression, with any side effects, is evaluated in every
// build.
#define ASSERT(expression) ((expression) ? (void)0 : VqKmdfAssertFailed(#expression, __FILE__, __LINE__))
#define NT_ASSERT(expression) ASSERT(expression)
// The double-parenthesis form passes all arguments as one macro argument, so they are dropped
// without being evaluated.
#define KdPrint(arguments) ((void)0)
#define KdPrintEx(arguments) ((void)0)

// ---- Dispatcher objects ----
typedef struct _LIST_ENTRY
{
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _DISPATCHER_HEADER
{
    UCHAR Type;
    UCHAR Reserved[3];
    // volatile only stops the compiler from caching reads; it gives no atomicity, so concurrent
    // updates need the interlocked helpers below.
    volatile LONG SignalState;
    LIST_ENTRY WaitListHead; // the threads waiting on the object, oldest first
    PVOID Implementation;    // set up by the initialising call; zero means not initialised
} DISPATCHER_HEADER;

typedef enum _EVENT_TYPE
{
    NotificationEvent,
    SynchronizationEvent
} EVENT_TYPE;

typedef struct _KEVENT
{
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

// Only three reasons are declared, each with its kernel value, which is why they are not in
// numeric order.
typedef enum _KWAIT_REASON
{
    Executive = 0,
    UserRequest = 6,
    Suspended = 5
} KWAIT_REASON;

typedef enum _MODE
{
    KernelMode,
    UserMode,
    MaximumMode
} MODE;

typedef struct _KTHREAD* PKTHREAD;
typedef struct _ETHREAD* PETHREAD;
typedef struct _OBJECT_TYPE* POBJECT_TYPE;
typedef struct _OBJECT_ATTRIBUTES* POBJECT_ATTRIBUTES;
typedef struct _OBJECT_HANDLE_INFORMATION* POBJECT_HANDLE_INFORMATION;
typedef struct _CLIENT_ID
{
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

typedef VOID KSTART_ROUTINE(_In_ PVOID StartContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

// A spin lock is a pointer-sized integer that KeInitializeSpinLock sets up before its first
// acquire.
typedef ULONG_PTR KSPIN_LOCK;
typedef KSPIN_LOCK* PKSPIN_LOCK;
// The shared or exclusive lock is a 32-bit value that starts at zero before first use.
typedef volatile LONG EX_SPIN_LOCK;
typedef EX_SPIN_LOCK* PEX_SPIN_LOCK;

typedef struct _PROCESSOR_NUMBER
{
    USHORT Group;
    UCHAR Number;
    UCHAR Reserved;
} PROCESSOR_NUMBER, *PPROCESSOR_NUMBER;

typedef enum _POOL_TYPE
{
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolNx = 512
} POOL_TYPE;

// ExAllocatePool2 takes these bits in place of a POOL_TYPE; without POOL_FLAG_UNINITIALIZED it
// hands back zeroed memory.
typedef ULONG64 POOL_FLAGS;
#define POOL_FLAG_UNINITIALIZED 0x0000000000000002ULL
#define POOL_FLAG_NON_PAGED 0x0000000000000040ULL
#define POOL_FLAG_PAGED 0x0000000000000100ULL

typedef struct _IO_STATUS_BLOCK
{
    union {
        // Status and Pointer share storage, so writing one overwrites the other. Information is
        // pointer-wide, so it can hold either a count or a pointer.
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// Only declared, never defined, so drivers can hold IRP and MDL pointers but cannot reach their
// fields.
typedef struct _IRP IRP, *PIRP;

typedef struct _MDL MDL, *PMDL;
typedef enum _MM_PAGE_PRIORITY
{
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32
} MM_PAGE_PRIORITY;
#define MdlMappingNoExecute 0x40000000

typedef struct _DRIVER_OBJECT DRIVER_OBJECT, *PDRIVER_OBJECT;
typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
typedef NTSTATUS DRIVER_INITIALIZE(_In_ PDRIVER_OBJECT DriverObject, _In_ PUNICODE_STRING RegistryPath);
typedef DRIVER_INITIALIZE* PDRIVER_INITIALIZE;
typedef VOID DRIVER_UNLOAD(_In_ PDRIVER_OBJECT DriverObject);

// The pseudo handle -1 stands for the current process and is not a handle to close.
#define NtCurrentProcess() (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

extern "C"
{

    extern POBJECT_TYPE* PsThreadType;

    // Events and waits.
    void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
    // Returns the event's previous signal state.
    LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
    // Timeout is in 100-nanosecond units, with a negative value meaning relative, so -10000000
    // waits one second. A null pointer waits without limit, and an expired wait returns
    // STATUS_TIMEOUT.
    NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                   BOOLEAN Alertable, PLARGE_INTEGER Timeout);

    // System threads and object references.
    NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess,
                                  POBJECT_ATTRIBUTES ObjectAttributes, HANDLE ProcessHandle,
                                  PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine, PVOID StartContext);
    // Never returns, so its NTSTATUS result is never seen by the caller.
    [[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);
    // Each successful reference must be balanced by one ObDereferenceObject.
    NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                       KPROCESSOR_MODE AccessMode, PVOID* Object,
                                       POBJECT_HANDLE_INFORMATION HandleInformation);
    LONG_PTR ObDereferenceObject(PVOID Object);
    NTSTATUS ZwClose(HANDLE Handle);
    NTSTATUS ZwWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout);
    HANDLE PsGetCurrentThreadId(void);
    // The process that issued a request (in the stand-in: the process that opened its file).
    ULONG IoGetRequestorProcessId(PIRP Irp);
    PETHREAD PsGetCurrentThread(void);
    ULONG KeGetCurrentProcessorNumberEx(PPROCESSOR_NUMBER ProcNumber);
    ULONG KeGetCurrentProcessorNumber(void);

    // Spin locks.
    void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
    // Returns the previous IRQL to pass to KeReleaseSpinLock. The AtDpcLevel pair leaves IRQL
    // unchanged and requires the caller to be at DISPATCH_LEVEL already.
    KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
    void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
    void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
    void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
    KIRQL ExAcquireSpinLockShared(PEX_SPIN_LOCK SpinLock);
    void ExReleaseSpinLockShared(PEX_SPIN_LOCK SpinLock, KIRQL OldIrql);
    KIRQL ExAcquireSpinLockExclusive(PEX_SPIN_LOCK SpinLock);
    void ExReleaseSpinLockExclusive(PEX_SPIN_LOCK SpinLock, KIRQL OldIrql);
    void ExAcquireSpinLockSharedAtDpcLevel(PEX_SPIN_LOCK SpinLock);
    void ExReleaseSpinLockSharedFromDpcLevel(PEX_SPIN_LOCK SpinLock);
    void ExAcquireSpinLockExclusiveAtDpcLevel(PEX_SPIN_LOCK SpinLock);
    void ExReleaseSpinLockExclusiveFromDpcLevel(PEX_SPIN_LOCK SpinLock);

    // Pool.
    PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
    PVOID ExAllocatePool2(POOL_FLAGS Flags, SIZE_T NumberOfBytes, ULONG Tag);
    void ExFreePoolWithTag(PVOID P, ULONG Tag);
    void ExFreePool(PVOID P);

    // Memory descriptor lists of direct I/O.
    PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);
    ULONG MmGetMdlByteCount(PMDL Mdl);

    // Waits (PASSIVE_LEVEL) until every DPC queued so far has run.
    void KeFlushQueuedDpcs(void);

    // Time.
    LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
    // System time is counted in 100-nanosecond units.
    void KeQuerySystemTimePrecise(PLARGE_INTEGER CurrentTime);
    void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);

} // extern "C"

// Stores the previous IRQL through oldIrql, so oldIrql must point to valid storage.
#define KeAcquireSpinLock(lock, oldIrql) (*(oldIrql) = KeAcquireSpinLockRaiseToDpc(lock))

// ---- Interlocked operations ----
inline LONG InterlockedIncrement(LONG volatile* target)
{
    // Returns the new value: 0 becomes 1 and 1 is returned. The decrement below likewise returns
    // the new value, so a result of 0 marks the last release.
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* target)
{
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    // Returns the value held before the exchange.
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    // On success comparand keeps the old value; on failure the builtin writes the current value
    // into it. Either way the return is the value found, and the swap happened exactly when that
    // equals the comparand passed in. For example, target 5, comparand 5, exchange 9: target
    // becomes 9 and 5 is returned. Note that exchange comes before comparand.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG InterlockedOr(LONG volatile* target, LONG value)
{
    // Returns the value before the OR, unlike InterlockedIncrement, which returns the result;
    // InterlockedAnd likewise returns the prior value.
    return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAnd(LONG volatile* target, LONG value)
{
    return __atomic_fetch_and(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* target)
{
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value)
{
    // Returns the value before the addition.
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand)
{
    // Same return rule as InterlockedCompareExchange, for pointers.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Whole reads and writes of shared 32-bit values, without or with ordering.
inline ULONG ReadULongNoFence(ULONG const volatile* source)
{
    // Relaxed: the read is atomic as a whole but not ordered against other memory, which suits a
    // flag or counter read only for its own value.
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}
inline void WriteULongNoFence(ULONG volatile* destination, ULONG value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}
inline LONG ReadLongNoFence(LONG const volatile* source)
{
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}
inline void WriteLongNoFence(LONG volatile* destination, LONG value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}
inline ULONG ReadULongAcquire(ULONG const volatile* source)
{
    // Pairs with WriteULongRelease: whatever was written before the release store is visible after
    // an acquire load that sees the stored value.
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}
inline void WriteULongRelease(ULONG volatile* destination, ULONG value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELEASE);
}
inline BOOLEAN ReadBooleanNoFence(BOOLEAN const volatile* source)
{
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}
inline void WriteBooleanNoFence(BOOLEAN volatile* destination, BOOLEAN value)
{
    __atomic_store_n(destination, value, __ATOMIC_RELAXED);
}
// A full two-way fence, stronger than either acquire or release alone.
#define KeMemoryBarrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)
// These generic forms accept any width the __atomic builtins support, for values that lack a typed
// helper above.
#define ReadNoFence(address) __atomic_load_n((address), __ATOMIC_RELAXED)
#define ReadAcquire(address) __atomic_load_n((address), __ATOMIC_ACQUIRE)
#define WriteRelease(address, value) __atomic_store_n((address), (value), __ATOMIC_RELEASE)
