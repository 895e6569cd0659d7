/*
 * Owns one Windows handle and closes it with CloseHandle. A handle that is not real is never
 * stored, so closing or destroying an empty Handle does nothing.
 */
#include <devicelib/Handle.h>

namespace Vorq
{

Handle::~Handle()
{
    Handle::Close();
}

void Handle::Close()
{
    if (!IsValid())
        return;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

HANDLE Handle::Get() const
{
    return handle;
}

bool Handle::IsValid() const
{
    return IsRealHandle(handle);
}

void Handle::Reset(HANDLE raw)
{
    Close();
    if (IsRealHandle(raw))
        handle = raw;
}

} // namespace Vorq
