#include "Environment.h"

#include <atomic>

#include "Diagnostics.h"

namespace vq::kmdf::detail
{
namespace
{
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
    if (environment != nullptr && !installed.compare_exchange_strong(expected, environment))
        Fail("a second simulated bus was created while one exists");
    if (environment == nullptr)
        installed.store(nullptr);
}

bool TakeFailure(const char* function, NTSTATUS& status)
{
    Environment& environment = Env();
    std::lock_guard lock(environment.mutex);
    auto found = environment.failures.find(function);
    if (found == environment.failures.end())
        return false;
    status = static_cast<NTSTATUS>(found->second.first);
    if (--found->second.second == 0)
        environment.failures.erase(found);
    return true;
}

void RegisterBuffer(const void* address, size_t size)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    std::lock_guard lock(environment->mutex);
    environment->buffers[reinterpret_cast<uintptr_t>(address)] = size;
}

void RequireUnpinned(const void* address, size_t size, const char* what)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    const auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(environment->mutex);
    for (auto& [pinStart, pinSize] : environment->pinned)
        if (pinStart < start + (size == 0 ? 1 : size) && start < pinStart + pinSize)
            Fail("%s: the memory at %p is still in use by an isochronous URB in flight (free a URB's "
                 "memory and buffer only after its completion)",
                 what, address);
}

void ForgetBuffer(const void* address)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || address == nullptr)
        return;
    std::lock_guard lock(environment->mutex);
    environment->buffers.erase(reinterpret_cast<uintptr_t>(address));
}

bool IsLiveBuffer(const void* address, size_t size)
{
    Environment& environment = Env();
    const auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(environment.mutex);
    auto found = environment.buffers.upper_bound(start);
    if (found == environment.buffers.begin())
        return false;
    --found;
    return start >= found->first && start + size <= found->first + found->second;
}

void PinBuffer(const void* address, size_t size)
{
    Environment& environment = Env();
    std::lock_guard lock(environment.mutex);
    environment.pinned.emplace(reinterpret_cast<uintptr_t>(address), size);
}

void UnpinBuffer(const void* address, size_t size)
{
    Environment& environment = Env();
    const auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(environment.mutex);
    auto range = environment.pinned.equal_range(start);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == size)
        {
            environment.pinned.erase(it);
            return;
        }
}

std::string FormatTag(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace vq::kmdf::detail
