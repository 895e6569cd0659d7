#include <devicelib/Thread.h>

#include <devicelib/Handle.h>
#include <process.h>

namespace Vorq
{

void Thread::ClearId()
{
    id = 0;
}

bool Thread::IsStarted() const
{
    return IsRealHandle(handle);
}

bool Thread::Start(Target* target)
{
    if (target == nullptr)
        return false;
    unsigned newId = 0;
    const auto started = _beginthreadex(nullptr, 0, &Thread::Entry, target, 0, &newId);
    HANDLE newHandle = reinterpret_cast<HANDLE>(started);
    if (!IsRealHandle(newHandle))
        return false;
    handle = newHandle;
    id = newId;
    return true;
}

unsigned __stdcall Thread::Entry(void* target)
{
    return static_cast<Target*>(target)->Run();
}

} // namespace Vorq
