// Kernel spin locks and reader/writer spin locks. Acquiring raises to DISPATCH_LEVEL; the stand-in
// tracks what each thread holds so that recursion (a deadlock on a real processor) and releases of
// locks not held end the process with a message.
#include <wdm.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "Environment.h"

using namespace vq::kmdf::detail;

namespace
{
constexpr LONG ExclusiveBit = static_cast<LONG>(0x80000000u);

struct Held
{
    const volatile void* lock;
    bool exclusive;
};
thread_local std::vector<Held> held;
thread_local char ownerMarker;

bool Holds(const volatile void* lock)
{
    return std::any_of(held.begin(), held.end(), [lock](const Held& h) { return h.lock == lock; });
}

void Forget(const volatile void* lock, const char* function)
{
    auto found = std::find_if(held.rbegin(), held.rend(), [lock](const Held& h) { return h.lock == lock; });
    if (found == held.rend())
        Fail("%s: the lock is not held by this thread", function);
    held.erase(std::next(found).base());
}

// A kernel spin lock spins without giving up its processor, and its holders keep it for
// microseconds. The stand-in spins as briefly and only then yields: a holder here may be an ordinary
// thread that the machine's scheduler must let run, and a yield on a busy machine can cost the
// spinning DPC a whole time slice.
class Spinner
{
public:
    void Once()
    {
        if (spins_ < BusySpins)
        {
            ++spins_;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        else
            std::this_thread::yield();
    }

private:
    static constexpr int BusySpins = 4000;
    int spins_ = 0;
};

// Records an acquisition that succeeded, before the lock joins the thread's held locks.
void Trace(const volatile void* lock, bool readerWriter, bool exclusive)
{
    Environment* environment = CurrentEnv();
    if (environment == nullptr || !environment->tracingSpinLocks.load(std::memory_order_relaxed))
        return;
    const CallbackContext context = CallbackContext::Current();
    vq::kmdf::SpinLockUse use;
    use.lock = const_cast<const void*>(lock);
    use.readerWriter = readerWriter;
    use.exclusive = exclusive;
    use.callback = context.callback;
    use.controlCode = context.controlCode;
    use.callbackRun = context.run;
    for (const Held& h : held)
        use.held.push_back(const_cast<const void*>(h.lock));
    std::lock_guard guard(environment->spinLockTraceMutex);
    if (environment->tracingSpinLocks.load(std::memory_order_relaxed))
        environment->spinLockTrace.push_back(std::move(use));
}

void AcquireKernelLock(PKSPIN_LOCK lock, const char* function)
{
    if (Holds(lock))
        Fail("%s: spin lock acquired recursively (deadlock)", function);
    auto owner = reinterpret_cast<ULONG_PTR>(&ownerMarker);
    ULONG_PTR expected = 0;
    Spinner spinner;
    while (!__atomic_compare_exchange_n(lock, &expected, owner, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
    {
        expected = 0;
        spinner.Once();
    }
    Trace(lock, false, true);
    held.push_back({lock, true});
}

void ReleaseKernelLock(PKSPIN_LOCK lock, const char* function)
{
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) != reinterpret_cast<ULONG_PTR>(&ownerMarker))
        Fail("%s: the spin lock is not held by this thread", function);
    Forget(lock, function);
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

void AcquireShared(PEX_SPIN_LOCK lock, const char* function)
{
    if (Holds(lock))
        Fail("%s: reader/writer spin lock acquired again by its holder (deadlock)", function);
    Spinner spinner;
    for (;;)
    {
        LONG value = __atomic_load_n(lock, __ATOMIC_RELAXED);
        if ((value & ExclusiveBit) == 0 &&
            __atomic_compare_exchange_n(lock, &value, value + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        spinner.Once();
    }
    Trace(lock, true, false);
    held.push_back({lock, false});
}

void AcquireExclusive(PEX_SPIN_LOCK lock, const char* function)
{
    if (Holds(lock))
        Fail("%s: reader/writer spin lock acquired again by its holder (deadlock)", function);
    LONG expected = 0;
    Spinner spinner;
    while (!__atomic_compare_exchange_n(lock, &expected, ExclusiveBit, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
    {
        expected = 0;
        spinner.Once();
    }
    Trace(lock, true, true);
    held.push_back({lock, true});
}

void ReleaseRw(PEX_SPIN_LOCK lock, bool exclusive, const char* function)
{
    auto found = std::find_if(held.rbegin(), held.rend(), [lock](const Held& h) { return h.lock == lock; });
    if (found == held.rend() || found->exclusive != exclusive)
        Fail("%s: the lock is not held %s by this thread", function, exclusive ? "exclusive" : "shared");
    held.erase(std::next(found).base());
    if (exclusive)
        __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
    else
        __atomic_sub_fetch(lock, 1, __ATOMIC_RELEASE);
}

KIRQL RaiseToDispatch(const char* function)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, function);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void RequireDispatch(const char* function)
{
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        Fail("%s: must be called at DISPATCH_LEVEL", function);
}
} // namespace

extern "C"
{

    void KeInitializeSpinLock(PKSPIN_LOCK SpinLock)
    {
        *SpinLock = 0;
    }

    KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock)
    {
        KIRQL old = RaiseToDispatch("KeAcquireSpinLock");
        AcquireKernelLock(SpinLock, "KeAcquireSpinLock");
        return old;
    }

    void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
    {
        ReleaseKernelLock(SpinLock, "KeReleaseSpinLock");
        KeLowerIrql(NewIrql);
    }

    void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
    {
        RequireDispatch("KeAcquireSpinLockAtDpcLevel");
        AcquireKernelLock(SpinLock, "KeAcquireSpinLockAtDpcLevel");
    }

    void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
    {
        ReleaseKernelLock(SpinLock, "KeReleaseSpinLockFromDpcLevel");
    }

    KIRQL ExAcquireSpinLockShared(PEX_SPIN_LOCK SpinLock)
    {
        KIRQL old = RaiseToDispatch("ExAcquireSpinLockShared");
        AcquireShared(SpinLock, "ExAcquireSpinLockShared");
        return old;
    }

    void ExReleaseSpinLockShared(PEX_SPIN_LOCK SpinLock, KIRQL OldIrql)
    {
        ReleaseRw(SpinLock, false, "ExReleaseSpinLockShared");
        KeLowerIrql(OldIrql);
    }

    KIRQL ExAcquireSpinLockExclusive(PEX_SPIN_LOCK SpinLock)
    {
        KIRQL old = RaiseToDispatch("ExAcquireSpinLockExclusive");
        AcquireExclusive(SpinLock, "ExAcquireSpinLockExclusive");
        return old;
    }

    void ExReleaseSpinLockExclusive(PEX_SPIN_LOCK SpinLock, KIRQL OldIrql)
    {
        ReleaseRw(SpinLock, true, "ExReleaseSpinLockExclusive");
        KeLowerIrql(OldIrql);
    }

    void ExAcquireSpinLockSharedAtDpcLevel(PEX_SPIN_LOCK SpinLock)
    {
        RequireDispatch("ExAcquireSpinLockSharedAtDpcLevel");
        AcquireShared(SpinLock, "ExAcquireSpinLockSharedAtDpcLevel");
    }

    void ExReleaseSpinLockSharedFromDpcLevel(PEX_SPIN_LOCK SpinLock)
    {
        ReleaseRw(SpinLock, false, "ExReleaseSpinLockSharedFromDpcLevel");
    }

    void ExAcquireSpinLockExclusiveAtDpcLevel(PEX_SPIN_LOCK SpinLock)
    {
        RequireDispatch("ExAcquireSpinLockExclusiveAtDpcLevel");
        AcquireExclusive(SpinLock, "ExAcquireSpinLockExclusiveAtDpcLevel");
    }

    void ExReleaseSpinLockExclusiveFromDpcLevel(PEX_SPIN_LOCK SpinLock)
    {
        ReleaseRw(SpinLock, true, "ExReleaseSpinLockExclusiveFromDpcLevel");
    }

} // extern "C"
