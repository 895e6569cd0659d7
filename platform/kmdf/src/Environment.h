#pragma once
// What the kernel services of the stand-in act on: the one bus of the process, its clock and
// Parameters key, the pool and thread bookkeeping, and injected failures.
#include <wdm.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/ParametersKey.h>

namespace vq::kmdf::detail
{

struct DriverObject;
class IoManager;
class Pnp;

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
    DriverObject* driver = nullptr;
    bool tracing = false;

    std::mutex mutex;
    std::map<std::string, std::pair<uint32_t, int>> failures; // function -> (status, calls left)
    std::unordered_map<void*, PoolBlock> pool;
    int runningThreads = 0;
};

// The bus's environment; aborts when no bus exists.
Environment& Env();
void Install(Environment* environment);

// True (with the status) when the next call of `function` is to fail.
bool TakeFailure(const char* function, NTSTATUS& status);

std::string FormatTag(ULONG tag);

} // namespace vq::kmdf::detail
