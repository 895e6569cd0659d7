#include <vq/kmdf/HostThreads.h>

#include <atomic>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vq::kmdf::host
{
namespace
{
// The serving threads' niceness, or the least the system grants above it.
constexpr int ServingNiceness = -20;
// Niceness runs from -20 to 19: neither is one.
constexpr int Unknown = 100;
constexpr int NoneGranted = 20;

thread_local uint64_t systemCalls = 0;
thread_local bool serving = false; // raised for good
thread_local int sections = 0;
thread_local bool sectionRaised = false; // the outermost section's raise took
thread_local id_t self = 0;
thread_local int ownNiceness = Unknown; // what a thread raised to DISPATCH_LEVEL returns to

// The niceness the system granted the first thread it raised: every later raise asks for that alone.
std::atomic<int> grantedNiceness{Unknown};

id_t ThisThread()
{
    if (self == 0)
    {
        ++systemCalls;
        self = static_cast<id_t>(syscall(SYS_gettid));
    }
    return self;
}

bool SetNiceness(int niceness)
{
    ++systemCalls;
    return setpriority(PRIO_PROCESS, ThisThread(), niceness) == 0;
}

int OwnNiceness()
{
    if (ownNiceness == Unknown)
    {
        ++systemCalls;
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, ThisThread());
        ownNiceness = errno == 0 ? current : 0;
    }
    return ownNiceness;
}

bool Raise()
{
    // Niceness rather than a fixed-priority class: the host build's tests run many buses side by
    // side, and a fixed-priority thread that ran away would hold a processor for good.
    const int granted = grantedNiceness.load(std::memory_order_relaxed);
    if (granted == NoneGranted)
        return false;
    // Learnt before the first move, so that the thread can return to it.
    const int own = OwnNiceness();
    if (granted != Unknown)
        return granted < own && SetNiceness(granted);
    for (int level = ServingNiceness; level < 0; level += 5)
        if (SetNiceness(level))
        {
            grantedNiceness.store(level, std::memory_order_relaxed);
            return true;
        }
    // Nothing above ordinary work is granted: raises are left alone from now on.
    grantedNiceness.store(NoneGranted, std::memory_order_relaxed);
    return false;
}
} // namespace

bool RaiseToServingLevel()
{
    serving = Raise();
    return serving;
}

void HonourThreadPriority()
{
    // The host build's threads are the machine's own: their priorities need no go-between.
}

void EnterServingSection()
{
    if (serving || sections++ > 0)
        return;
    sectionRaised = Raise();
}

void LeaveServingSection()
{
    if (serving || sections == 0 || --sections > 0 || !sectionRaised)
        return;
    sectionRaised = false;
    SetNiceness(ownNiceness);
}

uint64_t SystemCallsOfThisThread()
{
    return systemCalls;
}

std::optional<std::chrono::nanoseconds> ProcessorTimeOfThisThread()
{
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC here; an absolute sleep on it does not drift when interrupted.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
    {
    }
}

} // namespace vq::kmdf::host
