#include <vq/kmdf/HostThreads.h>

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

thread_local bool serving = false;
thread_local int sections = 0;
thread_local int niceness = 0; // what a thread raised to DISPATCH_LEVEL returns to

id_t ThisThread()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}

bool Raise()
{
    // Niceness rather than a fixed-priority class: the host build's tests run many buses side by
    // side, and a fixed-priority thread that ran away would hold a processor for good.
    for (int level = ServingNiceness; level < 0; level += 5)
        if (setpriority(PRIO_PROCESS, ThisThread(), level) == 0)
            return true;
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
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, ThisThread());
    niceness = errno == 0 ? current : 0;
    Raise();
}

void LeaveServingSection()
{
    if (serving || sections == 0 || --sections > 0)
        return;
    setpriority(PRIO_PROCESS, ThisThread(), niceness);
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
