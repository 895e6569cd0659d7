#pragma once
// The locks and condition variables of the bus's threads and of the objects they share with the
// driver's callers. In the Windows build the C++ library's own go through its POSIX thread layer,
// which under Wine waits and wakes through the Wine server: a contended lock or a wake-up then costs
// a round trip to another process, hundreds of microseconds on a busy machine, where a kernel's
// dispatcher takes a few. The system's slim reader/writer locks and condition variables wait within
// the process (on futexes under Wine), so the Windows build uses those, and a thread holding one runs
// at the serving threads' level until it lets go (HostThreads.h), as a spin lock's holder keeps its
// processor. The host build uses the C++ library's, which are the machine's own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(_WIN32)
#include <atomic>
#include <cstdint>
#endif

namespace vq::kmdf::host
{

#if defined(_WIN32)

class Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

protected:
    friend class ConditionVariable;
    void* lock_ = nullptr; // an SRWLOCK: one pointer, zero when free
};

class SharedMutex : public Mutex
{
public:
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();
};

// A lock its holder may take again; released when every take has been given back.
class RecursiveMutex
{
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    Mutex lock_;
    std::atomic<uint32_t> owner_{0}; // the holder's thread id, 0 when free
    uint32_t depth_ = 0;
};

class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one() noexcept;
    void notify_all() noexcept;

    void wait(std::unique_lock<Mutex>& lock) { WaitMilliseconds(lock, Infinite); }
    template <typename Predicate> void wait(std::unique_lock<Mutex>& lock, Predicate done)
    {
        while (!done())
            wait(lock);
    }

    template <typename Clock, typename Duration>
    std::cv_status wait_until(std::unique_lock<Mutex>& lock,
                              const std::chrono::time_point<Clock, Duration>& deadline)
    {
        const auto now = Clock::now();
        if (now >= deadline)
            return std::cv_status::timeout;
        // Whole milliseconds, rounded up: the wait never ends before the deadline by the rounding.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        WaitMilliseconds(lock, left >= Infinite ? Infinite - 1 : static_cast<unsigned long>(left));
        return Clock::now() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool wait_until(std::unique_lock<Mutex>& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                    Predicate done)
    {
        while (!done())
            if (wait_until(lock, deadline) == std::cv_status::timeout)
                return done();
        return true;
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(std::unique_lock<Mutex>& lock, const std::chrono::duration<Rep, Period>& timeout,
                  Predicate done)
    {
        return wait_until(lock, std::chrono::steady_clock::now() + timeout, std::move(done));
    }

private:
    static constexpr unsigned long Infinite = 0xFFFFFFFFul;
    void WaitMilliseconds(std::unique_lock<Mutex>& lock, unsigned long milliseconds);

    void* variable_ = nullptr; // a CONDITION_VARIABLE: one pointer
};

#else

using Mutex = std::mutex;
using SharedMutex = std::shared_mutex;
using RecursiveMutex = std::recursive_mutex;
using ConditionVariable = std::condition_variable;

#endif

} // namespace vq::kmdf::host
