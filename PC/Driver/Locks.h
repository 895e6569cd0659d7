/*
 * Each guard takes its lock in the constructor and gives it back in the destructor, so every path
 * out of a scope, early returns included, releases it exactly once. Copying is deleted so that no
 * second guard can release the same lock. The two executive spin-lock guards keep the IRQL their
 * acquire returned and hand it back to the release.
 */
#pragma once
// Scope guards for the framework's locks, the client table's reader/writer spin lock and registry keys.
#include <ntddk.h>
#include <wdf.h>

class WaitLockGuard
{
public:
    // The null timeout makes the acquire wait as long as it takes, so this guard may block the
    // calling thread.
    explicit WaitLockGuard(WDFWAITLOCK Lock) : lock(Lock) { WdfWaitLockAcquire(lock, nullptr); }
    ~WaitLockGuard() { WdfWaitLockRelease(lock); }
    WaitLockGuard(const WaitLockGuard&) = delete;
    WaitLockGuard& operator=(const WaitLockGuard&) = delete;

private:
    WDFWAITLOCK lock;
};

class SpinLockGuard
{
public:
    explicit SpinLockGuard(WDFSPINLOCK Lock) : lock(Lock) { WdfSpinLockAcquire(lock); }
    ~SpinLockGuard() { WdfSpinLockRelease(lock); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    WDFSPINLOCK lock;
};

class ExclusiveSpinLockGuard
{
public:
    explicit ExclusiveSpinLockGuard(PEX_SPIN_LOCK Lock)
        : lock(Lock), previousIrql(ExAcquireSpinLockExclusive(Lock))
    {
    }
    ~ExclusiveSpinLockGuard() { ExReleaseSpinLockExclusive(lock, previousIrql); }
    ExclusiveSpinLockGuard(const ExclusiveSpinLockGuard&) = delete;
    ExclusiveSpinLockGuard& operator=(const ExclusiveSpinLockGuard&) = delete;

private:
    PEX_SPIN_LOCK lock;
    KIRQL previousIrql;
};

class SharedSpinLockGuard
{
public:
    explicit SharedSpinLockGuard(PEX_SPIN_LOCK Lock) : lock(Lock), previousIrql(ExAcquireSpinLockShared(Lock))
    {
    }
    ~SharedSpinLockGuard() { ExReleaseSpinLockShared(lock, previousIrql); }
    SharedSpinLockGuard(const SharedSpinLockGuard&) = delete;
    SharedSpinLockGuard& operator=(const SharedSpinLockGuard&) = delete;

private:
    PEX_SPIN_LOCK lock;
    KIRQL previousIrql;
};

// An open registry key of the framework, closed when the owner goes out of scope.
class RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key != nullptr)
            WdfRegistryClose(key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Hands out the handle's address for an opening call to fill; a handle still nullptr at
    // destruction is not closed.
    WDFKEY* Receive() { return &key; }
    WDFKEY Get() const { return key; }

private:
    WDFKEY key = nullptr;
};
