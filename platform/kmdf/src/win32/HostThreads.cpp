#include <vq/kmdf/HostThreads.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

// The system's own relative sleep in 100 ns units: Sleep and the timers of user32 and kernel32 count
// whole milliseconds, a microframe is an eighth of one.
extern "C" __declspec(dllimport) LONG WINAPI NtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval);

namespace vq::kmdf::host
{
namespace
{

using HostVersion = void(CDECL*)(const char** system, const char** release);

// Wine keeps thread priorities to itself: the Linux scheduler sees every thread of the process alike.
// There the thread asks Linux directly for the least niceness it may have (a system call with a
// Linux number is only made once Wine has said that it runs on Linux, on x86-64).
bool OnWineOverLinux()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return false;
    const auto version = reinterpret_cast<HostVersion>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
    if (version == nullptr)
        return false;
    const char* system = nullptr;
    const char* release = nullptr;
    version(&system, &release);
    return system != nullptr && std::strcmp(system, "Linux") == 0;
}

#if defined(__x86_64__)
bool SetLinuxNiceness(int niceness)
{
    constexpr long long SetPriority = 141; // setpriority(PRIO_PROCESS, 0 = this thread, niceness)
    long long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(SetPriority), "D"(0LL), "S"(0LL), "d"(static_cast<long long>(niceness))
                 : "rcx", "r11", "memory");
    return result == 0;
}
#else
bool SetLinuxNiceness(int)
{
    return false;
}
#endif

bool OnWine()
{
    static const bool wine = OnWineOverLinux();
    return wine;
}

// The least niceness from `best` up to 0 (exclusive) that Linux grants.
bool LeastLinuxNiceness(int best)
{
    for (int niceness = best; niceness < 0; niceness += 5)
        if (SetLinuxNiceness(niceness))
            return true;
    return false;
}

// Serving threads at -20; a time-critical thread of the program below them, above ordinary work.
constexpr int ServingNiceness = -20;
constexpr int TimeCriticalNiceness = -15;

} // namespace

bool RaiseToServingLevel()
{
    const bool raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != FALSE;
    return OnWine() ? LeastLinuxNiceness(ServingNiceness) : raised;
}

void HonourThreadPriority()
{
    thread_local bool honoured = false;
    if (honoured || !OnWine())
        return;
    honoured = true;
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL)
        LeastLinuxNiceness(TimeCriticalNiceness);
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return;
    LARGE_INTEGER interval;
    interval.QuadPart = -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100);
    NtDelayExecution(FALSE, &interval);
}

} // namespace vq::kmdf::host
