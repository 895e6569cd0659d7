/*
 * Passes one command at a time from API callers to the engine thread and carries back its boolean
 * answer. Send stores the command and waits, the thread takes it with Read, and it answers with
 * Reply.
 */
#include "Audio.h"

#include <devicelib/CriticalSectionGuard.h>

namespace Vorq
{

Audio::CommandChannel::CommandChannel()
{
    InitializeCriticalSection(&lock);
}

Audio::CommandChannel::~CommandChannel()
{
    DeleteCriticalSection(&lock);
}

bool Audio::CommandChannel::Create()
{
    CriticalSectionGuard guard(&lock);
    // The command event is manual-reset, so the engine's waits can see a command without consuming
    // it; Read clears it.
    const bool command = commandEvent.Create(true);
    const bool reply = replyEvent.Create(false);
    // A new engine thread must not find a command or an answer that an ended one left behind.
    commandEvent.Clear();
    replyEvent.Clear();
    return command && reply;
}

bool Audio::CommandChannel::Send(Command next, HANDLE thread)
{
    CriticalSectionGuard guard(&lock);
    if (!commandEvent.IsValid() || !replyEvent.IsValid())
        return false;
    // Cleared first, so an answer to an earlier command is never returned for this one.
    result = false;
    command = next;
    commandEvent.Set();
    const HANDLE waits[] = {replyEvent.Get(), thread};
    // Waiting on the thread too ends the wait with false if the thread exits without replying.
    const DWORD count = IsRealHandle(thread) ? 2 : 1;
    return WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0 && result;
}

Audio::Command Audio::CommandChannel::Read()
{
    if (WaitForSingleObject(commandEvent.Get(), INFINITE) != WAIT_OBJECT_0)
        return Command::Close;
    commandEvent.Clear();
    return command;
}

bool Audio::CommandChannel::WaitForCommand(DWORD milliseconds) const
{
    return WaitForSingleObject(commandEvent.Get(), milliseconds) == WAIT_OBJECT_0;
}

void Audio::CommandChannel::Reply(bool answer)
{
    // The result is stored before the event is set, so Send reads it after waking.
    result = answer;
    replyEvent.Set();
}

} // namespace Vorq
