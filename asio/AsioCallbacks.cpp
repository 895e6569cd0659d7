/*
 * Keeps the sample position and system time that the host sees and moves them on with each buffer
 * switch. Started clears the time record and takes the buffer size. Each BufferSwitch stamps the
 * system time, calls the host and then advances the position by one buffer, so the host is handed
 * the position of the buffer it is working on. The two atomics let ReadPosition run on a host
 * thread while a switch updates them; the time record given to the host is written only on the
 * switch path.
 */
#include "AsioCallbacks.h"

#include <mmsystem.h>

namespace Vorq
{

namespace
{

constexpr uint64_t NanosecondsPerMillisecond = 1000000;

// Cuts a 64-bit value into the two 32-bit halves the ASIO structures use, e.g. 0x100000002 gives
// hi 1 and lo 2.
void Split(uint64_t value, unsigned long& hi, unsigned long& lo)
{
    hi = static_cast<unsigned long>(value >> 32);
    lo = static_cast<unsigned long>(value & 0xFFFFFFFFu);
}

} // namespace

AsioCallbacks::AsioCallbacks(const ASIOCallbacks& callbacks) : host(callbacks) {}

void AsioCallbacks::Started(Audio* audio)
{
    time = ASIOTime{};
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    time.timeInfo.speed = 1.0;
    time.timeInfo.sampleRate = static_cast<double>(audio->ReadSampleRate());
    // The position moves by the host's own buffer size, which is the kernel driver's buffer size in
    // force for every host that takes the preferred size.
    bufferSize = audio->BufferSize();
    samplePosition.store(0);
    systemTime.store(0);
}

void AsioCallbacks::ResetRequest(Audio*, uint32_t code)
{
    // A host that gave no message callback does not learn of reset requests.
    if (host.asioMessage != nullptr)
        host.asioMessage(kAsioResetRequest, static_cast<long>(code), nullptr, nullptr);
}

void AsioCallbacks::ReadPosition(ASIOSamples* position, ASIOTimeStamp* stamp) const
{
    Split(samplePosition.load(), position->hi, position->lo);
    Split(systemTime.load(), stamp->hi, stamp->lo);
}

void AsioCallbacks::Stamp()
{
    // timeGetTime counts milliseconds, so the system time moves in millisecond steps written in
    // nanoseconds and wraps with that 32-bit counter.
    const uint64_t now = uint64_t{timeGetTime()} * NanosecondsPerMillisecond;
    Split(now, time.timeInfo.systemTime.hi, time.timeInfo.systemTime.lo);
    systemTime.store(now);
}

void AsioCallbacks::Advance()
{
    // With a buffer of 256 frames, the position after the third switch is 768.
    const uint64_t next = samplePosition.load() + bufferSize;
    Split(next, time.timeInfo.samplePosition.hi, time.timeInfo.samplePosition.lo);
    samplePosition.store(next);
}

void AsioLegacyCallbacks::BufferSwitch(Audio*, uint8_t half)
{
    Stamp();
    if (host.bufferSwitch != nullptr)
        host.bufferSwitch(half, ASIOTrue);
    Advance();
}

void AsioTimeCallbacks::BufferSwitch(Audio*, uint8_t half)
{
    Stamp();
    if (host.bufferSwitchTimeInfo != nullptr)
        host.bufferSwitchTimeInfo(&time, half, ASIOTrue);
    Advance();
}

} // namespace Vorq
