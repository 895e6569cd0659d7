#pragma once
// What the spin-lock trace of the bus records: every acquisition of a kernel spin lock (WDFSPINLOCK,
// KSPIN_LOCK) or a reader/writer spin lock (EX_SPIN_LOCK) while the trace runs, with the callback the
// acquiring thread was in and the locks it held already, so that a test can check which lock a
// callback takes, in which mode and inside which other lock.
#include <cstdint>
#include <string>
#include <vector>

namespace vq::kmdf
{

struct SpinLockUse
{
    const void* lock = nullptr; // the lock's identity (the same lock always gives the same value)
    bool readerWriter = false;  // an EX_SPIN_LOCK; otherwise a kernel spin lock
    bool exclusive = true;      // a reader/writer lock taken exclusive (kernel spin locks always are)
    // The framework callback that the thread ran ("EvtIoDeviceControl", "EvtDpcFunc", "EvtRequestCancel",
    // "EvtRequestCompletionRoutine", "EvtIoStop", "EvtDeviceD0Exit", ...); empty outside every callback.
    std::string callback;
    uint32_t controlCode = 0;      // in EvtIoDeviceControl: the request's control code
    uint64_t callbackRun = 0;      // tells the runs of callbacks apart (0 outside every callback)
    std::vector<const void*> held; // the spin locks the thread held already, in the order taken
};

} // namespace vq::kmdf
