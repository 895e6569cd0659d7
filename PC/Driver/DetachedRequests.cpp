// Client requests that left the table while still pending: the half waits of a client whose attach
// request was cancelled (they stay pending until they are cancelled in turn), and requests whose cancel
// routine has claimed them but has not yet run. Keeping them lets the cancel routines and the queue's
// stop callback find every pending client request; every function here runs under ClientLock
// exclusive.
#include "Driver.h"

VOID DetachRequestLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    for (WDFREQUEST& detached : Context->DetachedRequests)
        if (detached == nullptr)
        {
            detached = Request;
            return;
        }
    // No room: a request that is still cancelable ends now rather than being lost.
    if (NT_SUCCESS(WdfRequestUnmarkCancelable(Request)))
        WdfRequestComplete(Request, STATUS_CANCELLED);
}

BOOLEAN ForgetDetachedLocked(PDEVICE_CONTEXT Context, WDFREQUEST Request)
{
    for (WDFREQUEST& detached : Context->DetachedRequests)
        if (detached == Request)
        {
            detached = nullptr;
            return TRUE;
        }
    return FALSE;
}

VOID EndHeldRequest(PDEVICE_CONTEXT Context, WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information)
{
    if (NT_SUCCESS(WdfRequestUnmarkCancelable(Request)))
    {
        WdfRequestSetInformation(Request, Information);
        WdfRequestCompleteWithPriorityBoost(Request, Status, HalfRequestPriorityBoost);
    }
    else
        DetachRequestLocked(Context, Request);
}

BOOLEAN EndDetachedRequestsLocked(PDEVICE_CONTEXT Context, WDFREQUEST Stopping)
{
    BOOLEAN held = FALSE;
    for (WDFREQUEST& detached : Context->DetachedRequests)
    {
        if (detached == nullptr)
            continue;
        held = held || detached == Stopping;
        if (NT_SUCCESS(WdfRequestUnmarkCancelable(detached)))
            WdfRequestComplete(detached, STATUS_CANCELLED);
        else if (detached == Stopping)
            WdfRequestStopAcknowledge(detached, FALSE);
        else
            continue; // its cancel routine completes it, and forgets it
        detached = nullptr;
    }
    return held;
}
