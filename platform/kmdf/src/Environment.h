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
    std::map<std::string, std::pair<uint32_t, int>> failures; // function -> (status, calls left)
    std::unordered_map<void*, PoolBlock> pool;
    int runningThreads = 0;
    // Memory the driver may hand to a transfer (pool blocks, memory objects, object contexts), and the
    // parts of it that transfers in flight use, by start address.
    std::map<uintptr_t, size_t> buffers;
    std::multimap<uintptr_t, size_t> pinned;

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
// True when [address, address + size) lies within one live block.
bool IsLiveBuffer(const void* address, size_t size);
// Marks memory as used by a transfer in flight, and releases the mark.
void PinBuffer(const void* address, size_t size);
void UnpinBuffer(const void* address, size_t size);

// True (with the status) when the next call of `function` is to fail.
bool TakeFailure(const char* function, NTSTATUS& status);

std::string FormatTag(ULONG tag);

} // namespace vq::kmdf::detail
