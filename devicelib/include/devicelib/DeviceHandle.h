#pragma once
// A driver handle opened through the device-access seam and closed through it again, since a
// simulated handle is no kernel object that CloseHandle could close.
#include <devicelib/DeviceAccess.h>
#include <devicelib/Handle.h>

namespace Vorq
{

class DeviceHandle final : public Handle
{
public:
    explicit DeviceHandle(DeviceAccess& access) : access(&access) {}
    ~DeviceHandle() override;

    void Close() override;

    // Opens path when the object is empty; the result is kept only when it is a real handle.
    bool Open(const wchar_t* path, bool overlapped);

    DeviceAccess& Access() const { return *access; }

private:
    DeviceAccess* access;
};

} // namespace Vorq
