// The audio object's side on the host's threads: construction, the commands and the thread's start
// and end.
#include "Audio.h"

#include "Engine.h"

#include <devicelib/CriticalSectionGuard.h>

#include <avrt.h>

namespace Vorq
{

namespace
{

constexpr DWORD ThreadEndMilliseconds = 5000;

} // namespace

void Audio::Observer::Started(Audio*) {}

void Audio::Observer::ResetRequest(Audio*, uint32_t) {}

Audio::ApiLock::ApiLock(Audio& audio) : section(audio.ApiLockUnlessEngine())
{
    if (section != nullptr)
        EnterCriticalSection(section);
}

Audio::ApiLock::~ApiLock()
{
    if (section != nullptr)
        LeaveCriticalSection(section);
}

Audio::Audio(DeviceAccess& deviceAccess) : access(deviceAccess)
{
    InitializeCriticalSection(&apiLock);
    // The one engine the enumeration keeps is added without growing the list on the engine thread.
    engines.reserve(1);
}

Audio::~Audio()
{
    StopThread();
    engines.clear();
    if (taskHandle != nullptr)
        AvRevertMmThreadCharacteristics(taskHandle);
    DeleteCriticalSection(&apiLock);
}

bool Audio::OnEngineThread() const
{
    const DWORD engine = thread.GetId();
    return engine != 0 && engine == GetCurrentThreadId();
}

CRITICAL_SECTION* Audio::ApiLockUnlessEngine()
{
    // The engine thread changes the engine list only while it serves a command, whose sender holds the
    // API lock and waits; it may read the list without the lock, and must, since that sender may be
    // waiting for it.
    return OnEngineThread() ? nullptr : &apiLock;
}

bool Audio::Send(Command command)
{
    return channel.Send(command, thread.GetId() != 0 ? thread.GetHandle() : nullptr);
}

bool Audio::Open()
{
    if (OnEngineThread())
        return false;
    CriticalSectionGuard guard(&apiLock);
    if (state.load() != State::Closed || !channel.Create())
        return false;
    // A thread that ended after a failure of the stream still has its handle here.
    EndThread();
    if (!thread.Start(this))
        return false;
    SetThreadPriority(thread.GetHandle(), THREAD_PRIORITY_TIME_CRITICAL);
    if (GetThreadPriority(thread.GetHandle()) != THREAD_PRIORITY_TIME_CRITICAL)
    {
        Send(Command::Close);
        EndThread();
        return false;
    }
    return Send(Command::Open);
}

bool Audio::CreateBuffers(Observer* newObserver, uint64_t inputs, uint64_t outputs, uint32_t frames)
{
    if (OnEngineThread())
        return false;
    CriticalSectionGuard guard(&apiLock);
    if (state.load() != State::Open || newObserver == nullptr || (inputs | outputs) == 0 || frames == 0)
        return false;
    observer = newObserver;
    inputMask = inputs;
    outputMask = outputs;
    bufferSize.store(frames);
    return Send(Command::CreateBuffers);
}

bool Audio::Start()
{
    if (OnEngineThread())
        return false;
    CriticalSectionGuard guard(&apiLock);
    switch (state.load())
    {
    case State::Closed:
        return false;
    case State::Running:
        return true;
    default:
        return Send(Command::Start);
    }
}

bool Audio::Stop()
{
    if (OnEngineThread())
        return false;
    CriticalSectionGuard guard(&apiLock);
    return state.load() != State::Closed && Send(Command::Stop);
}

bool Audio::Dispose()
{
    if (OnEngineThread())
        return false;
    CriticalSectionGuard guard(&apiLock);
    return state.load() != State::Closed && Send(Command::Dispose);
}

void Audio::StopThread()
{
    if (OnEngineThread())
        return;
    CriticalSectionGuard guard(&apiLock);
    if (state.load() != State::Closed)
        Send(Command::Close);
    EndThread();
}

void Audio::EndThread()
{
    if (thread.GetId() == 0)
        return;
    WaitForSingleObject(thread.GetHandle(), ThreadEndMilliseconds);
    // The id is let go of before the handle: once the handle is closed, a new thread may get it.
    thread.ClearId();
    CloseHandle(thread.GetHandle());
}

bool Audio::IsRunning()
{
    ApiLock guard(*this);
    return state.load() == State::Running;
}

} // namespace Vorq
