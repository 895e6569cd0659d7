#pragma once
// The driver's view of the one interface it streams with: a device object with a second driver handle,
// opened for overlapped I/O, on which it speaks the kernel driver's streaming-client protocol (register,
// attach the shared buffer, wait on its halves), and the host's ASIO buffers laid onto that buffer.
// The overlapped requests are issued, waited for and cancelled on the engine thread only.
#include "Audio.h"
#include "Event.h"

#include <devicelib/Device.h>
#include <devicelib/DeviceHandle.h>
#include <halvex/ClientRecords.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Vorq
{

class Audio::Engine final : public Device
{
public:
    Engine(const wchar_t* path, DeviceAccess& access);
    ~Engine() override;

    // Reads the channel counts and opens the overlapped handle.
    bool Setup();

    // Registers a client for this interface's share of the host's channels (inputOffset and
    // outputOffset: the channels of the engines before this one) and attaches a new shared buffer. An
    // interface none of whose channels the host asked for takes no part and registers nothing.
    bool Attach(uint64_t inputMask, uint64_t outputMask, uint32_t frames, uint32_t inputOffset,
                uint32_t outputOffset);
    // Ends the client: cancels its requests, unregisters it and frees the buffer once the kernel driver
    // has let go of every request on it.
    void Detach();
    bool TakesPart() const { return transfer && transfer->sampleCount != 0; }
    // A half request has been issued since the attachment.
    bool HasStreamed() const { return streamed; }
    void ZeroBuffer();

    // Issues the wait for one half; refused while an earlier request for that half is outstanding.
    bool RequestHalf(uint8_t half);
    // Waits for the half, the end of the client or a command.
    WaitResult WaitHalf(uint8_t half, const CommandChannel& channel);
    // Waits for whichever half the kernel driver finishes first (WaitResult::half).
    WaitResult WaitEitherHalf(const CommandChannel& channel);
    // Cancels the half requests and collects them, so that their records may be used again.
    void StopHalves();

    uint8_t InputCount() const { return inputCount; }
    uint8_t OutputCount() const { return outputCount; }
    uint32_t GetClientId() const { return clientId; }
    void* InputBufferAddress(uint32_t half, uint32_t channel) const;
    void* OutputBufferAddress(uint32_t half, uint32_t channel) const;

private:
    // Everything the kernel driver may write while a request is outstanding: the shared buffer, the
    // requests' OVERLAPPEDs with their events, and the half records.
    struct Transfer
    {
        OverlappedEvent attach;
        std::array<OverlappedEvent, 2> halves;
        std::array<Halvex::HalfBufferRecord, 2> records{};
        std::unique_ptr<int32_t[]> samples;
        std::size_t sampleCount = 0;
    };

    WaitResult Collect(OverlappedEvent& request, uint8_t half);
    bool Drain(OverlappedEvent& request, DWORD deadline);
    bool Issue(OverlappedEvent& request, DWORD code, const void* input, DWORD inputSize, void* output,
               DWORD outputSize);
    void* BufferAddress(bool input, uint32_t half, uint32_t channel) const;

    DeviceHandle overlappedHandle;
    uint8_t inputCount = 0;
    uint8_t outputCount = 0;
    uint64_t inputMask = 0; // this interface's active channels
    uint64_t outputMask = 0;
    uint32_t frames = 0;
    uint32_t clientId = 0;
    bool streamed = false;
    std::unique_ptr<Transfer> transfer;
};

} // namespace Vorq
