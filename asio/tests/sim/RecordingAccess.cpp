/*
 * Wraps the simulated stack's device access and forwards every call to it unchanged. Each control
 * request is recorded with the path its handle was opened with, whether it is overlapped, its
 * code, a copy of its input bytes, its output size and the calling thread. One lock guards both
 * the record and the handle-to-path map, so the engine thread and the test thread can both call
 * in. Tests read a copy through Calls and empty it with ClearCalls.
 */
#include "RecordingAccess.h"

namespace asio_test
{

std::vector<ControlCall> RecordingAccess::Calls() const
{
    std::lock_guard guard(lock);
    return calls;
}

void RecordingAccess::ClearCalls()
{
    std::lock_guard guard(lock);
    calls.clear();
}

bool RecordingAccess::EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& found)
{
    return stack.EnumerateDevicePaths(interfaceClass, found);
}

HANDLE RecordingAccess::OpenDevice(const wchar_t* path, bool overlapped)
{
    // Only a handle that opened is mapped, so a failed open leaves the map unchanged.
    const HANDLE device = stack.OpenDevice(path, overlapped);
    if (device != nullptr && device != INVALID_HANDLE_VALUE)
    {
        std::lock_guard guard(lock);
        paths[device] = path;
    }
    return device;
}

void RecordingAccess::CloseDevice(HANDLE device)
{
    {
        // The entry is erased before the close, so if another open later reuses this handle value,
        // its new path is not lost.
        std::lock_guard guard(lock);
        paths.erase(device);
    }
    stack.CloseDevice(device);
}

BOOL RecordingAccess::Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                              DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped)
{
    {
        // The call is recorded before it is forwarded, so a request that pends or blocks is
        // already listed while it waits. A handle not opened here records an empty path, and a
        // null input records no bytes.
        std::lock_guard guard(lock);
        const auto* bytes = static_cast<const uint8_t*>(input);
        const auto path = paths.find(device);
        calls.push_back(ControlCall{
            path != paths.end() ? path->second : std::wstring(), overlapped != nullptr, code,
            bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + inputSize) : std::vector<uint8_t>(),
            outputSize, GetCurrentThreadId()});
    }
    return stack.Control(device, code, input, inputSize, output, outputSize, bytesReturned, overlapped);
}

BOOL RecordingAccess::GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait)
{
    return stack.GetResult(device, overlapped, bytesTransferred, wait);
}

BOOL RecordingAccess::CancelThreadRequests(HANDLE device)
{
    return stack.CancelThreadRequests(device);
}

BOOL RecordingAccess::CancelRequest(HANDLE device, OVERLAPPED* overlapped)
{
    return stack.CancelRequest(device, overlapped);
}

HDEVNOTIFY RecordingAccess::RegisterNotices(HWND window, const GUID& interfaceClass)
{
    return stack.RegisterNotices(window, interfaceClass);
}

void RecordingAccess::UnregisterNotices(HDEVNOTIFY notices)
{
    stack.UnregisterNotices(notices);
}

} // namespace asio_test
