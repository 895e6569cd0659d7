#pragma once
// Windows events owned as handles, and an event together with the OVERLAPPED of one pended request.
#include <devicelib/Handle.h>

#include <windows.h>

namespace Vorq
{

class Event : public Handle
{
public:
    // Creates an unnamed, non-signalled event unless one is held; true when one is held afterwards.
    bool Create(bool manualReset);
    bool Set() const;
    bool Clear() const;
};

// The OVERLAPPED of one request and the event that its completion signals. While a request issued on it
// is outstanding, the kernel driver owns the OVERLAPPED: it must not be prepared again or freed until
// the request's completion has been collected.
class OverlappedEvent : public Event
{
public:
    OverlappedEvent() = default;
    OverlappedEvent(const OverlappedEvent&) = delete;
    OverlappedEvent& operator=(const OverlappedEvent&) = delete;

    // Zeroes the OVERLAPPED and puts the event into it, creating an auto-reset event on first use. The
    // event is reset, so that an earlier completion cannot be taken for this request's.
    bool Prepare();

    OVERLAPPED overlapped{};
    // Issued and not yet collected.
    bool outstanding = false;
};

} // namespace Vorq
