/*
 * Implements the in-process test doubles. WaitUntil polls a condition every millisecond.
 * RecordingObserver and HostRecorder append what the driver reports under their own mutex and hand
 * out copies. DriverObject obtains an IASIO from a newly made driver object. HostRecorder's
 * callbacks are static functions that forward to the one instance in active, which the newest
 * constructor sets and any destructor clears; callbacks that arrive while active is null are
 * dropped. The onSwitch hooks run before the lock is taken, so a hook may call its recorder's
 * accessors without deadlocking.
 */
#include "AsioTestSupport.h"

#include "AsioDriver.h"

#include <devicelib/ByteOrder.h>
#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace asio_test
{

using namespace Vorq;

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done())
    {
        // Unsigned subtraction keeps the elapsed time right across a wrap of GetTickCount. The
        // final done() lets a condition met during the last sleep still count as success.
        if (GetTickCount() - start > timeoutMs)
            return done();
        Sleep(1);
    }
    return true;
}

Bytes Le32(uint32_t value)
{
    Bytes bytes(4);
    StoreU32(bytes.data(), value);
    return bytes;
}

void RecordingObserver::Started(Audio*)
{
    std::lock_guard guard(lock);
    ++started;
}

void RecordingObserver::BufferSwitch(Audio* audio, uint8_t half)
{
    if (onSwitch)
        onSwitch(audio, half);
    std::lock_guard guard(lock);
    halves.push_back(half);
}

void RecordingObserver::ResetRequest(Audio*, uint32_t code)
{
    std::lock_guard guard(lock);
    resets.push_back(code);
}

std::vector<uint8_t> RecordingObserver::Halves() const
{
    std::lock_guard guard(lock);
    return halves;
}

std::vector<uint32_t> RecordingObserver::Resets() const
{
    std::lock_guard guard(lock);
    return resets;
}

int RecordingObserver::StartCount() const
{
    std::lock_guard guard(lock);
    return started;
}

bool RecordingObserver::WaitForSwitches(std::size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return Halves().size() >= count; }, timeoutMs);
}

bool RecordingObserver::WaitForResets(std::size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return Resets().size() >= count; }, timeoutMs);
}

HostRecorder* HostRecorder::active = nullptr;

HostRecorder::HostRecorder(bool answersTimeInfo) : timeInfo(answersTimeInfo)
{
    callbacks.bufferSwitch = &HostRecorder::BufferSwitch;
    callbacks.sampleRateDidChange = &HostRecorder::SampleRateDidChange;
    callbacks.asioMessage = &HostRecorder::AsioMessage;
    callbacks.bufferSwitchTimeInfo = &HostRecorder::BufferSwitchTimeInfo;
    // The newest recorder takes over the callbacks; an older one that is still alive stops
    // receiving them.
    active = this;
}

HostRecorder::~HostRecorder()
{
    // This clears active even when a later recorder set it, so that recorder then receives
    // nothing.
    active = nullptr;
}

void HostRecorder::Record(HostSwitch entry)
{
    if (onSwitch)
        onSwitch(entry.half);
    std::lock_guard guard(lock);
    switches.push_back(entry);
}

void HostRecorder::BufferSwitch(long index, ASIOBool)
{
    if (active != nullptr)
        active->Record(HostSwitch{index, false, -1, -1, 0, 0, GetCurrentThreadId()});
}

ASIOTime* HostRecorder::BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool)
{
    if (active == nullptr)
        return nullptr;
    HostSwitch entry{index, true, -1, -1, 0, 0, GetCurrentThreadId()};
    if (time != nullptr)
    {
        const AsioTimeInfo& info = time->timeInfo;
        // Each 64-bit value arrives as 32-bit hi and lo parts; hi is shifted up and lo is ORed in.
        entry.samplePosition =
            static_cast<int64_t>(uint64_t{info.samplePosition.hi} << 32 | info.samplePosition.lo);
        entry.systemTime = static_cast<int64_t>(uint64_t{info.systemTime.hi} << 32 | info.systemTime.lo);
        entry.flags = info.flags;
        entry.sampleRate = info.sampleRate;
    }
    active->Record(entry);
    return nullptr;
}

