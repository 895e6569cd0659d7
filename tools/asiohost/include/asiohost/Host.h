#pragma once
// A small ASIO host of our own. It creates a driver as hosts do, calls it, plays the test pattern on
// every output and checks every input for it in each buffer switch, and records every call and
// callback with its performance-counter time in its HostLog. One Host may be active per process at a
// time, since the driver's callbacks carry no context; it is used from the thread that made it, which
// it joins to a single-threaded COM apartment.
#include <asio/Asio.h>
#include <asiohost/BufferRequest.h>
#include <asiohost/HostLog.h>
#include <asiohost/SignalPattern.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vorq::AsioHost
{

struct HostOptions
{
    bool timeInfo = true;               // the answer to asioMessage(kAsioSupportsTimeInfo)
    bool queriesInBufferSwitch = false; // query rate, latencies, channels and channel 0 in each switch
    bool nullSysHandle = false;         // init receives null instead of the host's window
};

enum class ResetMode
{
    Reload, // stop, dispose, release, create, init, create buffers, start: what hosts usually do
    Rebuild // stop, dispose, create buffers, start
};

struct BufferSizes
{
    long minimum = 0;
    long maximum = 0;
    long preferred = 0;
    long granularity = 0;
};

// What a driver wrote into one of the host's fixed text buffers.
struct DriverText
{
    std::string text;        // up to the NUL, or the whole buffer when there is none
    bool terminated = false; // a NUL lies inside the buffer
    std::size_t overrun = 0; // bytes written past the buffer
};

class Host
{
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // False when another Host of this process is active.
    bool Active() const { return active_; }
    HostOptions& Options() { return options_; }
    HostLog& Log() { return log_; }
    int64_t Now() const;

    bool Load(const std::wstring& driverName);
    bool LoadClass(const CLSID& classId);
    // The driver's answer to Release; 0 when none is loaded.
    ULONG Release();
    // Ends what is open as a host does on exit: stop, disposeBuffers, release.
    void Close();
    IASIO* Driver() const { return driver_; }

    ASIOBool Init();
    DriverText GetDriverName();
    long GetDriverVersion();
    DriverText GetErrorMessage();
    ASIOError GetChannels(long* inputs, long* outputs);
    ASIOError GetLatencies(long* input, long* output);
    ASIOError GetBufferSize(BufferSizes* sizes);
    ASIOError CanSampleRate(ASIOSampleRate rate);
    ASIOError GetSampleRate(ASIOSampleRate* rate);
    ASIOError SetSampleRate(ASIOSampleRate rate);
    // capacity records are offered; clocks receives those the driver reported, at most capacity.
    ASIOError GetClockSources(std::vector<ASIOClockSource>* clocks, long capacity,
                              std::size_t* overrun = nullptr);
    ASIOError SetClockSource(long index);
    ASIOError GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time);
    // info->channel and info->isInput name the channel.
    ASIOError GetChannelInfo(ASIOChannelInfo* info, std::size_t* overrun = nullptr);
    // Resolves "all" and the preferred size through the driver, then creates the buffers.
    ASIOError CreateBuffers(const BufferRequest& request);
    // Exactly these records, as a host might pass them (repeats, unknown channels and all).
    ASIOError CreateBuffers(std::vector<ASIOBufferInfo> infos, long bufferSize);
    ASIOError Start();
    ASIOError Stop();
    ASIOError DisposeBuffers();
    ASIOError ControlPanel();
    ASIOError Future(long selector, void* argument);
    ASIOError SetInputMonitor(const ASIOInputMonitor& monitor);
    ASIOError OutputReady();

    uint64_t BufferSwitches() const { return switches_; }
    // Waits, pumping messages, until count more buffer switches than now have happened.
    bool WaitForBufferSwitches(uint64_t count, DWORD timeoutMs);
    uint64_t ResetRequests() const { return resetRequests_; }
    bool ResetPending() const { return resetPending_; }
    bool WaitForResetRequest(DWORD timeoutMs);
    // Acts on a pending reset request; false when none is pending or the set-up fails again.
    bool HandleReset(ResetMode mode);
    // Sleeps while pumping messages.
    void Wait(DWORD milliseconds);

    std::vector<ASIOBufferInfo> BufferInfos() const;
    long BufferSize() const;
    LoopbackChecker::Channel Loopback(uint32_t input) const;
    // Records what each input has heard since the start, one "loopback" entry per input (result 1:
    // locked on a pattern and not one sample wrong).
    void LogLoopback();

private:
    static void BufferSwitchThunk(long index, ASIOBool directProcess);
    static ASIOTime* BufferSwitchTimeInfoThunk(ASIOTime* time, long index, ASIOBool directProcess);
    static void SampleRateDidChangeThunk(ASIOSampleRate rate);
    static long AsioMessageThunk(long selector, long value, void* message, double* opt);

    // timeInfo: called through bufferSwitchTimeInfo, whose record (time) may still be null.
    void OnBufferSwitch(long index, ASIOBool directProcess, bool timeInfo, const ASIOTime* time);
    long OnAsioMessage(long selector, long value);
    void ProcessAudio(long index);
    void QueryFromBufferSwitch();

    LogEntry Begin(EntryKind kind, const char* name) const;
    void Finish(LogEntry& entry, int64_t result);
    bool NoDriver(const char* name);
    bool PumpingWait(HANDLE event, DWORD timeoutMs, const std::function<bool()>& done);

    static std::atomic<Host*> activeHost_;

    HostOptions options_;
    HostLog log_;
    bool active_ = false;
    bool uninitializeCom_ = false;
    HWND window_ = nullptr;
    IASIO* driver_ = nullptr;
    CLSID classId_{};
    ASIOCallbacks callbacks_{};
    HANDLE switchEvent_ = nullptr;
    HANDLE resetEvent_ = nullptr;

    std::optional<BufferRequest> request_;
    bool buffersCreated_ = false;
    bool running_ = false;

    mutable std::mutex audioLock_;
    std::vector<ASIOBufferInfo> infos_;
    long bufferSize_ = 0;
    uint64_t outputFrame_ = 0;
    LoopbackChecker checker_;

    std::atomic<uint64_t> switches_{0};
    // The count of switches the host's thread waits for, if it waits: the driver's thread sets
    // switchEvent_ only on reaching it, since under Wine every set is a round trip through the Wine
    // server that would hold the driver's streaming thread between its callback and its next wait.
    std::atomic<uint64_t> switchTarget_{UINT64_MAX};
    std::atomic<uint64_t> resetRequests_{0};
    std::atomic<bool> resetPending_{false};
};

} // namespace Vorq::AsioHost
