// Framework wait locks (passive level, may wait) and spin locks (raise to DISPATCH_LEVEL).
#include <wdf.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"

using namespace vq::kmdf::detail;

namespace
{
// A non-recursive timed mutex plus the thread that holds it; owner is the default id while unheld,
// which lets acquire catch a thread taking it twice and release catch a thread that does not hold
// it.
struct WaitLockObject : Object
{
    static constexpr Kind ObjectKind = Kind::WaitLock;
    WaitLockObject() : Object(Kind::WaitLock) {}
    std::timed_mutex mutex;
    std::thread::id owner;
};

// The IRQL from before the acquire is kept in the object so that the release can restore it.
struct SpinLockObject : Object
{
    static constexpr Kind ObjectKind = Kind::SpinLock;
    SpinLockObject() : Object(Kind::SpinLock) {}
    KSPIN_LOCK lock = 0;
    KIRQL previous = PASSIVE_LEVEL;
};

Object* DefaultParent()
{
    // Parent of locks whose attributes name none: the driver object, so deleting the driver
    // deletes them as its children.
    return Env().driver;
}
} // namespace

extern "C"
{

    NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfWaitLockCreate");
        *Lock = nullptr;
        NTSTATUS injected;
        if (TakeFailure("WdfWaitLockCreate", injected))
            return injected;
        Object* raw =
            Adopt(std::make_unique<WaitLockObject>(), LockAttributes, DefaultParent(), "WdfWaitLockCreate");
        *Lock = static_cast<WDFWAITLOCK>(raw->Handle());
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, PLONGLONG Timeout)
    {
        // Waiting needs APC_LEVEL or lower; a zero timeout is only a try, allowed up to
        // DISPATCH_LEVEL.
        if (Timeout == nullptr || *Timeout != 0)
            RequireIrqlAtMost(APC_LEVEL, "WdfWaitLockAcquire (with a wait)");
        else
            RequireIrqlAtMost(DISPATCH_LEVEL, "WdfWaitLockAcquire");
        auto* lock = LookupAs<WaitLockObject>(Lock, "WdfWaitLockAcquire");
        // A second lock on the same thread would block forever, so it ends the process instead.
        if (lock->owner == std::this_thread::get_id())
            Fail("WdfWaitLockAcquire: the wait lock is already held by this thread (deadlock)");
        if (Timeout == nullptr)
            lock->mutex.lock();
        else if (*Timeout == 0)
        {
            if (!lock->mutex.try_lock())
                return STATUS_TIMEOUT;
        }
        else if (!lock->mutex.try_lock_for(
                     std::chrono::nanoseconds(*Timeout < 0 ? -*Timeout * 100 : *Timeout * 100)))
            return STATUS_TIMEOUT;
        // Written only after the mutex is held, so only the holder sets it.
        lock->owner = std::this_thread::get_id();
        return STATUS_SUCCESS;
    }

    void WdfWaitLockRelease(WDFWAITLOCK Lock)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfWaitLockRelease");
        auto* lock = LookupAs<WaitLockObject>(Lock, "WdfWaitLockRelease");
        if (lock->owner != std::this_thread::get_id())
            Fail("WdfWaitLockRelease: the wait lock is not held by this thread");
        // Cleared before unlocking so that the next holder's write of owner cannot be overwritten
        // by this one.
        lock->owner = std::thread::id();
        lock->mutex.unlock();
    }

    NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfSpinLockCreate");
        *SpinLock = nullptr;
        NTSTATUS injected;
        if (TakeFailure("WdfSpinLockCreate", injected))
            return injected;
        Object* raw = Adopt(std::make_unique<SpinLockObject>(), SpinLockAttributes, DefaultParent(),
                            "WdfSpinLockCreate");
        *SpinLock = static_cast<WDFSPINLOCK>(raw->Handle());
        return STATUS_SUCCESS;
    }

    void WdfSpinLockAcquire(WDFSPINLOCK SpinLock)
    {
        auto* lock = LookupAs<SpinLockObject>(SpinLock, "WdfSpinLockAcquire");
        // Raises to DISPATCH_LEVEL; the old IRQL is stored only after the lock is held, so only
        // the holder writes it.
        KIRQL previous = KeAcquireSpinLockRaiseToDpc(&lock->lock);
        lock->previous = previous;
    }

    void WdfSpinLockRelease(WDFSPINLOCK SpinLock)
    {
        auto* lock = LookupAs<SpinLockObject>(SpinLock, "WdfSpinLockRelease");
        // Restores the IRQL the acquiring thread had before WdfSpinLockAcquire.
        KeReleaseSpinLock(&lock->lock, lock->previous);
    }

} // extern "C"
