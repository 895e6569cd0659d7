#include <vq/kmdf/HostThreads.h>

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vq::kmdf::host
{

bool RaiseToServingLevel()
{
    // Niceness rather than a fixed-priority class: a serving thread that spins on a spin lock held by
    // an ordinary thread must still let that thread run on its processor.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    for (int niceness = -20; niceness < 0; niceness += 5)
        if (setpriority(PRIO_PROCESS, thread, niceness) == 0)
            return true;
    return false;
}

void HonourThreadPriority()
{
    // The host build's threads are the machine's own: their priorities need no go-between.
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC here; an absolute sleep on it does not drift when interrupted.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
    {
    }
}

} // namespace vq::kmdf::host
