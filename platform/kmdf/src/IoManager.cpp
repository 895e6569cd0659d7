/*
 * Acts as the I/O manager for user callers. It opens files on device interfaces, presents device
 * I/O control requests to the device, reports their completion, and runs cancellation and close. A
 * FileRecord stays in files_ from Open to Close. Each IoRequest stays in inFlight_ from
 * DeviceIoControl until CompleteRequest calls Forget. Close runs the driver's cleanup at once, but
 * EvtFileClose and the file object's destruction wait for the file's last outstanding request, and
 * then run on the PnP thread. Completion is reported either by DeviceIoControl, when the request
 * finished during dispatch, or by CompleteRequest afterwards.
 */
#include "IoManager.h"

#include <algorithm>

#include <vq/kmdf/HostSync.h>
#include <vq/kmdf/HostThreads.h>
#include <vq/kmdf/NtStatus.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "FileObjects.h"
#include "Queue.h"

namespace vq::kmdf::detail
{
namespace
{
// This is returned when a nonzero length comes with a null buffer.
constexpr uint32_t StatusAccessViolation = 0xC0000005;
// The part of a buffered request's system buffer beyond the input, as the driver first sees it.
constexpr uint8_t SystemBufferFill = 0xCD;
// The I/O manager takes a request's system buffer from non-paged pool charged to the caller's quota,
// and refuses the request when that allocation fails; the stand-in's quota for one buffer.
constexpr uint32_t LargestSystemBuffer = 64u << 20;
} // namespace

void CompleteRequest(const std::shared_ptr<IoRequest>& io, NTSTATUS status, ULONG_PTR information,
                     const char* function)
{
    RequestObject* object;
    IoCompletion* completion = nullptr;
    CCHAR priorityBoost;
    {
        std::lock_guard lock(io->mutex);
        if (io->completed)
            Fail("%s: request completed twice (control code 0x%08X)", function,
                 static_cast<unsigned>(io->code));
        if (io->cancelRoutine != nullptr)
            Fail("%s: request completed while still marked cancelable; call WdfRequestUnmarkCancelable first "
                 "(control code 0x%08X)",
                 function, static_cast<unsigned>(io->code));
        // Copy-back happens only for buffered requests with output and a non-error status. With 16
        // output bytes, information 8 copies 8 bytes, and information 20 aborts.
        if (io->method == METHOD_BUFFERED && !NT_ERROR(status) && io->outputLength > 0)
        {
            if (information > io->outputLength)
                Fail("%s: the reply claims %llu bytes but the caller's output buffer holds %lu (control code "
                     "0x%08X)",
                     function, static_cast<unsigned long long>(information),
                     static_cast<unsigned long>(io->outputLength), static_cast<unsigned>(io->code));
            std::memcpy(io->userOutput, io->system.data(), information);
        }
        io->completed = true;
        io->status = status;
        io->information = information;
        priorityBoost = io->priorityBoost;
        object = io->object;
        // The handle is cleared under the request mutex, so a later cancellation finds no handle
        // to use.
        io->object = nullptr;
        io->handle = nullptr;
        // A completion is reported here only once dispatch has returned; otherwise DeviceIoControl
        // reports it itself.
        if (io->dispatchReturned)
            completion = io->completion;
    }
    DeviceNode& node = *io->file->node;
    {
        std::lock_guard lock(node.mutex);
        // The request leaves both node lists, so no queue can hand it out again.
        node.owned.erase(std::remove(node.owned.begin(), node.owned.end(), io), node.owned.end());
        node.held.erase(std::remove(node.held.begin(), node.held.end(), io), node.held.end());
    }
    if (object != nullptr)
        Destroy(object);
    // Forget drops the outstanding count and may schedule the file's deferred close.
    Env().io->Forget(io);
    if (completion != nullptr)
    {
        completion->PriorityBoost(priorityBoost);
        completion->Completed(static_cast<uint32_t>(status), information);
    }
    // This wakes a synchronous caller blocked in DeviceIoControl.
    io->changed.notify_all();
}

void* MdlAddress(PMDL mdl, const char* function)
{
    if (mdl == nullptr)
        Fail("%s: null MDL", function);
    return mdl->address;
}

ULONG MdlLength(PMDL mdl, const char* function)
{
    if (mdl == nullptr)
        Fail("%s: null MDL", function);
    return mdl->length;
}

void IoManager::Attach(Pnp* pnp)
{
    pnp_ = pnp;
}

std::vector<std::string> IoManager::InterfacePaths(const GUID& interfaceClass) const
{
    return pnp_->InterfacePaths(interfaceClass);
}

uint32_t IoManager::Open(const std::string& path, bool overlapped, FileId& file, ProcessId process)
{
    file = 0;
    auto node = pnp_->NodeOfInterface(path);
    if (node == nullptr)
        return nt::ObjectNameNotFound;
    {
        std::lock_guard lock(node->mutex);
        // A removed device refuses new opens. An accepted open counts toward openFiles before its
        // file object exists.
        if (node->removed)
            return nt::DeletePending;
        ++node->openFiles;
    }
    auto record = std::make_shared<FileRecord>();
    record->node = node;
    // The file object may be null when the node has no device; cleanup and close then do nothing.
    record->object = OpenFileObject(*node);
    record->process = process;
    record->overlapped = overlapped;
    std::lock_guard lock(mutex_);
    record->id = nextFile_++;
    files_.emplace(record->id, record);
    file = record->id;
    return nt::Success;
}

std::shared_ptr<FileRecord> IoManager::FileOf(FileId file) const
{
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    return found != files_.end() ? found->second : nullptr;
}

std::vector<std::shared_ptr<IoRequest>> IoManager::InFlight(const FileRecord& file) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<IoRequest>> result;
    for (auto& io : inFlight_)
        if (io->file.get() == &file)
            result.push_back(io);
    return result;
}

