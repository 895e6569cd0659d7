#pragma once
// The simulated stack's device-access seam with a record of every control code that passes through it:
// what a driver object given this access asked of the real kernel driver, byte for byte.
#include "../ControlCall.h"

#include <devicelib/DeviceAccess.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace asio_test
{

class RecordingAccess final : public Vorq::DeviceAccess
{
public:
    std::vector<ControlCall> Calls() const;
    void ClearCalls();

    bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) override;
    HANDLE OpenDevice(const wchar_t* path, bool overlapped) override;
    void CloseDevice(HANDLE device) override;
    BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) override;
    BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) override;
    BOOL CancelThreadRequests(HANDLE device) override;
    BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) override;
    HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) override;
    void UnregisterNotices(HDEVNOTIFY notices) override;

private:
    Vorq::DeviceAccess& stack = Vorq::DeviceAccess::System();
    mutable std::mutex lock;
    std::map<HANDLE, std::wstring> paths;
    std::vector<ControlCall> calls;
};

} // namespace asio_test
