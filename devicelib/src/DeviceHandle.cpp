#include <devicelib/DeviceHandle.h>

namespace Vorq
{

DeviceHandle::~DeviceHandle()
{
    // The base destructor would close with CloseHandle; close through the seam while this is still
    // a DeviceHandle.
    DeviceHandle::Close();
}

void DeviceHandle::Close()
{
    if (!IsValid())
        return;
    access->CloseDevice(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool DeviceHandle::Open(const wchar_t* path, bool overlapped)
{
    if (IsValid())
        return true;
    HANDLE opened = access->OpenDevice(path, overlapped);
    if (!IsRealHandle(opened))
        return false;
    handle = opened;
    return true;
}

} // namespace Vorq
