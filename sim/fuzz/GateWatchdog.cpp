/*
 * A detached thread polls how long the bus's PnP gate has been held and, once the hold passes the
 * limit, dumps every thread's name and stack a single time for that hold. To get the other
 * threads' stacks, it sends each one a real-time signal. That thread's handler prints its own
 * stack and then records its id, and the dumping thread waits for that id before it signals the
 * next one. WatchPnpGate installs the handler, warms up the symbolizer and starts the thread, only
 * on its first call.
 */
#include "GateWatchdog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vq/kmdf/Bus.h>

namespace sim_test
{
namespace
{

// A hold is noticed at most one poll after it crosses the limit, and each signalled thread gets
// Answer to print before the dump moves on.
constexpr auto Limit = std::chrono::seconds(5);
constexpr auto Poll = std::chrono::milliseconds(200);
constexpr auto Answer = std::chrono::seconds(2);

// The thread whose handler has printed its stack last.
std::atomic<pid_t> printed{0};

int DumpSignal()
{
    // SIGRTMIN is evaluated at run time, hence a function rather than a constant.
    return SIGRTMIN + 4;
}

pid_t ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void PrintThisThread(int)
{
    // errno is restored so the interrupted thread's own calls see the value they set.
    const int saved = errno;
    __sanitizer_print_stack_trace();
    // The id is stored only after the stack is printed, so the waiter moves on only when that
    // output is complete.
    printed.store(ThisThread());
    errno = saved;
}

// Starts the sanitizer's symbolizer now, so that the stacks print at once when they are wanted.
void WarmUpSymbolizer()
{
    char text[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&WarmUpSymbolizer), "%p %F %L", text, sizeof text);
}

void PrintName(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(thread));
    // "?" stays when the name cannot be read, for example for a thread that has exited meanwhile.
    char name[32] = "?";
    if (FILE* file = std::fopen(path, "r"))
    {
        if (std::fgets(name, sizeof name, file) != nullptr)
            name[std::strcspn(name, "\n")] = '\0';
        std::fclose(file);
    }
    std::fprintf(stderr, "\n== thread %d (%s)\n", static_cast<int>(thread), name);
}

// Each thread in turn prints its own stack from the signal's handler; the next one is asked once it has
// finished, so that the stacks do not mix.
void PrintEveryThread(std::chrono::nanoseconds held)
{
    std::fprintf(stderr,
                 "\n==== the PnP manager has held a device's dispatch gate, or waited for it, for %.1f s; "
                 "every thread's stack follows\n",
                 std::chrono::duration<double>(held).count());
    const pid_t self = ThisThread();
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* entry = readdir(tasks))
    {
        // The entries "." and ".." parse to 0 and are skipped.
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        if (thread <= 0)
            continue;
        PrintName(thread);
        // The watchdog's own thread prints directly, since signalling itself would not be needed.
        if (thread == self)
        {
            __sanitizer_print_stack_trace();
            continue;
        }
        // When the signal cannot be sent, for example to a thread that has gone, there is nothing
        // to wait for.
        if (syscall(SYS_tgkill, getpid(), thread, DumpSignal()) != 0)
            continue;
        const auto deadline = std::chrono::steady_clock::now() + Answer;
        while (printed.load() != thread && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closedir(tasks);
    std::fputs("==== end of the threads' stacks\n", stderr);
    std::fflush(stderr);
}

void Watch()
{
    bool reported = false;
    for (;;)
    {
        std::this_thread::sleep_for(Poll);
        const auto held = vq::kmdf::Bus::PnpGateHeldFor();
        // Dropping below the limit re-arms the report, so a later hold is dumped again.
        if (held < Limit)
            reported = false;
        else if (!reported)
        {
            reported = true;
            PrintEveryThread(held);
        }
    }
}

} // namespace

void WatchPnpGate()
{
    // A function-local static is initialised once, even when several threads call at the same
    // time.
    static const bool started = [] {
        struct sigaction action = {};
        action.sa_handler = PrintThisThread;
        // SA_RESTART lets system calls interrupted in the signalled thread resume instead of
        // failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(DumpSignal(), &action, nullptr);
        WarmUpSymbolizer();
        std::thread(Watch).detach();
        return true;
    }();
    (void)started;
}

} // namespace sim_test
