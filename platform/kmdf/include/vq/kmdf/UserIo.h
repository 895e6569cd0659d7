#pragma once
// The user-mode side of the I/O manager over the simulated bus: device interfaces by class GUID,
// files opened by device path, device I/O control with Windows' buffered and direct copy rules,
// synchronous and overlapped completion, cancellation, and arrival and removal notices.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <halvex/GuidType.h>

namespace vq::kmdf
{

using FileId = uint64_t;
// A process that opens files: the driver sees it as the requestor of their requests, and its end closes
// them all. Files opened without naming one belong to OwnProcess, the program the stand-in runs in.
using ProcessId = uint32_t;
inline constexpr ProcessId OwnProcess = 4;

struct IoResult
{
    uint32_t status = 0;      // the final status, or nt::Pending for a request still in flight
    uint64_t information = 0; // the byte count the driver completed with (valid unless an error)
    int8_t priorityBoost = 0; // the priority boost the driver completed with (0 unless it named one)
};

// Receives the completion of one overlapped request: the status and byte count, as Windows writes
// them into OVERLAPPED.Internal and InternalHigh before it signals the event. It runs on the thread
// that completed the request, possibly inside the driver's locks: record and signal, nothing more.
class IoCompletion
{
public:
    virtual void Completed(uint32_t status, uint64_t information) = 0;
    // The priority boost that the driver gave the waiting thread with the completion (0,
    // IO_NO_INCREMENT, unless it named one); reported just before Completed.
    virtual void PriorityBoost(int8_t boost) { static_cast<void>(boost); }

protected:
    ~IoCompletion() = default;
};

enum class InterfaceNotice
{
    Arrival,
    Removal
};

class UserIo
{
public:
    using NoticeCallback = std::function<void(InterfaceNotice notice, const std::string& path)>;

    virtual std::vector<std::string> InterfacePaths(const GUID& interfaceClass) const = 0;

    // nt::Success and a file, or nt::ObjectNameNotFound for a path that names no enabled interface.
    virtual uint32_t Open(const std::string& path, bool overlapped, FileId& file, ProcessId process) = 0;
    uint32_t Open(const std::string& path, bool overlapped, FileId& file)
    {
        return Open(path, overlapped, file, OwnProcess);
    }
    // Cancels the file's cancelable requests in flight, then the driver's cleanup of the file runs;
    // requests that are not cancelable complete later as the driver decides, and the driver's close of
    // the file follows the last of them. nt::InvalidHandle for an unknown file.
    virtual uint32_t Close(FileId file) = 0;
    // The process ends: every file it opened closes, as the kernel closes a dying process's handles.
    virtual void EndProcess(ProcessId process) = 0;

    // A file opened without `overlapped` waits for the request's completion and ignores `completion`.
    // An overlapped file needs `completion` and returns nt::Pending while the request is in flight;
    // the completion then reports the outcome. A request that completes at once with success or a
    // warning is also reported to `completion`, as Windows signals the event of such a request; one
    // that fails at once is not.
    virtual IoResult DeviceIoControl(FileId file, uint32_t code, const void* input, uint32_t inputLength,
                                     void* output, uint32_t outputLength, IoCompletion* completion) = 0;

    // Cancels the requests that the calling thread issued on the file (CancelIo).
    virtual uint32_t CancelIo(FileId file) = 0;
    // Cancels the request of `which`, or every request of the file when null (CancelIoEx);
    // nt::NotFound when there was nothing to cancel.
    virtual uint32_t CancelIoEx(FileId file, const IoCompletion* which) = 0;

    // Notices run on the bus's PnP thread after an interface has been enabled or disabled.
    virtual int RegisterNotification(const GUID& interfaceClass, NoticeCallback callback) = 0;
    virtual void UnregisterNotification(int id) = 0;

protected:
    ~UserIo() = default;
};

} // namespace vq::kmdf
