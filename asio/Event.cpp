/*
 * Wraps Windows events in owned handles and readies an OVERLAPPED for one request.
 */
#include "Event.h"

namespace Vorq
{

bool Event::Create(bool manualReset)
{
    // A handle already held is kept, whatever reset mode it was made with.
    if (!IsValid())
        Reset(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr));
    return IsValid();
}

bool Event::Set() const
{
    return IsValid() && SetEvent(handle) != FALSE;
}

bool Event::Clear() const
{
    return IsValid() && ResetEvent(handle) != FALSE;
}

bool OverlappedEvent::Prepare()
{
    overlapped = OVERLAPPED{};
    if (!Create(false))
        return false;
    Clear();
    overlapped.hEvent = handle;
    return true;
}

} // namespace Vorq
