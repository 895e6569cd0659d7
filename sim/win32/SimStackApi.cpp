// The C API of vq_simstack.dll over the process-wide simulated stack.
#include <vq/kmdf/HostSync.h>
#include <vq/sim/SimStackApi.h>

#include <map>
#include <mutex>
#include <string>

#include <vq/kmdf/NtStatus.h>
#include <vq/sim/ClockLateness.h>
#include <vq/sim/Stack.h>

#include "CompletionDelivery.h"

namespace
{
using vq::kmdf::FileId;

// Passed to the notification callback as the notice code for an arrival.
constexpr DWORD DeviceArrival = 0x8000;
// Passed to the notification callback as the notice code for a removal.
constexpr DWORD DeviceRemoveComplete = 0x8004;

// What the files map holds for each handle. overlapped records FILE_FLAG_OVERLAPPED at open, and
// it picks the synchronous or overlapped path in VqSimDeviceIoControl.
struct FileEntry
{
    FileId id;
    bool overlapped;
};

// Never destroyed: at process exit its thread is gone, as are the stack's.
vq::sim::CompletionDelivery& Delivery()
{
    // The function-local static is built once, on first use, even when calls race.
    static auto* delivery = new vq::sim::CompletionDelivery;
    return *delivery;
}

// A request of a file opened for overlapped I/O: its completion reaches the caller's OVERLAPPED and
// the caller's event, or the file's own where the caller gave none, through the delivery thread.
class OverlappedCompletion final : public vq::kmdf::IoCompletion
{
public:
    // In VqSimDeviceIoControl, fileEvent is the file handle itself, which VqSimCreateFile made as
    // an event. That event is used only when the caller's OVERLAPPED names none.
    OverlappedCompletion(LPOVERLAPPED overlapped, HANDLE fileEvent)
        : overlapped_(overlapped), event_(overlapped->hEvent != nullptr ? overlapped->hEvent : fileEvent)
    {
    }
    void Completed(uint32_t status, uint64_t information) override;
    LPOVERLAPPED Overlapped() const { return overlapped_; }
    HANDLE Event() const { return event_; }

private:
    LPOVERLAPPED overlapped_;
    HANDLE event_;
};

// Guards both maps below.
vq::kmdf::host::Mutex mutex;
std::map<HANDLE, FileEntry> files;
// Maps the OVERLAPPED of each submitted overlapped request to its completion, so that
// VqSimCancelIoEx can name the request to the stack.
std::map<LPOVERLAPPED, OverlappedCompletion*> inFlight;

// The entry is erased only if it still points at this completion. If the caller reused the
// OVERLAPPED, the newer request's entry has replaced this one and survives.
void Forget(OverlappedCompletion* completion)
{
    std::lock_guard lock(mutex);
    auto found = inFlight.find(completion->Overlapped());
    if (found != inFlight.end() && found->second == completion)
        inFlight.erase(found);
}

// The OVERLAPPED is not written here. The delivery thread writes the result and sets the event,
// then runs the callback, which drops the map entry and frees this object. Once submitted, the
// object owns itself until then.
void OverlappedCompletion::Completed(uint32_t status, uint64_t information)
{
    Delivery().Record({overlapped_, event_, status, information, [this] {
                           Forget(this);
                           delete this;
                       }});
}

// Copies the entry under the lock, so the caller uses it without holding the lock.
bool Lookup(HANDLE file, FileEntry& open)
{
    std::lock_guard lock(mutex);
    auto found = files.find(file);
    if (found == files.end())
        return false;
    open = found->second;
    return true;
}

// Each code unit outside ASCII becomes '?', so L"é" becomes "?". A null pointer gives an empty
// string.
std::string Narrow(LPCWSTR text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

std::wstring Wide(const std::string& text)
{
    // Widens each char by value, which is exact for ASCII text.
    return std::wstring(text.begin(), text.end());
}

BOOL Fail(uint32_t status)
{
    // Turns an NTSTATUS into the Win32 last error and returns FALSE, as the Win32 calls do.
    SetLastError(vq::nt::Win32ErrorFromStatus(status));
    return FALSE;
}

// Fills `record` through `fill(clock, record)` from the bus clock's real-time figures; FALSE, with the
// caller's error set, for a null record (ERROR_INVALID_PARAMETER) or a stepped clock
// (ERROR_INVALID_STATE).
template <typename Record, typename Fill> BOOL FillFromRealTimeClock(Record* record, Fill fill)
{
    if (record == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& clock = vq::sim::Stack::Instance().Bus().Clock();
    if (clock.GetMode() != vq::kmdf::BusClock::Mode::RealTime)
    {
        SetLastError(ERROR_INVALID_STATE);
        return FALSE;
    }
    fill(clock, *record);
    return TRUE;
}

BOOL Finish(uint32_t status)
{
    // Warnings count as failures. Only a success status that is not a warning clears the last
    // error and returns TRUE.
    if (vq::nt::IsSuccess(status) && !vq::nt::IsWarning(status))
    {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    return Fail(status);
}
} // namespace

extern "C"
{

    DWORD WINAPI VqSimGetInterfacePaths(const GUID* interfaceClass, WCHAR* buffer, DWORD capacity)
    {
        // Builds a list in which each path ends in a null, followed by one more null. For example,
        // "a" and "bc" give "a\0bc\0\0", so needed is 6; with no paths, needed is 1.
        std::wstring list;
        for (const auto& path : vq::sim::Stack::Instance().Io().InterfacePaths(*interfaceClass))
            list += Wide(path) + L'\0';
        list += L'\0';
        auto needed = static_cast<DWORD>(list.size());
        // needed is returned in WCHARs whether or not anything was copied, so a caller can size
        // the buffer and call again.
        if (buffer != nullptr && capacity >= needed)
            std::copy(list.begin(), list.end(), buffer);
        return needed;
    }

    HANDLE WINAPI VqSimCreateFile(LPCWSTR path, DWORD, DWORD, DWORD flagsAndAttributes)
    {
        bool overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
        FileId id = 0;
        uint32_t status = vq::sim::Stack::Instance().Io().Open(Narrow(path), overlapped, id);
        if (status != vq::nt::Success)
        {
            Fail(status);
            return INVALID_HANDLE_VALUE;
        }
        // The returned handle is a manual-reset event. It is the key in files and also the
        // completion event for a request whose OVERLAPPED names none.
        HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::lock_guard lock(mutex);
        files[handle] = {id, overlapped};
        SetLastError(ERROR_SUCCESS);
        return handle;
    }

    BOOL WINAPI VqSimDeviceIoControl(HANDLE file, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                     LPOVERLAPPED overlapped)
    {
        FileEntry open;
        if (!Lookup(file, open))
            return Fail(vq::nt::InvalidHandle);
        auto& io = vq::sim::Stack::Instance().Io();
        if (!open.overlapped)
        {
            // A synchronous file passes no completion. FlushRecordedHere then lets completions
            // this thread recorded show before the call returns.
            auto result = io.DeviceIoControl(open.id, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                             outBufferSize, nullptr);
            Delivery().FlushRecordedHere();
            // bytesReturned is also filled for a warning, though Finish returns FALSE for it.
            if (!vq::nt::IsError(result.status) && bytesReturned != nullptr)
                *bytesReturned = static_cast<DWORD>(result.information);
            return Finish(result.status);
        }
        if (overlapped == nullptr)
            return Fail(vq::nt::InvalidParameter);
        // The delivery thread starts on the first overlapped request.
        if (!Delivery().Start())
            return Fail(vq::nt::InsufficientResources);
        // Marked pending before submission, so VqSimGetOverlappedResult reports the request as
        // incomplete until the delivery thread writes its real status.
        overlapped->Internal = static_cast<ULONG_PTR>(vq::nt::Pending);
        overlapped->InternalHigh = 0;
        auto* completion = new OverlappedCompletion(overlapped, file);
        // Only the event this request sets is cleared (the file's stays as it is for a caller that
        // gave its own), by the delivery thread: before the request's completion and before this call
        // returns, but without holding the request back from the driver for a Wine server round trip.
        Delivery().RecordReset(completion->Event());
        {
            // Registered before submission. A completion delivered before this call returns then
            // finds its entry to erase, and a concurrent VqSimCancelIoEx can name the request.
            std::lock_guard lock(mutex);
            inFlight[overlapped] = completion;
        }
        auto result = io.DeviceIoControl(open.id, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                         outBufferSize, completion);
        // What this call completed, its own request or others, shows before it returns.
        Delivery().FlushRecordedHere();
        // Still pending after the flush: the result arrives through the delivery thread, and the
        // caller sees ERROR_IO_PENDING.
        if (result.status == vq::nt::Pending)
        {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        if (vq::nt::IsError(result.status))
        {
            // Failed at once: the completion was never reported, and the OVERLAPPED stays untouched.
            Forget(completion);
            // This call still owns the completion, so it frees it here.
            delete completion;
            overlapped->Internal = 0;
            return Fail(result.status);
        }
        // Completed at once with success or a warning: the byte count is returned directly.
        if (bytesReturned != nullptr)
            *bytesReturned = static_cast<DWORD>(result.information);
        return Finish(result.status);
    }

    BOOL WINAPI VqSimGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                         BOOL wait)
    {
        auto pending = [overlapped] {
            // Read atomically with acquire ordering, because another thread writes the status.
            return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) ==
                   static_cast<ULONG_PTR>(vq::nt::Pending);
        };
        if (pending() && wait)
            WaitForSingleObject(overlapped->hEvent != nullptr ? overlapped->hEvent : file, INFINITE);
        // Checked again, so a wait that ends with the request still pending, or a call with wait
        // false, gives ERROR_IO_INCOMPLETE.
        if (pending())
        {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (bytesTransferred != nullptr)
            *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
        return Finish(static_cast<uint32_t>(overlapped->Internal));
    }

    BOOL WINAPI VqSimCancelIo(HANDLE file)
    {
        FileEntry open;
        if (!Lookup(file, open))
            return Fail(vq::nt::InvalidHandle);
        // FlushRecordedHere lets the cancellations this call completed on its own thread show
        // before it returns.
        const uint32_t status = vq::sim::Stack::Instance().Io().CancelIo(open.id);
        Delivery().FlushRecordedHere();
        return Finish(status);
    }

    BOOL WINAPI VqSimCancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
    {
        FileEntry open;
        if (!Lookup(file, open))
            return Fail(vq::nt::InvalidHandle);
        const vq::kmdf::IoCompletion* which = nullptr;
        // A null OVERLAPPED passes a null request to CancelIoEx. An OVERLAPPED with no request in
        // flight fails with NotFound, and the stack is never called.
        if (overlapped != nullptr)
        {
            std::lock_guard lock(mutex);
            auto found = inFlight.find(overlapped);
            if (found == inFlight.end())
                return Fail(vq::nt::NotFound);
            which = found->second;
        }
        const uint32_t status = vq::sim::Stack::Instance().Io().CancelIoEx(open.id, which);
        Delivery().FlushRecordedHere();
        return Finish(status);
    }

    BOOL WINAPI VqSimCloseHandle(HANDLE file)
    {
        FileEntry open;
        {
            std::lock_guard lock(mutex);
            auto found = files.find(file);
            if (found == files.end())
                return Fail(vq::nt::InvalidHandle);
            open = found->second;
            // Removed before the stack closes the file, so later calls with this handle fail with
            // InvalidHandle.
            files.erase(found);
        }
        vq::sim::Stack::Instance().Io().Close(open.id);
        // The file's event may be a completion's: it is set before the handle goes.
        Delivery().Flush();
        CloseHandle(file);
        return TRUE;
    }

    HANDLE WINAPI VqSimRegisterNotification(const GUID* interfaceClass, VQSIM_NOTIFY callback, void* context)
    {
        // The callback receives one of the two notice codes and a path that lives only for the
        // duration of the call.
        int id = vq::sim::Stack::Instance().Io().RegisterNotification(
            *interfaceClass, [callback, context](vq::kmdf::InterfaceNotice notice, const std::string& path) {
                std::wstring wide = Wide(path);
                callback(context,
                         notice == vq::kmdf::InterfaceNotice::Arrival ? DeviceArrival : DeviceRemoveComplete,
                         wide.c_str());
            });
        // The registration id is returned by value in a HANDLE; VqSimUnregisterNotification
        // converts it back.
        return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(id));
    }

    BOOL WINAPI VqSimUnregisterNotification(HANDLE registration)
    {
        vq::sim::Stack::Instance().Io().UnregisterNotification(
            static_cast<int>(reinterpret_cast<INT_PTR>(registration)));
        return TRUE;
    }

    BOOL WINAPI VqSimLoadScenario(const char* json)
    {
        std::string error;
        const bool loaded = json != nullptr && vq::sim::Stack::Instance().LoadScenario(json, error);
        // Flushed even when loading failed, so completions the attempt caused are delivered before
        // the call returns.
        Delivery().Flush();
        if (!loaded)
        {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        return TRUE;
    }

    BOOL WINAPI VqSimReset(void)
    {
        vq::sim::Stack::Instance().Reset();
        // Like the calls that follow, this flushes so that every completion the change caused is
        // delivered before returning.
        Delivery().Flush();
        return TRUE;
    }

    BOOL WINAPI VqSimUnplug(const char* name)
    {
        const bool unplugged = name != nullptr && vq::sim::Stack::Instance().Unplug(name);
        Delivery().Flush();
        return unplugged ? TRUE : FALSE;
    }

    BOOL WINAPI VqSimReplug(const char* name)
    {
        const bool replugged = name != nullptr && vq::sim::Stack::Instance().Replug(name);
        Delivery().Flush();
        return replugged ? TRUE : FALSE;
    }

    BOOL WINAPI VqSimInjectFailure(const char* name, const VQSIM_REQUEST_MATCH* match, DWORD status,
                                   LONG count, DWORD usbdStatus)
    {
        // A count of 0 is rejected before the stack is asked.
        if (name == nullptr || count == 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        vq::sim::RequestMatch matching;
        // Each field of the match is copied only when its bit is set in match->fields. A null
        // match leaves every field unset.
        if (match != nullptr)
        {
            if ((match->fields & VQSIM_MATCH_REQUEST_TYPE) != 0)
                matching.bmRequestType = match->bmRequestType;
            if ((match->fields & VQSIM_MATCH_REQUEST) != 0)
                matching.bRequest = match->bRequest;
            if ((match->fields & VQSIM_MATCH_VALUE) != 0)
                matching.wValue = match->wValue;
            if ((match->fields & VQSIM_MATCH_INDEX) != 0)
                matching.wIndex = match->wIndex;
        }
        if (!vq::sim::Stack::Instance().InjectFailure(name, matching, status, count, usbdStatus))
        {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }

    BOOL WINAPI VqSimClearFailures(const char* name)
    {
        if (name == nullptr || !vq::sim::Stack::Instance().ClearFailures(name))
        {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }

    BOOL WINAPI VqSimAdvanceClock(DWORD microframes)
    {
        // Completions that the advanced microframes cause are delivered by the Flush before the
        // call returns.
        vq::sim::Stack::Instance().Bus().Clock().Advance(microframes);
        Delivery().Flush();
        return TRUE;
    }

    BOOL WINAPI VqSimMeasureClockLateness(DWORD milliseconds, VQSIM_CLOCK_LATENESS* lateness)
    {
        // Measurements longer than 60000 ms are rejected before the clock's mode is checked.
        constexpr DWORD LongestMeasurement = 60000;
        if (milliseconds > LongestMeasurement)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return FillFromRealTimeClock(
            lateness, [milliseconds](vq::kmdf::BusClock& clock, VQSIM_CLOCK_LATENESS& out) {
                const vq::sim::ClockLateness measured =
                    vq::sim::MeasureLateness(clock, std::chrono::milliseconds(milliseconds));
                out.microframes = measured.microframes;
                out.percentile99Us = measured.percentile99Us;
                out.worstUs = measured.worstUs;
            });
    }

    BOOL WINAPI VqSimReadClockLateness(VQSIM_CLOCK_LATENESS* lateness)
    {
        return FillFromRealTimeClock(lateness,
                                     [](const vq::kmdf::BusClock& clock, VQSIM_CLOCK_LATENESS& out) {
                                         const vq::kmdf::BusClock::Lateness measured = clock.GetLateness();
                                         out.microframes = measured.microframes;
                                         // The durations are returned as whole microseconds
                                         // through count().
                                         out.percentile99Us = measured.percentile99.count();
                                         out.worstUs = measured.worst.count();
                                     });
    }

    BOOL WINAPI VqSimReadDpcHold(VQSIM_DPC_HOLD* hold)
    {
        return FillFromRealTimeClock(hold, [](const vq::kmdf::BusClock& clock, VQSIM_DPC_HOLD& out) {
            const vq::kmdf::BusClock::DpcHold held = clock.GetDpcHold();
            out.dpcs = held.dpcs;
            out.worstUs = held.worst.count();
        });
    }

    BOOL WINAPI VqSimWriteRequestLog(LPCWSTR path)
    {
        // The path is narrowed first, so non-ASCII characters become '?'. On failure this returns
        // FALSE without setting the last error.
        return vq::sim::Stack::Instance().WriteRequestLog(Narrow(path)) ? TRUE : FALSE;
    }

} // extern "C"
