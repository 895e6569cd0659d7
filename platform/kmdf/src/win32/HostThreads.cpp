#include <vq/kmdf/HostThreads.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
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
// There the thread asks Linux directly for its place (a system call with a Linux number is only made
// once Wine has said that it runs on Linux, on x86-64).
bool OnWineOverLinux()
{
#if defined(__x86_64__)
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
#else
    return false;
#endif
}

bool OnWine()
{
    static const bool wine = OnWineOverLinux();
    return wine;
}

thread_local uint64_t systemCalls = 0;

#if defined(__x86_64__)
long long LinuxCall(long long number, long long first, long long second, long long third)
{
    ++systemCalls;
    long long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third)
                 : "rcx", "r11", "memory");
    return result;
}
#else
long long LinuxCall(long long, long long, long long, long long)
{
    return -1;
}
#endif

constexpr long long ClockGetTimeCall = 228;   // clock_gettime(clock, &timespec)
constexpr long long ThreadProcessorClock = 3; // CLOCK_THREAD_CPUTIME_ID
constexpr long long GetPriorityCall = 140;    // getpriority(PRIO_PROCESS, 0 = this thread)
constexpr long long SetPriorityCall = 141;    // setpriority(PRIO_PROCESS, 0 = this thread, niceness)
constexpr long long SetSchedulerCall = 144;   // sched_setscheduler(0 = this thread, policy, &param)
constexpr long long OrdinaryPolicy = 0;       // SCHED_OTHER
constexpr long long FixedPriorityPolicy = 1;  // SCHED_FIFO

enum class Level
{
    Ordinary,
    TimeCritical,
    Serving
};

// A fixed-priority class where the system grants one: there a serving thread runs the moment it is
// woken, whatever else the machine does, as a DPC does. The Wine server, which every wait and wake of
// the process passes through, is given a higher one by the scripts that start it. Where the system
// refuses, the least niceness it grants.
struct Place
{
    int fixedPriority;
    int niceness;
};
constexpr Place PlaceOf(Level level)
{
    switch (level)
    {
    case Level::Serving:
        return {20, -20};
    case Level::TimeCritical:
        return {10, -15};
    case Level::Ordinary:
        break;
    }
    return {0, 0};
}

bool SetFixedPriority(int priority)
{
    const int param = priority;
    return LinuxCall(SetSchedulerCall, 0, FixedPriorityPolicy, reinterpret_cast<long long>(&param)) == 0;
}

bool SetNiceness(int niceness)
{
    return LinuxCall(SetPriorityCall, 0, 0, niceness) == 0;
}

// The niceness the thread had before it was first moved (getpriority's system call answers 20 minus
// the niceness).
int OriginalNiceness()
{
    thread_local const int original = 20 - static_cast<int>(LinuxCall(GetPriorityCall, 0, 0, 0));
    return original;
}

// Set once the system has refused a fixed-priority class: every thread then uses niceness.
std::atomic<bool> fixedRefused{false};

// Niceness runs from -20 to 19: neither is one.
constexpr int Unknown = 100;
constexpr int NoneGranted = 20;
// The niceness the system granted the first thread it moved to each raised level (time-critical,
// serving): every later move asks for that alone.
std::atomic<int> grantedNiceness[2] = {Unknown, Unknown};

bool SetGrantedNiceness(Level level, int wanted, int original)
{
    std::atomic<int>& granted = grantedNiceness[level == Level::Serving ? 1 : 0];
    const int known = granted.load(std::memory_order_relaxed);
    if (known != Unknown)
        return known < original && SetNiceness(known);
    for (int niceness = wanted; niceness < original; niceness += 5)
        if (SetNiceness(niceness))
        {
            granted.store(niceness, std::memory_order_relaxed);
            return true;
        }
    granted.store(NoneGranted, std::memory_order_relaxed);
    return false;
}

bool Apply(Level level)
{
    const int original = OriginalNiceness();
    if (level == Level::Ordinary)
    {
        if (fixedRefused)
            return SetNiceness(original);
        // Back to the time-sharing class, which keeps the thread's niceness.
        const int param = 0;
        return LinuxCall(SetSchedulerCall, 0, OrdinaryPolicy, reinterpret_cast<long long>(&param)) == 0;
    }
    const Place place = PlaceOf(level);
    if (!fixedRefused)
    {
        if (SetFixedPriority(place.fixedPriority))
            return true;
        fixedRefused = true;
    }
    return SetGrantedNiceness(level, place.niceness, original);
}

thread_local Level base = Level::Ordinary;
thread_local int sections = 0;           // serving sections the thread is in
thread_local bool sectionRaised = false; // the outermost section's move took

} // namespace

bool RaiseToServingLevel()
{
    if (!OnWine())
        return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != FALSE;
    base = Level::Serving;
    return Apply(Level::Serving);
}

void HonourThreadPriority()
{
    thread_local bool honoured = false;
    if (honoured || !OnWine())
        return;
    honoured = true;
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL && base == Level::Ordinary)
    {
        base = Level::TimeCritical;
        if (sections == 0)
            Apply(base);
    }
}

void EnterServingSection()
{
    if (base == Level::Serving || !OnWine())
        return;
    if (sections++ == 0)
        sectionRaised = Apply(Level::Serving);
}

void LeaveServingSection()
{
    if (base == Level::Serving || sections == 0)
        return;
    if (--sections == 0 && sectionRaised)
    {
        sectionRaised = false;
        Apply(base);
    }
}

uint64_t SystemCallsOfThisThread()
{
    return systemCalls;
}

std::optional<std::chrono::nanoseconds> ProcessorTimeOfThisThread()
{
    // Windows counts a thread's time in scheduler ticks of milliseconds; Linux, under Wine, to the
    // nanosecond.
    if (!OnWine())
        return std::nullopt;
    struct
    {
        long long seconds;
        long long nanoseconds;
    } used{};
    if (LinuxCall(ClockGetTimeCall, ThreadProcessorClock, reinterpret_cast<long long>(&used), 0) != 0)
        return std::nullopt;
    return std::chrono::seconds(used.seconds) + std::chrono::nanoseconds(used.nanoseconds);
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return;
    LARGE_INTEGER interval;
    interval.QuadPart =
        -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100);
    NtDelayExecution(FALSE, &interval);
}

} // namespace vq::kmdf::host
