// The driver object's buffers and stream: createBuffers, start, stop, disposeBuffers, the sample rate
// and position, and input monitoring through future.
#include "AsioDriver.h"

#include "HostValues.h"
#include "ResetCodes.h"

#include <new>

namespace Vorq
{

namespace
{

constexpr uint32_t MaskBits = 64;

} // namespace

bool Asio::BuffersExist() const
{
    const Audio::State state = audio.GetState();
    return state == Audio::State::Prepared || state == Audio::State::Running;
}

ASIOError Asio::start()
{
    return audio.Start() ? ASE_OK : Fail("Cannot create IO thread", ASE_NotPresent);
}

ASIOError Asio::stop()
{
    audio.Stop();
    return ASE_OK;
}

ASIOError Asio::createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                              ASIOCallbacks* hostCallbacks)
{
    if (bufferInfos == nullptr)
        return Fail("createBuffers(): ASIOBufferInfo not supplied", ASE_InvalidParameter);
    if (hostCallbacks == nullptr)
        return Fail("createBuffers(): ASIOCallbacks not supplied", ASE_InvalidParameter);
    if (numChannels <= 0)
        return Fail("createBuffers(): numChannels invalid", ASE_InvalidParameter);

    // Bit sets: a channel named twice is one channel. A channel beyond the masks has no buffer and fails
    // below like any channel the interface does not have.
    uint64_t inputMask = 0;
    uint64_t outputMask = 0;
    for (long i = 0; i < numChannels; ++i)
    {
        const ASIOBufferInfo& info = bufferInfos[i];
        if (info.channelNum < 0)
            return ASE_InvalidParameter;
        if (static_cast<uint32_t>(info.channelNum) < MaskBits)
            (info.isInput != ASIOFalse ? inputMask : outputMask) |= uint64_t{1} << info.channelNum;
    }

    const bool timeInfo = hostCallbacks->asioMessage != nullptr &&
                          hostCallbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0 &&
                          hostCallbacks->bufferSwitchTimeInfo != nullptr;
    {
        Audio::ApiLock lock(audio);
        // Buffers that exist keep the adapter they were given: their stream may call it at any time.
        if (audio.GetState() != Audio::State::Open)
            return Fail("createBuffers(): Failed to create buffers", ASE_NoMemory);
        AsioCallbacks* adapter =
            timeInfo ? static_cast<AsioCallbacks*>(new (std::nothrow) AsioTimeCallbacks(*hostCallbacks))
                     : new (std::nothrow) AsioLegacyCallbacks(*hostCallbacks);
        callbacks.reset(adapter);
        if (!callbacks || bufferSize <= 0 ||
            !audio.CreateBuffers(callbacks.get(), inputMask, outputMask, static_cast<uint32_t>(bufferSize)))
            return Fail("createBuffers(): Failed to create buffers", ASE_NoMemory);
    }

    for (long i = 0; i < numChannels; ++i)
    {
        ASIOBufferInfo& info = bufferInfos[i];
        const auto channel = static_cast<uint32_t>(info.channelNum);
        for (uint32_t half = 0; half < 2; ++half)
            info.buffers[half] = info.isInput != ASIOFalse ? audio.InputBufferAddress(half, channel)
                                                           : audio.OutputBufferAddress(half, channel);
        if (info.buffers[0] == nullptr || info.buffers[1] == nullptr)
        {
            disposeBuffers();
            return ASE_NoMemory;
        }
    }
    return ASE_OK;
}

ASIOError Asio::disposeBuffers()
{
    stop();
    audio.Dispose();
    // From inside the host's buffer switch nothing can be disposed, and the adapter is still in use.
    if (BuffersExist())
        return ASE_InvalidMode;
    callbacks.reset();
    return ASE_OK;
}

ASIOError Asio::setSampleRate(ASIOSampleRate sampleRate)
{
    const auto rate = SampleRateFromHost(sampleRate);
    if (!rate || !audio.CanSampleRate(*rate))
        return ASE_NoClock;
    if (*rate == audio.ReadSampleRate())
        return ASE_OK;
    Audio::State state;
    {
        Audio::ApiLock lock(audio);
        state = audio.GetState();
    }
    if (state != Audio::State::Running)
    {
        if (!audio.SetSampleRate(*rate))
            return ASE_InvalidMode;
        // The kernel driver has ended the client with the change: the host must set its buffers up again.
        if (state == Audio::State::Prepared && callbacks)
            callbacks->ResetRequest(&audio, RateChangedByHost);
        return ASE_OK;
    }
    stop();
    const bool changed = audio.SetSampleRate(*rate);
    // After a refused change the stream goes on. Should it not start again (a failed change can still
    // have ended the client), the host is asked to set up again as after a change.
    if ((changed || !audio.Start()) && callbacks)
        callbacks->ResetRequest(&audio, RateChangedByHost);
    return changed ? ASE_OK : ASE_InvalidMode;
}

ASIOError Asio::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    if (sysHandle == nullptr || !callbacks || !BuffersExist())
        return ASE_NotPresent;
    if (sPos == nullptr || tStamp == nullptr)
        return ASE_InvalidParameter;
    callbacks->ReadPosition(sPos, tStamp);
    return ASE_OK;
}

ASIOError Asio::future(long selector, void* opt)
{
    switch (selector)
    {
    case kAsioSetInputMonitor:
        return SetInputMonitor(static_cast<const ASIOInputMonitor*>(opt));
    case kAsioCanTimeInfo:
        return ASE_SUCCESS;
    default:
        return ASE_NotPresent;
    }
}

ASIOError Asio::SetInputMonitor(const ASIOInputMonitor* monitor)
{
    uint8_t slot = 0;
    uint8_t routeCode = 0;
    if (monitor == nullptr ||
        !AsioMonitor::ProcessMaps().Find(monitor->input, monitor->output, slot, routeCode))
        return ASE_InvalidParameter;
    const bool on = monitor->state != ASIOFalse;
    // Gain and pan count only while on; ASIO's ranges start at 0.
    if (on && (monitor->gain < 0 || monitor->pan < 0))
        return ASE_InvalidParameter;
    try
    {
        Audio::ApiLock lock(audio);
        if (!on && !monitorStates[slot])
            return ASE_SUCCESS;
        monitorStates[slot] = on;
        for (const VendorRequest& request :
             AsioMonitor::MonitorRequests(slot, routeCode, on, monitor->gain, monitor->pan))
            audio.SendVendorRequest(request.Data(), request.Size());
    }
    catch (const std::bad_alloc&)
    {
        return ASE_NoMemory;
    }
    return ASE_SUCCESS;
}

} // namespace Vorq
