// The engine thread: one step per state, the streaming cycle and the failure path.
#include "Audio.h"

#include "Engine.h"
#include "ResetCodes.h"

#include <devicelib/ModelFamily.h>
#include <halvex/Guids.h>

#include <avrt.h>

#include <new>

namespace Vorq
{

uint32_t Audio::Run()
{
    // The first step always runs: a fresh thread waits in Closed for its Open command.
    do
    {
        switch (state.load())
        {
        case State::Closed:
            ClosedStep();
            break;
        case State::Open:
            OpenStep();
            break;
        case State::Prepared:
            PreparedStep();
            break;
        case State::Running:
            StreamStep();
            break;
        }
    } while (state.load() != State::Closed);
    return 0;
}

void Audio::ClosedStep()
{
    const Command command = channel.Read();
    channel.Reply(command == Command::Open && OpenDevices());
}

void Audio::OpenStep()
{
    switch (channel.Read())
    {
    case Command::CreateBuffers:
        channel.Reply(PrepareStreams());
        break;
    case Command::Close:
        CloseDevices();
        channel.Reply(true);
        break;
    default:
        channel.Reply(false);
        break;
    }
}

void Audio::PreparedStep()
{
    switch (channel.Read())
    {
    case Command::Start:
        channel.Reply(StartStreams());
        break;
    case Command::Dispose:
        DisposeStreams();
        channel.Reply(true);
        break;
    case Command::Close:
        DisposeStreams();
        CloseDevices();
        channel.Reply(true);
        break;
    default:
        channel.Reply(false);
        break;
    }
}

bool Audio::OpenDevices()
{
    if (!EnumerateEngines())
        return false;
    DWORD taskIndex = 0;
    taskHandle = AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
    if (taskHandle == nullptr)
    {
        CloseDevices();
        return false;
    }
    for (const auto& engine : engines)
        if (!engine->Setup())
        {
            CloseDevices();
            return false;
        }
    state.store(State::Open);
    return true;
}

bool Audio::EnumerateEngines()
{
    try
    {
        std::vector<std::wstring> paths;
        access.EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths);
        // One interface at most: the first supported one in enumeration order.
        for (const std::wstring& path : paths)
        {
            std::unique_ptr<Engine> engine(new Engine(path.c_str(), access));
            if (!IsStreamingModel(engine->GetModel()))
                continue;
            engine->ReadRateList();
            engines.push_back(std::move(engine));
            break;
        }
    }
    catch (const std::bad_alloc&)
    {
        engines.clear();
    }
    return !engines.empty();
}

bool Audio::PrepareStreams()
{
    const uint32_t frames = bufferSize.load();
    if (observer == nullptr || (inputMask | outputMask) == 0 || frames == 0)
        return false;
    uint32_t inputOffset = 0;
    uint32_t outputOffset = 0;
    bool anyTakesPart = false;
    for (const auto& engine : engines)
    {
        if (!engine->Attach(inputMask, outputMask, frames, inputOffset, outputOffset))
        {
            DisposeStreams();
            return false;
        }
        anyTakesPart = anyTakesPart || engine->TakesPart();
        inputOffset += engine->InputCount();
        outputOffset += engine->OutputCount();
    }
    // Buffers on no interface would be switched as fast as the thread can run.
    if (!anyTakesPart)
    {
        DisposeStreams();
        return false;
    }
    state.store(State::Prepared);
    return true;
}

bool Audio::StartStreams()
{
    bool resume = false;
    for (const auto& engine : engines)
    {
        engine->ZeroBuffer();
        resume = resume || engine->HasStreamed();
    }
    // A fresh client starts at the half asked for first, so the host can have the other one at once.
    // A client that has streamed before kept going through its buffer while stopped: both halves are
    // asked for, and the first one the kernel driver finishes goes to the host first.
    for (const auto& engine : engines)
        if (!engine->RequestHalf(otherHalf) || (resume && !engine->RequestHalf(currentHalf)))
        {
            for (const auto& issued : engines)
                issued->StopHalves();
            return false;
        }
    phaseUnknown = resume;
    observer->Started(this);
    state.store(State::Running);
    return true;
}

void Audio::StreamStep()
{
    if (phaseUnknown && !LearnPhase())
        return;
    observer->BufferSwitch(this, currentHalf);
    SwapHalves();
    // The half the host has just been given is the next one the kernel driver may fill.
    for (const auto& engine : engines)
        if (!engine->RequestHalf(otherHalf))
        {
            ReportError(HalfRefusedCode);
            return;
        }
    for (const auto& engine : engines)
        if (!Continue(engine->WaitHalf(currentHalf, channel)))
            return;
}

bool Audio::LearnPhase()
{
    phaseUnknown = false;
    // The enumeration keeps one engine: its kernel client sets the phase.
    for (const auto& engine : engines)
        if (engine->TakesPart())
        {
            const WaitResult result = engine->WaitEitherHalf(channel);
            if (!Continue(result))
                return false;
            currentHalf = result.half;
            otherHalf = static_cast<uint8_t>(1 - result.half);
            return true;
        }
    return true;
}

bool Audio::Continue(const WaitResult& result)
{
    switch (result.kind)
    {
    case WaitResult::Kind::HalfDone:
        return true;
    case WaitResult::Kind::Command:
        RunStreamCommand(channel.Read());
        return false;
    case WaitResult::Kind::Failed:
        ReportError(result.code);
        return false;
    }
    return false;
}

void Audio::RunStreamCommand(Command command)
{
    switch (command)
    {
    case Command::Stop:
        StopStreams();
        break;
    case Command::Dispose:
        StopStreams();
        DisposeStreams();
        break;
    case Command::Close:
        StopStreams();
        DisposeStreams();
        CloseDevices();
        break;
    default:
        // Start, Open and CreateBuffers are answered by their state checks and never get here.
        channel.Reply(false);
        return;
    }
    channel.Reply(true);
}

void Audio::StopStreams()
{
    // The half requests are collected, so that the next start can issue them again.
    for (const auto& engine : engines)
    {
        engine->StopHalves();
        engine->ZeroBuffer();
    }
    state.store(State::Prepared);
}

void Audio::DisposeStreams()
{
    for (const auto& engine : engines)
        engine->Detach();
    observer = nullptr;
    phaseUnknown = false;
    state.store(State::Open);
}

void Audio::CloseDevices()
{
    engines.clear();
    if (taskHandle != nullptr)
    {
        AvRevertMmThreadCharacteristics(taskHandle);
        taskHandle = nullptr;
    }
    state.store(State::Closed);
}

void Audio::ReportError(uint32_t code)
{
    // The API lock keeps the host's threads out while the engines go. A host thread that holds it to
    // wait for the answer to a command cannot let go: the failure is handled under its wait, and its
    // command answered afterwards.
    bool locked = false;
    bool commandPending = false;
    Command command = Command::Close;
    while (!(locked = TryEnterCriticalSection(&apiLock) != FALSE))
        if (channel.WaitForCommand(1))
        {
            command = channel.Read();
            commandPending = true;
            break;
        }
    Observer* failed = observer;
    DisposeStreams();
    if (failed != nullptr)
        failed->ResetRequest(this, code);
    CloseDevices();
    if (locked)
        LeaveCriticalSection(&apiLock);
    if (commandPending)
        channel.Reply(command == Command::Stop || command == Command::Dispose || command == Command::Close);
}

void Audio::SwapHalves()
{
    if (currentHalf == 0)
    {
        currentHalf = 1;
        otherHalf = 0;
    }
    else
    {
        currentHalf = 0;
        otherHalf = 1;
    }
}

} // namespace Vorq