uint32_t IoManager::Close(FileId file)
{
    std::shared_ptr<FileRecord> record;
    {
        std::lock_guard lock(mutex_);
        auto found = files_.find(file);
        if (found == files_.end())
            return nt::InvalidHandle;
        record = found->second;
        files_.erase(found);
        // The flag is set under mutex_, so a concurrent DeviceIoControl refuses the request before
        // counting it.
        record->closed = true;
    }
    // In-flight requests are cancelled before the driver's cleanup runs.
    Cancel(InFlight(*record));
    CleanupFileObject(record->object);
    // A removed device's queue has been purged: a request still outstanding there is one the driver
    // never completes, and the device's deletion at this last close reports it.
    bool removed;
    {
        std::lock_guard lock(record->node->mutex);
        removed = record->node->removed;
    }
    bool closeNow;
    {
        std::lock_guard lock(mutex_);
        record->cleanedUp = true;
        // Close now when nothing is outstanding or the device is removed. Otherwise Forget, on the
        // last completion, closes the file. closeDone ensures only one of the two does.
        closeNow = record->outstanding == 0 || removed;
        record->closeDone = closeNow;
    }
    if (closeNow)
        FinishClose(record, false);
    return nt::Success;
}

void IoManager::FinishClose(const std::shared_ptr<FileRecord>& record, bool onPnpThread)
{
    CloseFileObject(record->object, onPnpThread);
    record->object = nullptr;
    bool release;
    {
        std::lock_guard lock(record->node->mutex);
        // The node is released only at the last close of a removed device.
        release = --record->node->openFiles == 0 && record->node->removed;
    }
    if (release)
        pnp_->ReleaseNode(record->node);
}

