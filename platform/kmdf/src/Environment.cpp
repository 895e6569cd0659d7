/*
 * Holds the process's single installed Environment and the services built on it: injected
 * failures, the registry of live buffers, and pool-tag formatting. Install admits one environment
 * at a time. Env aborts when none is installed, while CurrentEnv returns null, which makes buffer
 * bookkeeping a no-op after teardown. Live buffers are kept in a map by start address under the
 * environment mutex. A freed-block counter lets IsLiveBuffer accept a sender's previous result
 * without taking that mutex.
 */
#include "Environment.h"

#include <atomic>
#include <string_view>

#include "Diagnostics.h"
#include "Isochronous.h"

namespace vq::kmdf::detail
{
namespace
{
// The pointer is atomic so Env and CurrentEnv can load it from any thread while Install changes
// it.
std::atomic<Environment*> installed{nullptr};
}

Environment& Env()
{
    Environment* environment = installed.load();
    if (environment == nullptr)
        Fail("a kernel or framework service was called while no simulated bus exists");
    return *environment;
}

Environment* CurrentEnv()
{
    return installed.load();
}

void Install(Environment* environment)
{
    Environment* expected = nullptr;
    // The exchange succeeds only from null, so a second bus aborts. Passing null always clears the
    // pointer.
    if (environment != nullptr && !installed.compare_exchange_strong(expected, environment))
        Fail("a second simulated bus was created while one exists");
    if (environment == nullptr)
        installed.store(nullptr);
}

bool TakeFailure(const char* function, NTSTATUS& status)
{
    Environment& environment = Env();
    // This is the fast path: with nothing armed, no lock is taken.
    if (environment.failuresArmed.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard lock(environment.mutex);
    auto found = environment.failures.find(std::string_view(function));
    if (found == environment.failures.end())
        return false;
    status = static_cast<NTSTATUS>(found->second.first);
    // The pair's second element counts the calls left. Armed with 2, the second matching call
    // erases the entry, and the armed count drops to the map's new size.
    if (--found->second.second == 0)
    {
        environment.failures.erase(found);
        environment.failuresArmed.store(static_cast<int>(environment.failures.size()),
                                        std::memory_order_release);
    }
    return true;
}

void RegisterBuffer(const void* address, size_t size)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    std::lock_guard lock(environment->mutex);
    // Registering the same address again overwrites its size.
    environment->buffers[reinterpret_cast<uintptr_t>(address)] = size;
}

void RequireUnpinned(const void* address, size_t size, const char* what)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    Isochronous* isochronous = environment->isochronous;
    if (isochronous != nullptr && isochronous->InUse(address, size))
        Fail("%s: the memory at %p is still in use by an isochronous URB in flight (free a URB's "
             "memory and buffer only after its completion)",
             what, address);
}

void ForgetBuffer(const void* address)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    // Counted first: a sender that still finds its latest check valid began before this free.
    environment->buffersFreed.fetch_add(1, std::memory_order_acq_rel);
    std::lock_guard lock(environment->mutex);
    environment->buffers.erase(reinterpret_cast<uintptr_t>(address));
}

bool IsLiveBuffer(const void* address, size_t size, LiveBufferCheck& latest)
{
    Environment& environment = Env();
    const uint64_t freed = environment.buffersFreed.load(std::memory_order_acquire);
    // The cached result holds only while no block has been freed since it was made. For example,
    // freedBefore 7 still matches while the counter reads 7.
    if (latest.freedBefore == freed && latest.address == address && latest.size == size)
        return true;
    const auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(environment.mutex);
    // upper_bound gives the first block starting after `start`. The block just before it is the
    // only one that can contain `start`.
    auto found = environment.buffers.upper_bound(start);
    if (found == environment.buffers.begin())
        return false;
    --found;
    // The whole range must fit inside that one block; spanning two adjacent blocks fails.
    if (start < found->first || start + size > found->first + found->second)
        return false;
    latest = {address, size, freed};
    return true;
}

std::string FormatTag(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        // The lowest byte prints first. Any byte outside printable ASCII becomes '?'.
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace vq::kmdf::detail
