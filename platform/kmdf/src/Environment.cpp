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