void HostRecorder::SampleRateDidChange(ASIOSampleRate)
{
    if (active != nullptr)
        ++active->sampleRateChanges;
}

long HostRecorder::AsioMessage(long selector, long value, void*, double*)
{
    if (active == nullptr)
        return 0;
    if (selector == kAsioSupportsTimeInfo)
        return active->timeInfo ? 1 : 0;
    std::lock_guard guard(active->lock);
    if (selector == kAsioResetRequest)
        active->resets.push_back(value);
    else
        active->otherMessages.push_back(selector);
    // Every selector other than the time-info query is answered with 1.
    return 1;
}

std::vector<HostSwitch> HostRecorder::Switches() const
{
    std::lock_guard guard(lock);
    return switches;
}

std::vector<long> HostRecorder::Resets() const
{
    std::lock_guard guard(lock);
    return resets;
}

std::size_t HostRecorder::SwitchCount() const
{
    std::lock_guard guard(lock);
    return switches.size();
}

bool HostRecorder::WaitForSwitches(std::size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return SwitchCount() >= count; }, timeoutMs);
}

bool HostRecorder::WaitForResets(std::size_t count, DWORD timeoutMs) const
{
    return WaitUntil([&] { return Resets().size() >= count; }, timeoutMs);
}

void HostRecorder::Clear()
{
    std::lock_guard guard(lock);
    switches.clear();
    resets.clear();
}

DriverObject::DriverObject()
{
    HRESULT result = S_OK;
    // result is not checked; a null object simply leaves driver null.
    Adopt(Asio::CreateInstance(nullptr, &result));
}

DriverObject::DriverObject(DeviceAccess& access)
{
    // With nothrow, new yields null when allocation fails, and Adopt ignores null.
    Adopt(new (std::nothrow) Asio(nullptr, access));
}

void DriverObject::Adopt(CUnknown* object)
{
    if (object == nullptr)
        return;
    // The temporary reference keeps the object alive across the query. The interface returned by
    // the query carries its own reference, which driver then owns after NonDelegatingRelease. If
    // the query fails, driver stays null.
    object->NonDelegatingAddRef();
    void* asio = nullptr;
    object->NonDelegatingQueryInterface(Halvex::AsioDriverClass, &asio);
    object->NonDelegatingRelease();
    driver = static_cast<IASIO*>(asio);
}

DriverObject::~DriverObject()
{
    if (driver != nullptr)
        driver->Release();
}

std::string DriverObject::ErrorMessage() const
{
    char text[kAsioErrorMessageSize] = {};
    // Requires a driver; a DriverObject whose creation failed must not be asked.
    driver->getErrorMessage(text);
    // strnlen stops at the end of the buffer if the driver wrote no NUL.
    return std::string(text, strnlen(text, sizeof text));
}

ASIOError DriverObject::Create(const std::vector<long>& inputs, const std::vector<long>& outputs,
                               long bufferSize, HostRecorder& host, std::vector<ASIOBufferInfo>* infos)
{
    std::vector<ASIOBufferInfo> records;
    // Inputs are listed before outputs. createBuffers fills in each record's buffer pointers, and
    // the records are copied out even when it fails.
    for (long channel : inputs)
        records.push_back(ASIOBufferInfo{ASIOTrue, channel, {nullptr, nullptr}});
    for (long channel : outputs)
        records.push_back(ASIOBufferInfo{ASIOFalse, channel, {nullptr, nullptr}});
    const ASIOError result = driver->createBuffers(records.data(), static_cast<long>(records.size()),
                                                   bufferSize, host.Callbacks());
    if (infos != nullptr)
        *infos = records;
    return result;
}

} // namespace asio_test
