#pragma once
// The one road from user mode to the kernel driver: enumerate the device paths of an interface
// class, open a path (synchronous or overlapped), issue control codes, cancel, and receive arrival
// and removal notices. Every call keeps the Win32 contract of the function it stands for (results,
// GetLastError, OVERLAPPED fields and event signalling), so callers read as they would on Windows.
//
// Which implementation a program gets is chosen when it is linked: vq_devicelib_win32 (SetupAPI,
// CreateFileW, DeviceIoControl, RegisterDeviceNotificationW) for the deliverables, vq_devicelib_sim
// (the simulated stack in vq_simstack.dll) for test and demo builds. Each defines System().
#include <string>
#include <vector>
#include <windows.h>

namespace Vorq
{

class DeviceAccess
{
public:
    // The implementation linked into this program; it lives as long as the process.
    static DeviceAccess& System();

    virtual ~DeviceAccess() = default;

    // The present device paths of the class in enumeration order. False when the device set cannot be
    // opened; a walk that fails part-way ends there and keeps the paths found before.
    virtual bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) = 0;

    // CreateFileW(path, read and write, shared read and write, OPEN_EXISTING, FILE_FLAG_OVERLAPPED when
    // overlapped): the handle, or NULL or INVALID_HANDLE_VALUE with the error in GetLastError.
    virtual HANDLE OpenDevice(const wchar_t* path, bool overlapped) = 0;
    // CloseHandle of a handle OpenDevice returned.
    virtual void CloseDevice(HANDLE device) = 0;

    // DeviceIoControl: synchronous when overlapped is null; otherwise FALSE with ERROR_IO_PENDING for a
    // request that pends, whose completion fills the OVERLAPPED and signals its event.
    virtual BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                         DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) = 0;
    // GetOverlappedResult of a request issued through Control.
    virtual BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) = 0;
    // CancelIo: the calling thread's pending requests on the handle.
    virtual BOOL CancelThreadRequests(HANDLE device) = 0;
    // CancelIoEx: one pending request, or every request on the handle when overlapped is null.
    virtual BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) = 0;

    // Arrival and removal of the class's interfaces reach the window as WM_DEVICECHANGE with
    // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE; null when registration failed.
    virtual HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) = 0;
    virtual void UnregisterNotices(HDEVNOTIFY notices) = 0;
};

} // namespace Vorq