IoResult IoManager::DeviceIoControl(FileId file, uint32_t code, const void* input, uint32_t inputLength,
                                    void* output, uint32_t outputLength, IoCompletion* completion)
{
    host::HonourThreadPriority();
    auto record = FileOf(file);
    if (record == nullptr)
        return {nt::InvalidHandle, 0};
    if ((inputLength != 0 && input == nullptr) || (outputLength != 0 && output == nullptr))
        return {StatusAccessViolation, 0};
    if (record->overlapped && completion == nullptr)
        return {nt::InvalidParameter, 0};
    // The low two bits of the code give the transfer method; 0x00222003 gives 3, METHOD_NEITHER. A
    // buffered request with input 8 and output 100 needs 100 system bytes.
    const uint32_t method = code & 3;
    const uint32_t systemBytes =
        method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
    if (method != METHOD_NEITHER && systemBytes > LargestSystemBuffer)
        return {nt::InsufficientResources, 0};
    std::unique_lock<host::Mutex> serialised;
    // On a synchronous handle, requests are serialised per file; the lock is held through the wait
    // below.
    if (!record->overlapped)
        serialised = std::unique_lock(record->synchronous);

    auto io = std::make_shared<IoRequest>();
    io->file = record;
    io->issuer = std::this_thread::get_id();
    io->code = code;
    io->method = method;
    io->inputLength = inputLength;
    io->outputLength = outputLength;
    io->userOutput = output;
    const auto* in = static_cast<const uint8_t*>(input);
    if (io->method == METHOD_BUFFERED)
    {
        // Bytes beyond the input keep the fill pattern, so the driver never sees zeros it did not
        // write.
        io->system.assign(std::max(inputLength, outputLength), SystemBufferFill);
        if (inputLength != 0)
            std::memcpy(io->system.data(), in, inputLength);
    }
    else
    {
        // For the other methods, only the input is copied. The MDL points straight at the caller's
        // output buffer.
        io->system.assign(in, in + inputLength);
        io->mdl = _MDL{output, outputLength};
    }
    // Synchronous files ignore any completion object passed in.
    io->completion = record->overlapped ? completion : nullptr;
    {
        std::lock_guard lock(mutex_);
        // A handle closed meanwhile by another thread no longer names the file.
        if (record->closed)
            return {nt::InvalidHandle, 0};
        // The request counts as outstanding before it is presented, so a Close meanwhile defers
        // the file's close.
        ++record->outstanding;
        inFlight_.push_back(io);
    }

    Present(*record->node, io);

    std::unique_lock lock(io->mutex);
    // Setting this under the request mutex decides who reports completion: this code if the
    // request is already completed, CompleteRequest otherwise.
    io->dispatchReturned = true;
    if (io->completed)
    {
        IoResult result{static_cast<uint32_t>(io->status), io->information, io->priorityBoost};
        // Inline completion is not reported for an error status.
        IoCompletion* report = nt::IsError(result.status) ? nullptr : io->completion;
        lock.unlock();
        if (report != nullptr)
        {
            report->PriorityBoost(result.priorityBoost);
            report->Completed(result.status, result.information);
        }
        return result;
    }
    if (record->overlapped)
        return {nt::Pending, 0};
    io->changed.wait(lock, [&io] { return io->completed; });
    return {static_cast<uint32_t>(io->status), io->information, io->priorityBoost};
}

uint32_t IoManager::Cancel(const std::vector<std::shared_ptr<IoRequest>>& requests)
{
    uint32_t found = 0;
    for (auto& io : requests)
    {
        PFN_WDF_REQUEST_CANCEL routine = nullptr;
        WDFREQUEST handle = nullptr;
        bool waiting = false;
        {
            std::lock_guard lock(io->mutex);
            if (io->completed)
                continue;
            ++found;
            io->cancelled = true;
            // A request not yet delivered is completed here if it is still held. It moves to owned
            // first, so no queue can deliver it meanwhile.
            if (!io->delivered)
                waiting = true;
            else
            {
                // The cancel routine is taken and cleared under the lock, so it runs at most once
                // and a later completion passes the cancelable check.
                routine = io->cancelRoutine;
                io->cancelRoutine = nullptr;
                handle = io->handle;
            }
        }
        if (waiting)
        {
            DeviceNode& node = *io->file->node;
            {
                std::lock_guard lock(node.mutex);
                auto position = std::find(node.held.begin(), node.held.end(), io);
                waiting = position != node.held.end();
                if (waiting)
                {
                    node.held.erase(position);
                    node.owned.push_back(io);
                }
            }
            if (waiting)
                CompleteRequest(io, STATUS_CANCELLED, 0, "the I/O manager's cancellation");
        }
        else if (routine != nullptr)
        {
            {
                std::lock_guard lock(mutex_);
                // While cancel routines are held, this one is queued and runs when
                // HoldCancelRoutines(false) is called.
                if (holdCancelRoutines_)
                {
                    heldCancels_.push_back({io, routine, handle});
                    continue;
                }
            }
            RunCancelRoutine(routine, handle);
        }
    }
    // The count covers requests not yet completed when they were examined.
    return found;
}

