// Requests the driver creates and sends: creation, reuse, completion routines, sending to a pipe's
// I/O target, status and cancellation.
#include <wdfusb.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"
#include "Isochronous.h"
#include "UsbObjects.h"

using namespace vq::kmdf::detail;

namespace
{
// Only requests made by WdfRequestCreate carry sent state; a presented request fails here.
RequestObject* SentRequestOf(WDFREQUEST handle, const char* function)
{
    auto* request = LookupAs<RequestObject>(handle, function);
    if (request->sent == nullptr)
        Fail("%s: the request is one the I/O manager presented; the stand-in sends only requests the driver "
             "created with WdfRequestCreate",
             function);
    return request;
}

const char* PhaseName(SentState::Phase phase)
{
    // Used in failure messages to tell the driver which phase a request was in.
    switch (phase)
    {
    case SentState::Phase::Fresh:
        return "not formatted";
    case SentState::Phase::Formatted:
        return "formatted";
    case SentState::Phase::Pending:
        return "in flight";
    case SentState::Phase::Completed:
        return "completed and not reused";
    }
    // Reached only for a value outside the four phases.
    return "?";
}
} // namespace

namespace vq::kmdf::detail
{
void RequestObject::CheckDeletion() const
{
    // Presented requests have no sent state and may always be deleted.
    if (sent == nullptr)
        return;
    std::lock_guard lock(sentMutex);
    // Only the Pending phase blocks deletion; fresh, formatted and completed requests may go.
    if (sent->phase == SentState::Phase::Pending)
        Fail(
            "a request the driver created is being deleted (itself or with its parent) while it is in flight "
            "at its I/O target: wait for its completion routine first");
}
} // namespace vq::kmdf::detail

