#pragma once
// One device I/O control request as the I/O manager and the framework share it.
#include <wdf.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <vq/kmdf/HostSync.h>
#include <vq/kmdf/UserIo.h>

struct _MDL
{
    void* address;
    ULONG length;
};

namespace vq::kmdf::detail
{
struct IoRequest;
}

// The I/O request packet of a presented request: what the driver may ask of it through the kernel.
struct _IRP
{
    vq::kmdf::detail::IoRequest* io;
};

namespace vq::kmdf::detail
{

struct DeviceNode;
struct FileRecord;
struct RequestObject;

struct IoRequest
{
    host::Mutex mutex;
    host::ConditionVariable changed;

    std::shared_ptr<FileRecord> file;
    std::thread::id issuer;
    ULONG code = 0;
    ULONG method = 0;
    std::vector<uint8_t> system; // the system buffer (buffered I/O) or the buffered input (direct I/O)
    ULONG inputLength = 0;
    ULONG outputLength = 0;
    void* userOutput = nullptr;
    _MDL mdl{};
    IoCompletion* completion = nullptr;
    _IRP irp{this};

    RequestObject* object = nullptr;
    WDFREQUEST handle = nullptr;
    bool delivered = false;
    bool dispatchReturned = false;
    bool completed = false;
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    CCHAR priorityBoost = IO_NO_INCREMENT;

    PFN_WDF_REQUEST_CANCEL cancelRoutine = nullptr;
    bool cancelled = false;
    bool stopping = false;
    bool acknowledged = false;
    bool requeue = false;
};

// Completes a request: checks the driver's claim, copies a buffered reply back, deletes the request
// object and reports the outcome to the waiting caller or its completion.
void CompleteRequest(const std::shared_ptr<IoRequest>& io, NTSTATUS status, ULONG_PTR information,
                     const char* function);

// The address and length behind a memory descriptor list of direct I/O.
void* MdlAddress(PMDL mdl, const char* function);
ULONG MdlLength(PMDL mdl, const char* function);

} // namespace vq::kmdf::detail