void IoManager::RunCancelRoutine(PFN_WDF_REQUEST_CANCEL routine, WDFREQUEST handle)
{
    IrqlScope dispatch(DISPATCH_LEVEL, "EvtRequestCancel");
    routine(handle);
}

void IoManager::HoldCancelRoutines(bool hold)
{
    std::vector<HeldCancel> held;
    {
        std::lock_guard lock(mutex_);
        holdCancelRoutines_ = hold;
        // Releasing the hold swaps the deferred routines out, so they run outside mutex_.
        if (!hold)
            held.swap(heldCancels_);
    }
    for (HeldCancel& cancel : held)
        RunCancelRoutine(cancel.routine, cancel.handle);
}

uint32_t IoManager::CancelIo(FileId file)
{
    auto record = FileOf(file);
    if (record == nullptr)
        return nt::InvalidHandle;
    auto requests = InFlight(*record);
    auto self = std::this_thread::get_id();
    // CancelIo keeps only the requests issued by the calling thread.
    requests.erase(
        std::remove_if(requests.begin(), requests.end(),
                       [self](const std::shared_ptr<IoRequest>& io) { return io->issuer != self; }),
        requests.end());
    Cancel(requests);
    return nt::Success;
}

uint32_t IoManager::CancelIoEx(FileId file, const IoCompletion* which)
{
    auto record = FileOf(file);
    if (record == nullptr)
        return nt::InvalidHandle;
    auto requests = InFlight(*record);
    // Without `which`, every in-flight request of the file is cancelled.
    if (which != nullptr)
        requests.erase(
            std::remove_if(requests.begin(), requests.end(),
                           [which](const std::shared_ptr<IoRequest>& io) { return io->completion != which; }),
            requests.end());
    return Cancel(requests) != 0 ? nt::Success : nt::NotFound;
}

int IoManager::RegisterNotification(const GUID& interfaceClass, NoticeCallback callback)
{
    std::lock_guard lock(mutex_);
    int id = nextNotification_++;
    notifications_.emplace(id, std::make_pair(interfaceClass, std::move(callback)));
    return id;
}

void IoManager::UnregisterNotification(int id)
{
    std::lock_guard lock(mutex_);
    notifications_.erase(id);
}

void IoManager::Notify(InterfaceNotice notice, const GUID& interfaceClass, const std::string& path)
{
    std::vector<NoticeCallback> callbacks;
    {
        std::lock_guard lock(mutex_);
        // Matching callbacks are copied under the lock and called outside it, so a callback may
        // register or unregister.
        for (auto& [id, entry] : notifications_)
            if (entry.first == interfaceClass)
                callbacks.push_back(entry.second);
    }
    for (auto& callback : callbacks)
        callback(notice, path);
}

void IoManager::Forget(const std::shared_ptr<IoRequest>& io)
{
    bool closeDue = false;
    {
        std::lock_guard lock(mutex_);
        inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), io), inFlight_.end());
        FileRecord& file = *io->file;
        --file.outstanding;
        // closeDone makes FinishClose run once, even if Close raced with this completion.
        closeDue = file.cleanedUp && file.outstanding == 0 && !file.closeDone;
        if (closeDue)
            file.closeDone = true;
    }
    // The last request of a cleaned-up file completes, perhaps inside the driver's spin locks: the
    // close runs later, at passive level on the PnP thread.
    if (closeDue)
        pnp_->Post([this, file = io->file] { FinishClose(file, true); });
}

void IoManager::EndProcess(ProcessId process)
{
    std::vector<FileId> open;
    {
        std::lock_guard lock(mutex_);
        // The ids are gathered first because Close takes mutex_ itself.
        for (auto& [id, record] : files_)
            if (record->process == process)
                open.push_back(id);
    }
    for (FileId id : open)
        Close(id);
}

void IoManager::CloseAll()
{
    std::vector<FileId> open;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, record] : files_)
            open.push_back(id);
    }
    for (FileId id : open)
        Close(id);
}

} // namespace vq::kmdf::detail
