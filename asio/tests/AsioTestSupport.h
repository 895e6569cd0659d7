#pragma once
// Test support for the driver in the test's own process: an observer of the audio object that records
// its reports, a host that records the driver's callbacks, and the driver object as a host gets it.
#include "Audio.h"

#include <asio/Asio.h>
#include <devicelib/DeviceAccess.h>
#include <dshow/ComBase.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace asio_test
{

using namespace Vorq;

using Bytes = std::vector<uint8_t>;

// Polls until done() holds; false when the time ran out first.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

Bytes Le32(uint32_t value);

// Records the audio object's reports; onSwitch runs inside each buffer switch.
class RecordingObserver final : public Audio::Observer
{
public:
    void Started(Audio* audio) override;
    void BufferSwitch(Audio* audio, uint8_t half) override;
    void ResetRequest(Audio* audio, uint32_t code) override;

    std::vector<uint8_t> Halves() const;
    std::vector<uint32_t> Resets() const;
    int StartCount() const;
    bool WaitForSwitches(std::size_t count, DWORD timeoutMs = 5000) const;
    bool WaitForResets(std::size_t count, DWORD timeoutMs = 5000) const;

    std::function<void(Audio*, uint8_t)> onSwitch;

private:
    mutable std::mutex lock;
    std::vector<uint8_t> halves;
    std::vector<uint32_t> resets;
    int started = 0;
};

// What a host saw in one buffer switch.
struct HostSwitch
{
    long half = 0;
    bool timeInfo = false;
    int64_t samplePosition = -1; // from the time record
    int64_t systemTime = -1;
    unsigned long flags = 0;
    double sampleRate = 0;
    DWORD thread = 0;
};

// A host's callbacks for createBuffers. The callbacks carry no context, so one recorder is active at a
// time; it answers kAsioSupportsTimeInfo with timeInfo and records everything else.
class HostRecorder
{
public:
    explicit HostRecorder(bool timeInfo = true);
    ~HostRecorder();
    HostRecorder(const HostRecorder&) = delete;
    HostRecorder& operator=(const HostRecorder&) = delete;

    ASIOCallbacks* Callbacks() { return &callbacks; }
    std::vector<HostSwitch> Switches() const;
    std::vector<long> Resets() const;
    std::size_t SwitchCount() const;
    bool WaitForSwitches(std::size_t count, DWORD timeoutMs = 5000) const;
    bool WaitForResets(std::size_t count, DWORD timeoutMs = 5000) const;
    void Clear();

    // Runs inside each buffer switch, on the driver's thread.
    std::function<void(long half)> onSwitch;

private:
    static void BufferSwitch(long index, ASIOBool directProcess);
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool directProcess);
    static void SampleRateDidChange(ASIOSampleRate rate);
    static long AsioMessage(long selector, long value, void* message, double* opt);
    void Record(HostSwitch entry);

    static HostRecorder* active;
    const bool timeInfo;
    ASIOCallbacks callbacks{};
    mutable std::mutex lock;
    std::vector<HostSwitch> switches;
    std::vector<long> resets;

public:
    std::vector<long> otherMessages;
    int sampleRateChanges = 0;
};

// A driver object as a host gets it from the class factory, released at the end of the scope; or one
// that reaches its interfaces through the given access.
class DriverObject
{
public:
    DriverObject();
    explicit DriverObject(DeviceAccess& access);
    ~DriverObject();
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;

    IASIO* operator->() const { return driver; }
    IASIO* Get() const { return driver; }
    std::string ErrorMessage() const;
    // createBuffers for these channels, all of one buffer size.
    ASIOError Create(const std::vector<long>& inputs, const std::vector<long>& outputs, long bufferSize,
                     HostRecorder& host, std::vector<ASIOBufferInfo>* infos = nullptr);

private:
    // Holds the object by its IASIO, which the object's own reference then keeps alive.
    void Adopt(CUnknown* object);

    IASIO* driver = nullptr;
};

} // namespace asio_test
