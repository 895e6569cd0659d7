#include <vq/kmdf/HostSync.h>

#include <vq/kmdf/HostThreads.h>

#include <windows.h>

namespace vq::kmdf::host
{
namespace
{
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK Srw(void*& lock)
{
    return reinterpret_cast<PSRWLOCK>(&lock);
}

uint32_t ThisThread()
{
    return static_cast<uint32_t>(GetCurrentThreadId());
}
} // namespace

// A serving thread may wait for any of these locks: their holders run at its level while they hold
// them, as a spin lock's holder does, so that an ordinary thread that took one cannot be kept from
// letting go by the machine's other work.
void Mutex::lock()
{
    EnterServingSection();
    AcquireSRWLockExclusive(Srw(lock_));
}

bool Mutex::try_lock()
{
    EnterServingSection();
    if (TryAcquireSRWLockExclusive(Srw(lock_)) != FALSE)
        return true;
    LeaveServingSection();
    return false;
}

void Mutex::unlock()
{
    ReleaseSRWLockExclusive(Srw(lock_));
    LeaveServingSection();
}

void SharedMutex::lock_shared()
{
    EnterServingSection();
    AcquireSRWLockShared(Srw(lock_));
}

bool SharedMutex::try_lock_shared()
{
    EnterServingSection();
    if (TryAcquireSRWLockShared(Srw(lock_)) != FALSE)
        return true;
    LeaveServingSection();
    return false;
}

void SharedMutex::unlock_shared()
{
    ReleaseSRWLockShared(Srw(lock_));
    LeaveServingSection();
}

void RecursiveMutex::lock()
{
    const uint32_t self = ThisThread();
    if (owner_.load(std::memory_order_relaxed) != self)
    {
        lock_.lock();
        owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
}

bool RecursiveMutex::try_lock()
{
    const uint32_t self = ThisThread();
    if (owner_.load(std::memory_order_relaxed) != self)
    {
        if (!lock_.try_lock())
            return false;
        owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
    return true;
}

void RecursiveMutex::unlock()
{
    if (--depth_ == 0)
    {
        owner_.store(0, std::memory_order_relaxed);
        lock_.unlock();
    }
}

void ConditionVariable::notify_one() noexcept
{
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&variable_));
}

void ConditionVariable::notify_all() noexcept
{
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&variable_));
}

void ConditionVariable::WaitMilliseconds(std::unique_lock<Mutex>& lock, unsigned long milliseconds)
{
    // A timeout or a spurious wake-up returns alike: the callers check their condition and the clock.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&variable_), Srw(lock.mutex()->lock_),
                              milliseconds, 0);
}

} // namespace vq::kmdf::host
