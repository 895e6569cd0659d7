#include <devicelib/Thread.h>

#include <atomic>
#include <devicelib/Handle.h>
#include <process.h>

namespace Vorq
{

void Thread::ClearId()
{
    std::atomic_ref<unsigned>(id).store(0);
}

uint32_t Thread::GetId() const
{
    return std::atomic_ref<unsigned>(const_cast<unsigned&>(id)).load();
}

bool Thread::IsStarted() const
{
    return IsRealHandle(handle);
}

bool Thread::Start(Target* target)
{
    if (target == nullptr)
        return false;
    // The runtime stores the new id through this address before the thread first runs, so a target
    // that compares thread ids (an engine refusing calls made on its own thread) sees it from its
    // first instruction. A failed start writes nothing there.
    const auto started = _beginthreadex(nullptr, 0, &Thread::Entry, target, 0, &id);
    HANDLE newHandle = reinterpret_cast<HANDLE>(started);
    if (!IsRealHandle(newHandle))
        return false;
    handle = newHandle;
    return true;
}

unsigned __stdcall Thread::Entry(void* target)
{
    return static_cast<Target*>(target)->Run();
}

} // namespace Vorq
