#pragma once
// The simulated stack's device-access seam with a record of every control code that passes through it:
// what a driver object given this access asked of the real kernel driver, byte for byte.
#include <devicelib/DeviceAccess.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace asio_test
{

// One control code as it went to the kernel driver.
struct RecordedCall
{
    std::wstring path;
    bool overlapped = false;
    DWORD code = 0;
    std::vector<uint8_t> input;
    DWORD outputSize = 0;
    DWORD thread = 0;
};

class RecordingAccess final : public Vorq::DeviceAccess
{
public:
    std::vector<RecordedCall> Calls() const;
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
    std::vector<RecordedCall> calls;
};

} // namespace asio_test