extern "C"
{

    NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES RequestAttributes, WDFIOTARGET IoTarget,
                              WDFREQUEST* Request)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestCreate");
        *Request = nullptr;
        // The target is checked to be a valid I/O target but is not stored with the request.
        if (IoTarget != nullptr)
            LookupAs<IoTargetObject>(IoTarget, "WdfRequestCreate");
        NTSTATUS injected;
        if (TakeFailure("WdfRequestCreate", injected))
            return injected;
        auto request = std::make_unique<RequestObject>();
        // Parented to the driver object and deletable by the driver, with fresh sent state of its
        // own.
        request->driverMayDelete = true;
        request->sent = std::make_unique<SentState>();
        Object* raw = Adopt(std::move(request), RequestAttributes, Env().driver, "WdfRequestCreate");
        *Request = static_cast<WDFREQUEST>(raw->Handle());
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRequestReuse(WDFREQUEST Request, PWDF_REQUEST_REUSE_PARAMS ReuseParams)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestReuse");
        RequestObject* request = SentRequestOf(Request, "WdfRequestReuse");
        if (ReuseParams == nullptr || ReuseParams->Size != sizeof(WDF_REQUEST_REUSE_PARAMS))
            Fail("WdfRequestReuse: WDF_REQUEST_REUSE_PARAMS not initialised (WDF_REQUEST_REUSE_PARAMS_INIT)");
        if (ReuseParams->Flags != WDF_REQUEST_REUSE_NO_FLAGS)
            Fail("WdfRequestReuse: the stand-in has no IRPs to set (WDF_REQUEST_REUSE_SET_NEW_IRP)");
        // The lock spans the in-flight check, the injected failure and the reset, so no send can
        // start between them.
        std::lock_guard lock(request->sentMutex);
        if (request->sent->phase == SentState::Phase::Pending)
            Fail("WdfRequestReuse: the request is still in flight at its I/O target");
        NTSTATUS injected;
        if (TakeFailure("WdfRequestReuse", injected))
            return injected;
        *request->sent = SentState{};
        request->sent->status = ReuseParams->Status;
        return STATUS_SUCCESS;
    }

    void WdfRequestSetCompletionRoutine(WDFREQUEST Request,
                                        PFN_WDF_REQUEST_COMPLETION_ROUTINE CompletionRoutine,
                                        WDFCONTEXT CompletionContext)
    {
        RequestObject* request = SentRequestOf(Request, "WdfRequestSetCompletionRoutine");
        std::lock_guard lock(request->sentMutex);
        // Routine and context may change in any phase except while the request is in flight.
        if (request->sent->phase == SentState::Phase::Pending)
            Fail("WdfRequestSetCompletionRoutine: the request is in flight");
        request->sent->routine = CompletionRoutine;
        request->sent->context = CompletionContext;
    }

    BOOLEAN WdfRequestSend(WDFREQUEST Request, WDFIOTARGET Target, PWDF_REQUEST_SEND_OPTIONS Options)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestSend");
        RequestObject* request = SentRequestOf(Request, "WdfRequestSend");
        auto* target = LookupAs<IoTargetObject>(Target, "WdfRequestSend");
        if (Options != nullptr)
        {
            if (Options->Size != sizeof(WDF_REQUEST_SEND_OPTIONS))
                Fail("WdfRequestSend: WDF_REQUEST_SEND_OPTIONS not initialised");
            // IGNORE_TARGET_STATE is the only flag accepted, and it is not read further here.
            if ((Options->Flags & ~static_cast<ULONG>(WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE)) != 0)
                Fail("WdfRequestSend: the stand-in sends URBs asynchronously only (no synchronous, time-out "
                     "or "
                     "send-and-forget options)");
        }
        WDFUSBPIPE pipeHandle;
        WDFMEMORY memory;
        size_t offset;
        {
            std::lock_guard lock(request->sentMutex);
            SentState& sent = *request->sent;
            // Only a formatted request may go; a completed request must be reused and formatted
            // again, so sending it twice fails.
            if (sent.phase != SentState::Phase::Formatted)
                Fail("WdfRequestSend: the request is %s (reuse, format, then send)", PhaseName(sent.phase));
            // Marked Pending under sentMutex before submission, so a second send of the same
            // request fails and deletion is refused meanwhile.
            sent.phase = SentState::Phase::Pending;
            pipeHandle = sent.pipe;
            memory = sent.urbMemory;
            offset = sent.urbOffset;
        }
        auto* pipe =
            LookupAs<UsbPipeObject>(pipeHandle, "WdfRequestSend (the pipe the request was formatted for)");
        // The pipe chosen when formatting must belong to the target named here.
        if (pipe->target != target)
            Fail("WdfRequestSend: the request was formatted for another pipe's I/O target");
        size_t size;
        auto* bytes = static_cast<uint8_t*>(MemoryBuffer(memory, &size, "WdfRequestSend (the URB's memory)"));
        NTSTATUS status;
        // An injected failure skips Submit and leaves its code in status; otherwise Submit gets
        // the URB at the formatted offset and the bytes that follow it.
        bool sent = !TakeFailure("WdfRequestSend", status) &&
                    Env().isochronous->Submit(*request, *pipe, reinterpret_cast<URB*>(bytes + offset),
                                              size - offset, status);
        if (!sent)
        {
            std::lock_guard lock(request->sentMutex);
            // A failed send ends Completed with its status and returns FALSE, without calling the
            // completion routine here.
            request->sent->phase = SentState::Phase::Completed;
            request->sent->status = status;
            return FALSE;
        }
        return TRUE;
    }

    NTSTATUS WdfRequestGetStatus(WDFREQUEST Request)
    {
        auto* request = LookupAs<RequestObject>(Request, "WdfRequestGetStatus");
        // A presented request has no sent state and always reports STATUS_PENDING.
        if (request->sent == nullptr)
            return STATUS_PENDING;
        std::lock_guard lock(request->sentMutex);
        return request->sent->phase == SentState::Phase::Pending ? STATUS_PENDING : request->sent->status;
    }

    BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST Request)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestCancelSentRequest");
        RequestObject* request = SentRequestOf(Request, "WdfRequestCancelSentRequest");
        // The result of the cancel attempt decides the returned BOOLEAN; the request stays locked
        // out of nothing here.
        return Env().isochronous->Cancel(*request) ? TRUE : FALSE;
    }

    VOID WdfIoTargetStop(WDFIOTARGET IoTarget, WDF_IO_TARGET_SENT_IO_ACTION Action)
    {
        // Only PASSIVE_LEVEL is allowed, since cancelling what was sent may wait.
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfIoTargetStop (cancelling what was sent)");
        auto* target = LookupAs<IoTargetObject>(IoTarget, "WdfIoTargetStop");
        if (Action != WdfIoTargetCancelSentIo)
            Fail("WdfIoTargetStop: the stand-in stops a target only with WdfIoTargetCancelSentIo");
        // Cancels every request in flight on the target's pipe.
        Env().isochronous->CancelPipe(*target->pipe);
    }

    void WdfRequestGetCompletionParams(WDFREQUEST Request, PWDF_REQUEST_COMPLETION_PARAMS Params)
    {
        RequestObject* request = SentRequestOf(Request, "WdfRequestGetCompletionParams");
        if (Params == nullptr || Params->Size != sizeof(WDF_REQUEST_COMPLETION_PARAMS))
            Fail("WdfRequestGetCompletionParams: WDF_REQUEST_COMPLETION_PARAMS not initialised");
        // The whole params struct is copied under sentMutex, so the caller sees one consistent set
        // from the last completion.
        std::lock_guard lock(request->sentMutex);
        *Params = request->sent->params;
    }

} // extern "C"
