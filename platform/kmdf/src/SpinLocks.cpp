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
// The locks the thread holds, the latest last. A fixed array rather than a container: under the
// Windows build's runtime a thread-local object with a destructor may be destroyed after its storage
// was freed when its thread ends.
class HeldLocks
{
public:
    const Held* begin() const { return locks_; }
    const Held* end() const { return locks_ + count_; }
    void Push(Held lock, const char* function)
    {
        if (count_ == MostHeld)
            Fail("%s: more than %zu spin locks held at once", function, MostHeld);
        locks_[count_++] = lock;
    }
    // The latest hold of `lock`, or nullptr.
    Held* Latest(const volatile void* lock)
    {
        for (std::size_t i = count_; i-- > 0;)
            if (locks_[i].lock == lock)
                return &locks_[i];
        return nullptr;
    }
    void Erase(Held* hold)
    {
        std::copy(hold + 1, locks_ + count_, hold);
        --count_;
    }

private:
    static constexpr std::size_t MostHeld = 32;
    Held locks_[MostHeld];
    std::size_t count_ = 0;
};
thread_local HeldLocks held;
thread_local char ownerMarker;

bool Holds(const volatile void* lock)
{
    return std::any_of(held.begin(), held.end(), [lock](const Held& h) { return h.lock == lock; });
}

void Forget(const volatile void* lock, const char* function)
{
    Held* found = held.Latest(lock);
    if (found == nullptr)
        Fail("%s: the lock is not held by this thread", function);
    held.Erase(found);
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
    held.Push({lock, true}, function);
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
    held.Push({lock, false}, function);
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
    held.Push({lock, true}, function);
}

void ReleaseRw(PEX_SPIN_LOCK lock, bool exclusive, const char* function)
{
    Held* found = held.Latest(lock);
    if (found == nullptr || found->exclusive != exclusive)
        Fail("%s: the lock is not held %s by this thread", function, exclusive ? "exclusive" : "shared");
    held.Erase(found);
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
