/*
 * Runs one interface's streaming client against the kernel driver. Setup reads the channel counts
 * and opens the overlapped handle. Attach registers a client and leaves an attach request pending
 * on the shared buffer. The engine thread then cycles RequestHalf with WaitHalf or WaitEitherHalf,
 * and Collect takes each completion. Detach and StopHalves cancel and drain. Issue, Collect and
 * Drain keep each OverlappedEvent's outstanding flag set exactly while its request is pending.
 */
#include "Engine.h"

#include "BufferLayout.h"
#include "ResetCodes.h"

#include <halvex/ControlCodes.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace Vorq
{

namespace
{

// How long a detach or a stop waits for the kernel driver to let go of a request it was told to end.
constexpr DWORD DrainMilliseconds = 2000;
// Drain sleeps on the request's event at most this long between polls of its status.
constexpr DWORD DrainPollMilliseconds = 50;

} // namespace

Audio::Engine::Engine(const wchar_t* path, DeviceAccess& access)
    : Device(path, access), overlappedHandle(access)
{
}

Audio::Engine::~Engine()
{
    // Detach runs first because its cancel and drain use the handle that is closed next.
    Detach();
    overlappedHandle.Close();
}

bool Audio::Engine::Setup()
{
    Halvex::ChannelMasks masks{};
    uint32_t bytes = 0;
    // Both masks must have arrived; the sample-size byte is not used.
    if (!IoControl(IOCTL_GET_CHANNEL_MASKS, nullptr, 0, &masks, sizeof masks, &bytes) ||
        bytes < offsetof(Halvex::ChannelMasks, SampleBytes))
        return false;
    // A 64-bit mask has at most 64 bits set, so each count fits the 8-bit field.
    inputCount = static_cast<uint8_t>(AsioLayout::CountChannels(masks.CaptureMask));
    outputCount = static_cast<uint8_t>(AsioLayout::CountChannels(masks.PlaybackMask));
    return overlappedHandle.Open(GetPath().c_str(), true);
}

bool Audio::Engine::Attach(uint64_t globalInputs, uint64_t globalOutputs, uint32_t frameCount,
                           uint32_t inputOffset, uint32_t outputOffset)
{
    // Example: a global input mask with bits 8 and 10 set, offset 8 and count 4 gives the local
    // mask 0b101.
    inputMask = AsioLayout::LocalMask(globalInputs, inputOffset, inputCount);
    outputMask = AsioLayout::LocalMask(globalOutputs, outputOffset, outputCount);
    frames = frameCount;
    streamed = false;
    // An engine the host asked nothing of succeeds without registering a client.
    if ((inputMask | outputMask) == 0)
        return true;

    // A Transfer kept by an earlier drained Detach is reused. One left to the kernel driver was
    // released, so a fresh one is made.
    if (!transfer)
        transfer.reset(new (std::nothrow) Transfer);
    const std::size_t bytes = AsioLayout::ClientBufferBytes(inputMask, outputMask, frames);
    // The buffer's length travels as a DWORD.
    if (!transfer || bytes == 0 || bytes > MAXDWORD)
        return false;
    transfer->samples.reset(new (std::nothrow) int32_t[bytes / AsioLayout::SampleBytes]());
    if (!transfer->samples)
        return false;
    transfer->sampleCount = bytes / AsioLayout::SampleBytes;
    // Events exist before any wait names them.
    if (!transfer->attach.Create(false) || !transfer->halves[0].Create(false) ||
        !transfer->halves[1].Create(false))
    {
        Detach();
        return false;
    }

    const Halvex::RegisterClientRequest registration = {static_cast<uint32_t>(inputMask),
                                                        static_cast<uint32_t>(outputMask)};
    uint32_t id = 0;
    uint32_t idBytes = 0;
    // Client id 0 is refused, since Detach treats 0 as having no client.
    if (!IoControl(IOCTL_REGISTER_CLIENT, &registration, sizeof registration, &id, sizeof id, &idBytes) ||
        idBytes != sizeof id || id == 0)
    {
        Detach();
        return false;
    }
    clientId = id;

    const Halvex::AttachBufferRequest attachment = {clientId, CLIENT_FLAG_EXCLUSIVE};
    // The kernel driver keeps this request pending for the client's life and works in the buffer's pages.
    if (!Issue(transfer->attach, IOCTL_ATTACH_BUFFER, &attachment, sizeof attachment, transfer->samples.get(),
               static_cast<DWORD>(bytes)))
    {
        Detach();
        return false;
    }
    return true;
}

void Audio::Engine::Detach()
{
    // Cancel first, then unregister, then drain: each request must complete before its OVERLAPPED,
    // record or buffer may be reused or freed.
    if (transfer && overlappedHandle.IsValid())
        GetDeviceAccess().CancelThreadRequests(overlappedHandle.Get());
    if (clientId != 0)
    {
        // Completes whatever of the client is still pending.
        IoControl(IOCTL_UNREGISTER_CLIENT, &clientId, sizeof clientId, nullptr, 0);
    }
    if (transfer)
    {
        // One deadline covers all three drains, so Detach waits about two seconds at most.
        const DWORD deadline = GetTickCount() + DrainMilliseconds;
        bool drained = Drain(transfer->attach, deadline);
        for (OverlappedEvent& half : transfer->halves)
            drained = Drain(half, deadline) && drained;
        if (drained)
        {
            transfer->samples.reset();
            transfer->sampleCount = 0;
        }
        else
        {
            // The kernel driver still holds a request on this memory and may write into it at any
            // time: it is never freed. The next attachment starts on fresh records.
            static_cast<void>(transfer.release());
        }
    }
    // The fields are reset either way, so a later Attach starts from an engine with no client.
    inputMask = 0;
    outputMask = 0;
    frames = 0;
    clientId = 0;
    streamed = false;
}

void Audio::Engine::ZeroBuffer()
{
    if (TakesPart())
        std::memset(transfer->samples.get(), 0, transfer->sampleCount * AsioLayout::SampleBytes);
}

bool Audio::Engine::RequestHalf(uint8_t half)
{
    if (!TakesPart())
        return true;
    if (half > 1)
        return false;
    // The position adjustment stays 0: this driver never asks for one.
    const Halvex::HalfBufferRequest request = {clientId, half, 0};
    // The kernel driver writes the half's record into records[half] when it completes the request.
    if (!Issue(transfer->halves[half], IOCTL_WAIT_BUFFER_HALF, &request, sizeof request,
               &transfer->records[half], sizeof(Halvex::HalfBufferRecord)))
        return false;
    streamed = true;
    return true;
}

Audio::WaitResult Audio::Engine::WaitHalf(uint8_t half, const CommandChannel& channel)
{
    if (!TakesPart())
        return WaitResult{};
    // half & 1 keeps the index within the two half events whatever the caller passes.
    const HANDLE handles[] = {transfer->halves[half & 1].Get(), transfer->attach.Get(),
                              channel.CommandEvent()};
    // The lowest signalled index wins: a finished half is taken before the end of the client.
    switch (WaitForMultipleObjects(3, handles, FALSE, INFINITE))
    {
    case WAIT_OBJECT_0:
        return Collect(transfer->halves[half & 1], half);
    case WAIT_OBJECT_0 + 1:
        // The attach request is collected so its OVERLAPPED is free again. The result reports
        // ClientEndedCode, not the collected status.
        Collect(transfer->attach, 0);
        return WaitResult{WaitResult::Kind::Failed, ClientEndedCode, half};
    case WAIT_OBJECT_0 + 2:
        // The command event is only seen here, not cleared; the thread takes the command with
        // Read.
        return WaitResult{WaitResult::Kind::Command, 0, half};
    default:
        return WaitResult{WaitResult::Kind::Failed, GetLastError(), half};
    }
}

Audio::WaitResult Audio::Engine::WaitEitherHalf(const CommandChannel& channel)
{
    if (!TakesPart())
        return WaitResult{};
    // Ordered so that a finished half 0 is taken before half 1, and either half before the end of
    // the client or a command.
    const HANDLE handles[] = {transfer->halves[0].Get(), transfer->halves[1].Get(), transfer->attach.Get(),
                              channel.CommandEvent()};
    switch (WaitForMultipleObjects(4, handles, FALSE, INFINITE))
    {
    case WAIT_OBJECT_0:
        return Collect(transfer->halves[0], 0);
    case WAIT_OBJECT_0 + 1:
        return Collect(transfer->halves[1], 1);
    case WAIT_OBJECT_0 + 2:
        Collect(transfer->attach, 0);
        return WaitResult{WaitResult::Kind::Failed, ClientEndedCode, 0};
    case WAIT_OBJECT_0 + 3:
        return WaitResult{WaitResult::Kind::Command, 0, 0};
    default:
        return WaitResult{WaitResult::Kind::Failed, GetLastError(), 0};
    }
}

void Audio::Engine::StopHalves()
{
    if (!transfer)
        return;
    // Only outstanding requests are cancelled; the drain then waits up to two seconds for their
    // completions.
    for (OverlappedEvent& half : transfer->halves)
        if (half.outstanding)
            GetDeviceAccess().CancelRequest(overlappedHandle.Get(), &half.overlapped);
    const DWORD deadline = GetTickCount() + DrainMilliseconds;
    for (OverlappedEvent& half : transfer->halves)
        Drain(half, deadline);
}

void* Audio::Engine::InputBufferAddress(uint32_t half, uint32_t channel) const
{
    return BufferAddress(true, half, channel);
}

void* Audio::Engine::OutputBufferAddress(uint32_t half, uint32_t channel) const
{
    return BufferAddress(false, half, channel);
}

void* Audio::Engine::BufferAddress(bool input, uint32_t half, uint32_t channel) const
{
    if (!TakesPart())
        return nullptr;
    // The bound is the buffer's actual byte size, so an offset that does not fit the allocation
    // yields null.
    const auto offset = AsioLayout::HalfOffset(input, channel, half, inputMask, outputMask, frames,
                                               transfer->sampleCount * AsioLayout::SampleBytes);
    if (!offset)
        return nullptr;
    // samples counts int32_t elements, so the byte offset becomes an element index: byte 1280 is
    // element 320.
    return transfer->samples.get() + *offset / AsioLayout::SampleBytes;
}

Audio::WaitResult Audio::Engine::Collect(OverlappedEvent& request, uint8_t half)
{
    DWORD bytes = 0;
    // Waits for the request to finish, then clears outstanding in every case so the OVERLAPPED may
    // be issued again.
    const BOOL completed =
        GetDeviceAccess().GetResult(overlappedHandle.Get(), &request.overlapped, &bytes, TRUE);
    const DWORD error = completed ? 0 : GetLastError();
    request.outstanding = false;
    if (!completed)
        return WaitResult{WaitResult::Kind::Failed, error, half};
    // Anything but a whole record means the kernel driver ended the request: its byte count says how.
    if (bytes != sizeof(Halvex::HalfBufferRecord))
        return WaitResult{WaitResult::Kind::Failed, bytes, half};
    return WaitResult{WaitResult::Kind::HalfDone, 0, half};
}

bool Audio::Engine::Drain(OverlappedEvent& request, DWORD deadline)
{
    while (request.outstanding)
    {
        DWORD bytes = 0;
        // A finished call, or any error other than ERROR_IO_INCOMPLETE, means the request is no
        // longer pending.
        if (GetDeviceAccess().GetResult(overlappedHandle.Get(), &request.overlapped, &bytes, FALSE) ||
            GetLastError() != ERROR_IO_INCOMPLETE)
        {
            request.outstanding = false;
            break;
        }
        // The signed difference survives GetTickCount wrapping: at tick 0xFFFFFF00 the deadline
        // wraps to 0x6D0, and deadline minus tick is still 2000.
        const auto remaining = static_cast<LONG>(deadline - GetTickCount());
        if (remaining <= 0)
            return false;
        // The event only shortens the sleep; the status poll above decides when the request is
        // done.
        WaitForSingleObject(request.Get(),
                            std::min<DWORD>(static_cast<DWORD>(remaining), DrainPollMilliseconds));
    }
    return true;
}

bool Audio::Engine::Issue(OverlappedEvent& request, DWORD code, const void* input, DWORD inputSize,
                          void* output, DWORD outputSize)
{
    // The kernel driver owns an outstanding request's OVERLAPPED until its completion is collected.
    if (request.outstanding || !overlappedHandle.IsValid() || !request.Prepare())
        return false;
    DWORD bytes = 0;
    // Immediate success and ERROR_IO_PENDING both mark the request outstanding, so its completion
    // is always taken by Collect or Drain.
    if (!GetDeviceAccess().Control(overlappedHandle.Get(), code, input, inputSize, output, outputSize, &bytes,
                                   &request.overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    request.outstanding = true;
    return true;
}

} // namespace Vorq
