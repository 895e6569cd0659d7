// Requests as the driver sees them: buffers, parameters, completion, cancellation, stop acknowledgement.
#include <wdf.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"
#include "IoManager.h"
#include "Pnp.h"
#include "UserIoDetail.h"

using namespace vq::kmdf::detail;

namespace
{
// Only requests the I/O manager presented carry io; a request the driver created fails here
// instead of returning null.
std::shared_ptr<IoRequest> RequestOf(WDFREQUEST request, const char* function)
{
    auto* object = LookupAs<RequestObject>(request, function);
    if (object->io == nullptr)
        Fail(
            "%s: the request is one the driver created (WdfRequestCreate), not one the I/O manager presented",
            function);
    return object->io;
}

void CompleteFromDriver(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information, const char* function)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, function);
    auto io = RequestOf(Request, function);
    // STATUS_PENDING would leave the request in flight, so it is refused as a completion status.
    if (Status == STATUS_PENDING)
        Fail("%s: STATUS_PENDING is not a completion status", function);
    CompleteRequest(io, Status, Information, function);
}
} // namespace

extern "C"
{

    NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredLength, PVOID* Buffer,
                                           size_t* Length)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestRetrieveInputBuffer");
        auto io = RequestOf(Request, "WdfRequestRetrieveInputBuffer");
        *Buffer = nullptr;
        // Both outputs are cleared before any check, so every failing return leaves a null buffer
        // and, when asked, a zero length.
        if (Length != nullptr)
            *Length = 0;
        // METHOD_NEITHER has no system buffer, so there is nothing to hand back.
        if (io->method == METHOD_NEITHER)
            return STATUS_INVALID_DEVICE_REQUEST;
        // A zero length fails even with a minimum of 0; a length of 8 fails a minimum of 16 and
        // meets a minimum of 0 or 8.
        if (io->inputLength == 0 || io->inputLength < MinimumRequiredLength)
            return STATUS_BUFFER_TOO_SMALL;
        *Buffer = io->system.data();
        if (Length != nullptr)
            *Length = io->inputLength;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize, PVOID* Buffer,
                                            size_t* Length)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestRetrieveOutputBuffer");
        auto io = RequestOf(Request, "WdfRequestRetrieveOutputBuffer");
        *Buffer = nullptr;
        if (Length != nullptr)
            *Length = 0;
        if (io->method == METHOD_NEITHER)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (io->outputLength == 0 || io->outputLength < MinimumRequiredSize)
            return STATUS_BUFFER_TOO_SMALL;
        *Buffer = io->method == METHOD_BUFFERED ? io->system.data() : io->userOutput;
        if (Length != nullptr)
            *Length = io->outputLength;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRequestRetrieveOutputWdmMdl(WDFREQUEST Request, PMDL* Mdl)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestRetrieveOutputWdmMdl");
        auto io = RequestOf(Request, "WdfRequestRetrieveOutputWdmMdl");
        *Mdl = nullptr;
        // Only the two direct methods carry an MDL; buffered and neither fail.
        if (io->method != METHOD_IN_DIRECT && io->method != METHOD_OUT_DIRECT)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (io->outputLength == 0)
            return STATUS_BUFFER_TOO_SMALL;
        *Mdl = &io->mdl;
        return STATUS_SUCCESS;
    }

    void WdfRequestGetParameters(WDFREQUEST Request, PWDF_REQUEST_PARAMETERS Parameters)
    {
        auto io = RequestOf(Request, "WdfRequestGetParameters");
        if (Parameters->Size != sizeof(WDF_REQUEST_PARAMETERS))
            Fail("WdfRequestGetParameters: not initialised (WDF_REQUEST_PARAMETERS_INIT)");
        // Only device control requests reach the driver through Dispatch, so the type is fixed;
        // Type3InputBuffer is not offered and is always null.
        Parameters->Type = WdfRequestTypeDeviceControl;
        Parameters->Parameters.DeviceIoControl.OutputBufferLength = io->outputLength;
        Parameters->Parameters.DeviceIoControl.InputBufferLength = io->inputLength;
        Parameters->Parameters.DeviceIoControl.IoControlCode = io->code;
        Parameters->Parameters.DeviceIoControl.Type3InputBuffer = nullptr;
    }

    WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST Request)
    {
        auto io = RequestOf(Request, "WdfRequestGetIoQueue");
        DeviceNode& node = *io->file->node;
        // node.mutex guards device and its default queue, which may change while the node is being
        // removed.
        std::lock_guard lock(node.mutex);
        if (node.device == nullptr || node.device->defaultQueue == nullptr)
            return nullptr;
        return static_cast<WDFQUEUE>(node.device->defaultQueue->Handle());
    }

    WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST Request)
    {
        auto* object = LookupAs<RequestObject>(Request, "WdfRequestGetFileObject");
        // Unlike RequestOf, a request the driver created gives null here rather than failing.
        if (object->io == nullptr || object->io->file->object == nullptr)
            return nullptr;
        return static_cast<WDFFILEOBJECT>(object->io->file->object->Handle());
    }

    PIRP WdfRequestWdmGetIrp(WDFREQUEST Request)
    {
        return &RequestOf(Request, "WdfRequestWdmGetIrp")->irp;
    }

    ULONG IoGetRequestorProcessId(PIRP Irp)
    {
        // Only an IRP taken from a presented request carries io; anything else fails.
        if (Irp == nullptr || Irp->io == nullptr)
            Fail("IoGetRequestorProcessId: not an IRP of the I/O manager");
        return Irp->io->file->process;
    }

    void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status)
    {
        auto io = RequestOf(Request, "WdfRequestComplete");
        ULONG_PTR information;
        {
            std::lock_guard lock(io->mutex);
            // The information is read under the request's lock and released before
            // CompleteFromDriver, which checks IRQL and status.
            information = io->information;
        }
        CompleteFromDriver(Request, Status, information, "WdfRequestComplete");
    }

    void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information)
    {
        CompleteFromDriver(Request, Status, Information, "WdfRequestCompleteWithInformation");
    }

    void WdfRequestCompleteWithPriorityBoost(WDFREQUEST Request, NTSTATUS Status, CCHAR PriorityBoost)
    {
        auto io = RequestOf(Request, "WdfRequestCompleteWithPriorityBoost");
        ULONG_PTR information;
        {
            std::lock_guard lock(io->mutex);
            information = io->information;
            // The boost is stored under the same lock as the information read, before the
            // completion starts.
            io->priorityBoost = PriorityBoost;
        }
        CompleteFromDriver(Request, Status, information, "WdfRequestCompleteWithPriorityBoost");
    }

    void WdfRequestSetInformation(WDFREQUEST Request, ULONG_PTR Information)
    {
        auto io = RequestOf(Request, "WdfRequestSetInformation");
        std::lock_guard lock(io->mutex);
        io->information = Information;
    }

    NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST Request, PFN_WDF_REQUEST_CANCEL EvtRequestCancel)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestMarkCancelableEx");
        auto io = RequestOf(Request, "WdfRequestMarkCancelableEx");
        if (EvtRequestCancel == nullptr)
            Fail("WdfRequestMarkCancelableEx: null cancel routine");
        NTSTATUS injected;
        // An injected failure is returned before the routine is checked or set.
        if (TakeFailure("WdfRequestMarkCancelableEx", injected))
            return injected;
        std::lock_guard lock(io->mutex);
        // Marking twice fails; a request already cancelled returns STATUS_CANCELLED and stays
        // without a routine.
        if (io->cancelRoutine != nullptr)
            Fail("WdfRequestMarkCancelableEx: the request is already cancelable");
        if (io->cancelled)
            return STATUS_CANCELLED;
        io->cancelRoutine = EvtRequestCancel;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST Request)
    {
        RequireIrqlAtMost(DISPATCH_LEVEL, "WdfRequestUnmarkCancelable");
        auto io = RequestOf(Request, "WdfRequestUnmarkCancelable");
        std::lock_guard lock(io->mutex);
        // Success only while the routine is still set; with no routine, a cancelled request gives
        // STATUS_CANCELLED and any other fails.
        if (io->cancelRoutine != nullptr)
        {
            io->cancelRoutine = nullptr;
            return STATUS_SUCCESS;
        }
        if (io->cancelled)
            return STATUS_CANCELLED;
        Fail("WdfRequestUnmarkCancelable: the request was never marked cancelable");
    }

    BOOLEAN WdfRequestIsCanceled(WDFREQUEST Request)
    {
        auto io = RequestOf(Request, "WdfRequestIsCanceled");
        std::lock_guard lock(io->mutex);
        return io->cancelled ? TRUE : FALSE;
    }

    void WdfRequestStopAcknowledge(WDFREQUEST Request, BOOLEAN Requeue)
    {
        auto io = RequestOf(Request, "WdfRequestStopAcknowledge");
        std::lock_guard lock(io->mutex);
        // stopping is true only while StopQueue is inside EvtIoStop for this request, so an
        // acknowledgement outside that call fails.
        if (!io->stopping)
            Fail("WdfRequestStopAcknowledge: the request is not being stopped (only within its EvtIoStop)");
        io->acknowledged = true;
        // StopQueue reads both flags after EvtIoStop returns to decide whether the request goes
        // back to held.
        io->requeue = Requeue != FALSE;
    }

} // extern "C"
