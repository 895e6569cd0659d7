// The device-access seam over the real system: SetupAPI, CreateFileW, DeviceIoControl and
// RegisterDeviceNotificationW. Linked into the deliverables.
#include <devicelib/DeviceAccess.h>

#include <cstddef>
#include <dbt.h>
#include <memory>
#include <setupapi.h>

namespace Vorq
{

namespace
{

// Lets a unique_ptr destroy the device information set however the enumeration loop ends.
struct DeviceInfoListCloser
{
    void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoList = std::unique_ptr<void, DeviceInfoListCloser>;

// Frees each interface's LocalAlloc detail record at the end of its loop pass or at any break.
struct LocalMemoryFree
{
    void operator()(void* memory) const { LocalFree(memory); }
};

class Win32DeviceAccess final : public DeviceAccess
{
public:
    // Returns false only when the set cannot be made. A failure partway through ends the loop and
    // still returns true, with the paths found so far appended to paths, which is never cleared.
    bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) override
    {
        HDEVINFO raw =
            SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (raw == INVALID_HANDLE_VALUE)
            return false;
        const DeviceInfoList set(raw);
        SP_DEVICE_INTERFACE_DATA member{};
        member.cbSize = sizeof member;
        // The loop ends when SetupDiEnumDeviceInterfaces fails, which happens once index passes
        // the last interface of the class.
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(raw, nullptr, &interfaceClass, index, &member);
             ++index)
        {
            // The call without a buffer must fail with ERROR_INSUFFICIENT_BUFFER and report the
            // size; a success or any other error ends the enumeration.
            DWORD size = 0;
            if (SetupDiGetDeviceInterfaceDetailW(raw, &member, nullptr, 0, &size, nullptr) ||
                GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
            // A size below the fixed part of the record would let the cbSize write below run past
            // the allocation.
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                break;
            std::unique_ptr<void, LocalMemoryFree> memory(LocalAlloc(LPTR, size));
            if (!memory)
                break;
            auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(memory.get());
            // cbSize takes the size of the fixed structure, not the allocated size; LPTR has
            // already zeroed the rest.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(raw, &member, detail, size, nullptr, nullptr))
                break;
            // The path fills the rest of the record; bound it by the record's size as well as its NUL.
            const size_t maxChars =
                (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
            // For example, a size 20 bytes past DevicePath's offset gives maxChars 10, so an
            // unterminated path yields at most 10 characters.
            size_t length = 0;
            while (length < maxChars && detail->DevicePath[length] != L'\0')
                ++length;
            paths.emplace_back(detail->DevicePath, length);
        }
        return true;
    }

    HANDLE OpenDevice(const wchar_t* path, bool overlapped) override
    {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    }

    void CloseDevice(HANDLE device) override { CloseHandle(device); }

    BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) override
    {
        return DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output, outputSize,
                               bytesReturned, overlapped);
    }

    BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) override
    {
        return GetOverlappedResult(device, overlapped, bytesTransferred, wait);
    }

    BOOL CancelThreadRequests(HANDLE device) override { return CancelIo(device); }

    BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) override
    {
        return CancelIoEx(device, overlapped);
    }

    // The filter names only the interface class, so the window gets WM_DEVICECHANGE for any
    // interface of that class; a failed registration returns null.
    HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) override
    {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    void UnregisterNotices(HDEVNOTIFY notices) override { UnregisterDeviceNotification(notices); }
};

} // namespace

// A function-local static, built once on the first call and shared by every caller of System().
DeviceAccess& DeviceAccess::System()
{
    static Win32DeviceAccess access;
    return access;
}

} // namespace Vorq
