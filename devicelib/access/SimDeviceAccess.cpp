// The device-access seam over the simulated stack in vq_simstack.dll, which every test and demo
// process (and every DLL it loads) shares. Its handles are the stack's own and close through it.
#include <devicelib/DeviceAccess.h>

#include <cstddef>
#include <cstring>
#include <dbt.h>
#include <map>
#include <mutex>
#include <optional>
#include <vq/sim/SimStackApi.h>

namespace Vorq
{

namespace
{

constexpr UINT NoticeTimeoutMs = 5000;

// A window registered for notices, and the class it asked for.
struct NoticeRegistration
{
    HWND window;
    GUID interfaceClass;
    HANDLE simulated;
};

// The registrations by id. The stack calls back on its own thread and may still be inside a callback
// when a registration ends, so a callback carries only the id and finds nothing once it has gone.
class NoticeRegistry
{
public:
    uintptr_t Add(HWND window, const GUID& interfaceClass)
    {
        std::lock_guard lock(mutex);
        const uintptr_t id = ++lastId;
        registrations[id] = NoticeRegistration{window, interfaceClass, nullptr};
        return id;
    }
    void SetSimulated(uintptr_t id, HANDLE simulated)
    {
        std::lock_guard lock(mutex);
        registrations[id].simulated = simulated;
    }
    std::optional<NoticeRegistration> Find(uintptr_t id)
    {
        std::lock_guard lock(mutex);
        const auto found = registrations.find(id);
        if (found == registrations.end())
            return std::nullopt;
        return found->second;
    }
    void Remove(uintptr_t id)
    {
        std::lock_guard lock(mutex);
        registrations.erase(id);
    }

private:
    std::mutex mutex;
    std::map<uintptr_t, NoticeRegistration> registrations;
    uintptr_t lastId = 0;
};

NoticeRegistry& Registry()
{
    static NoticeRegistry registry;
    return registry;
}

// Delivers a notice as the system does: WM_DEVICECHANGE sent (it carries a pointer, so it cannot be
// posted) with the DEV_BROADCAST_DEVICEINTERFACE of the interface, and a time-out so that a window
// that does not answer cannot hold up the stack.
void CALLBACK DeliverNotice(void* context, DWORD event, LPCWSTR path)
{
    const auto registration = Registry().Find(reinterpret_cast<uintptr_t>(context));
    if (!registration)
        return;
    const size_t pathChars = path != nullptr ? wcslen(path) : 0;
    const size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (pathChars + 1) * sizeof(WCHAR);
    std::vector<uint8_t> record(
        size > sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) ? size : sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    broadcast->dbcc_size = static_cast<DWORD>(size);
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = registration->interfaceClass;
    if (pathChars > 0)
        std::memcpy(broadcast->dbcc_name, path, pathChars * sizeof(WCHAR));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(registration->window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast),
                        SMTO_ABORTIFHUNG, NoticeTimeoutMs, &result);
}

class SimDeviceAccess final : public DeviceAccess
{
public:
    bool EnumerateDevicePaths(const GUID& interfaceClass, std::vector<std::wstring>& paths) override
    {
        std::vector<WCHAR> buffer(1024);
        for (;;)
        {
            const DWORD needed =
                VqSimGetInterfacePaths(&interfaceClass, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (needed <= buffer.size())
                break;
            buffer.assign(needed, L'\0');
        }
        // A double-NUL-terminated list of paths; stay inside the buffer whatever it holds.
        buffer.push_back(L'\0');
        buffer.push_back(L'\0');
        size_t start = 0;
        while (start < buffer.size() && buffer[start] != L'\0')
        {
            size_t end = start;
            while (buffer[end] != L'\0')
                ++end;
            paths.emplace_back(&buffer[start], end - start);
            start = end + 1;
        }
        return true;
    }

    HANDLE OpenDevice(const wchar_t* path, bool overlapped) override
    {
        return VqSimCreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               overlapped ? FILE_FLAG_OVERLAPPED : 0);
    }

    void CloseDevice(HANDLE device) override { VqSimCloseHandle(device); }

    BOOL Control(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                 DWORD outputSize, DWORD* bytesReturned, OVERLAPPED* overlapped) override
    {
        return VqSimDeviceIoControl(device, code, const_cast<void*>(input), inputSize, output, outputSize,
                                    bytesReturned, overlapped);
    }

    BOOL GetResult(HANDLE device, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) override
    {
        return VqSimGetOverlappedResult(device, overlapped, bytesTransferred, wait);
    }

    BOOL CancelThreadRequests(HANDLE device) override { return VqSimCancelIo(device); }

    BOOL CancelRequest(HANDLE device, OVERLAPPED* overlapped) override
    {
        return VqSimCancelIoEx(device, overlapped);
    }

    HDEVNOTIFY RegisterNotices(HWND window, const GUID& interfaceClass) override
    {
        const uintptr_t id = Registry().Add(window, interfaceClass);
        const HANDLE simulated =
            VqSimRegisterNotification(&interfaceClass, &DeliverNotice, reinterpret_cast<void*>(id));
        if (simulated == nullptr || simulated == INVALID_HANDLE_VALUE)
        {
            Registry().Remove(id);
            return nullptr;
        }
        Registry().SetSimulated(id, simulated);
        return reinterpret_cast<HDEVNOTIFY>(id);
    }

    void UnregisterNotices(HDEVNOTIFY notices) override
    {
        const auto id = reinterpret_cast<uintptr_t>(notices);
        const auto registration = Registry().Find(id);
        if (!registration)
            return;
        Registry().Remove(id);
        VqSimUnregisterNotification(registration->simulated);
    }
};

} // namespace

DeviceAccess& DeviceAccess::System()
{
    static SimDeviceAccess access;
    return access;
}

} // namespace Vorq
