#pragma once
// The streaming core of the ASIO driver: one per driver object. It owns the engine thread, the engine of
// the interface it opened and the command channel through which the host's threads hand every change
// of state to that thread. Everything that pends on the kernel driver, and every call of the host's
// buffer switch, happens on the engine thread; the host's threads send commands and read values.
//
// Lock order: the API lock, then the command channel's lock, then a device lock for one request. The
// engine thread never waits for the API lock while a host thread holds it to wait for a reply.
#include "Event.h"

#include <devicelib/DeviceAccess.h>
#include <devicelib/Thread.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorq
{

class Audio final : public Thread::Target
{
public:
    enum class State : uint32_t
    {
        Closed = 0,   // no interface open, no engine thread at work
        Open = 1,     // the interface found and set up
        Prepared = 2, // the host's buffers attached
        Running = 3
    };

    enum class Command : uint32_t
    {
        Open = 0,
        CreateBuffers = 1,
        Start = 2,
        Stop = 3,
        Dispose = 4,
        Close = 5
    };

    // What the audio object reports to its client, on the engine thread.
    class Observer
    {
    public:
        // The stream starts; called before the state becomes Running.
        virtual void Started(Audio* audio);
        // The host may work on this half now.
        virtual void BufferSwitch(Audio* audio, uint8_t half) = 0;
        // The stream has ended or must be set up again; the code tells why.
        virtual void ResetRequest(Audio* audio, uint32_t code);
        virtual ~Observer() = default;
    };

    // Hands one command at a time from a host thread to the engine thread and its answer back.
    class CommandChannel
    {
    public:
        CommandChannel();
        ~CommandChannel();
        CommandChannel(const CommandChannel&) = delete;
        CommandChannel& operator=(const CommandChannel&) = delete;

        // Creates the command event (manual reset) and the reply event (auto reset) when missing, and
        // leaves both non-signalled.
        bool Create();
        // Sends a command and waits for its answer. The wait also ends, with false, when the engine
        // thread (thread, when given) ends without answering.
        bool Send(Command command, HANDLE thread);

        // Engine thread: waits for the next command; a failed wait reads as Close.
        Command Read();
        // Engine thread: true when a command waits to be read, within the time given.
        bool WaitForCommand(DWORD milliseconds) const;
        // Engine thread: answers the command read last; every command is answered exactly once.
        void Reply(bool result);
        HANDLE CommandEvent() const { return commandEvent.Get(); }

    private:
        CRITICAL_SECTION lock;
        Command command = Command::Close;
        Event commandEvent;
        Event replyEvent;
        bool result = false;
    };

    class Engine;

    // What one engine's wait during streaming ended with.
    struct WaitResult
    {
        enum class Kind
        {
            HalfDone, // go on streaming
            Command,  // a command waits to be read
            Failed    // the stream has failed with code
        };
        Kind kind = Kind::HalfDone;
        uint32_t code = 0;
        uint8_t half = 0;
    };

    // Holds the API lock for a scope, except on the engine thread (see Audio::ApiLockUnlessEngine).
    class ApiLock
    {
    public:
        explicit ApiLock(Audio& audio);
        ~ApiLock();
        ApiLock(const ApiLock&) = delete;
        ApiLock& operator=(const ApiLock&) = delete;

    private:
        CRITICAL_SECTION* section;
    };

    explicit Audio(DeviceAccess& access = DeviceAccess::System());
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Commands. Each holds the API lock for its whole duration and answers false on the engine thread.
    bool Open();
    bool CreateBuffers(Observer* observer, uint64_t inputMask, uint64_t outputMask, uint32_t bufferSize);
    bool Start();
    bool Stop();
    bool Dispose();
    // Ends the engine thread (a Close command unless Closed) and waits for it.
    void StopThread();

    State GetState() const { return state.load(); }
    bool IsRunning();

    // Queries of the interface. On the engine thread (from inside the host's buffer switch) they run
    // without the API lock: a host thread may hold it while it waits for the engine thread.
    uint32_t ReadSampleRate();
    uint32_t ReadBufferSize();
    bool SetSampleRate(uint32_t rate);
    bool CanSampleRate(uint32_t rate);
    uint8_t InputCount();
    uint8_t OutputCount();
    uint8_t ChannelGroup(bool input, uint32_t channel);
    std::wstring InputChannelName(uint32_t channel);
    std::wstring OutputChannelName(uint32_t channel);
    void SendVendorRequest(const void* message, uint32_t size);
    uint8_t ReadFramesPerUrb();
    uint8_t ReadUrbsInQueue();
    // Where the host finds one half of an ASIO channel; null for a channel without a buffer.
    void* InputBufferAddress(uint32_t half, uint32_t channel);
    void* OutputBufferAddress(uint32_t half, uint32_t channel);
    // The frames per half of the current buffers.
    uint32_t BufferSize() const { return bufferSize.load(); }

    // Fill the process's input-monitor maps from the open interface's state block; each returns the
    // entries it filled.
    uint32_t BuildOutputMonitorMap();
    uint32_t BuildInputMonitorMap();

private:
    uint32_t Run() override;

    bool OnEngineThread() const;
    CRITICAL_SECTION* ApiLockUnlessEngine();
    bool Send(Command command);
    void EndThread();
    Engine* FirstEngine() const;
    Engine* EngineForChannel(bool input, uint32_t& channel) const;

    // Engine thread.
    void ClosedStep();
    void OpenStep();
    void PreparedStep();
    void StreamStep();
    bool OpenDevices();
    bool EnumerateEngines();
    bool PrepareStreams();
    bool StartStreams();
    bool LearnPhase();
    bool Continue(const WaitResult& result);
    void RunStreamCommand(Command command);
    void StopStreams();
    void DisposeStreams();
    void CloseDevices();
    void ReportError(uint32_t code);
    void SwapHalves();

    DeviceAccess& access;
    CRITICAL_SECTION apiLock;
    std::atomic<State> state{State::Closed};
    CommandChannel channel;
    Observer* observer = nullptr;
    uint64_t inputMask = 0;
    uint64_t outputMask = 0;
    std::atomic<uint32_t> bufferSize{0};
    // Its id is stored before it first runs and cleared only once it has ended and been waited for,
    // so that the engine thread knows itself from its first instruction and no other thread is ever
    // taken for it.
    Thread thread;
    uint8_t currentHalf = 0;
    uint8_t otherHalf = 1;
    // After a stop the kernel driver has gone on through the buffer on its own; the next start takes
    // its place from the first half it finishes.
    bool phaseUnknown = false;
    HANDLE taskHandle = nullptr;
    std::vector<std::unique_ptr<Engine>> engines;
};

} // namespace Vorq
