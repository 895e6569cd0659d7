// The plug-in lock: one recursive critical section per plug-in, held around every call from the
// host and by the hooks that the window's controls call on the GUI thread.
#pragma once

#include <windows.h>

class WDL_Mutex
{
public:
    WDL_Mutex() { InitializeCriticalSection(&mSection); }
    ~WDL_Mutex() { DeleteCriticalSection(&mSection); }
    WDL_Mutex(const WDL_Mutex&) = delete;
    WDL_Mutex& operator=(const WDL_Mutex&) = delete;

    void Enter() { EnterCriticalSection(&mSection); }
    void Leave() { LeaveCriticalSection(&mSection); }

private:
    CRITICAL_SECTION mSection;
};

class WDL_MutexLock
{
public:
    explicit WDL_MutexLock(WDL_Mutex& mutex) : mMutex(mutex) { mMutex.Enter(); }
    ~WDL_MutexLock() { mMutex.Leave(); }
    WDL_MutexLock(const WDL_MutexLock&) = delete;
    WDL_MutexLock& operator=(const WDL_MutexLock&) = delete;

private:
    WDL_Mutex& mMutex;
};
