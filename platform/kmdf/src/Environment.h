#pragma once
// What the kernel services of the stand-in act on: the one bus of the process, its clock and
// Parameters key, the pool and thread bookkeeping, and injected failures.
#include <wdm.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/ParametersKey.h>
#include <vq/kmdf/SpinLockTrace.h>

namespace vq::kmdf::detail
{

struct DriverObject;
class Isochronous;
class IoManager;
class Pnp;
class Processors;

struct PoolBlock
{
    size_t size;
    ULONG tag;
};

struct Environment
{
    BusClock* clock = nullptr;
    ParametersKey* parameters = nullptr;
    Pnp* pnp = nullptr;
    IoManager* io = nullptr;
    Processors* processors = nullptr;
    Isochronous* isochronous = nullptr;
    DriverObject* driver = nullptr;
    bool tracing = false;

    std::mutex mutex;
    std::map<std::string, std::pair<uint32_t, int>, std::less<>> failures; // function -> (status, calls left)
    std::unordered_map<void*, PoolBlock> pool;
    int runningThreads = 0;
    // Memory the driver may hand to a transfer (pool blocks, memory objects, object contexts), by
    // start address, and a count of the blocks freed so far (see LiveBufferCheck).
    std::map<uintptr_t, size_t> buffers;
    std::atomic<uint64_t> buffersFreed{0};
    // Injected failures armed, so that calls without one need no lock.
    std::atomic<int> failuresArmed{0};

    // The spin-lock trace (Bus::TraceSpinLocks), under its own mutex: locks are taken everywhere.
    std::atomic<bool> tracingSpinLocks{false};
    std::mutex spinLockTraceMutex;
    std::vector<SpinLockUse> spinLockTrace;
    // How long the driver's DPCs and completion routines have run (Bus::DispatchTime).
    std::atomic<int64_t> dispatchNanoseconds{0};
};

// The bus's environment; aborts when no bus exists.
Environment& Env();
// The bus's environment, or null.
Environment* CurrentEnv();
void Install(Environment* environment);

// Live memory: registered when allocated, forgotten when freed. Freeing memory that a transfer in
// flight still uses ends the process (`what` names the freeing call).
void RegisterBuffer(const void* address, size_t size);
void RequireUnpinned(const void* address, size_t size, const char* what);
void ForgetBuffer(const void* address);

// The latest range one sender found live, valid until any block is freed: a request that sends the
// same buffer again and again finds it live without a lookup.
struct LiveBufferCheck
{
    const void* address = nullptr;
    size_t size = 0;
    uint64_t freedBefore = UINT64_MAX;
};
// True when [address, address + size) lies within one live block.
bool IsLiveBuffer(const void* address, size_t size, LiveBufferCheck& latest);

// True (with the status) when the next call of `function` is to fail.
bool TakeFailure(const char* function, NTSTATUS& status);

std::string FormatTag(ULONG tag);

} // namespace vq::kmdf::detail
