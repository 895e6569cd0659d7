// The host's side of the stream: the callbacks that the driver calls on its own thread, the audio
// work of each buffer switch, and the waits and reset handling of the host's own thread.
#include <asiohost/Host.h>

#include <cmath>

namespace Vorq::AsioHost
{

namespace
{

// Builds one signed 64-bit value with hi as the upper 32 bits and lo as the lower; e.g. hi=1, lo=5
// gives 4294967301, and a hi with its top bit set gives a negative result.
int64_t Combine(unsigned long hi, unsigned long lo)
{
    return static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
}

// Any mode other than Reload is reported as "rebuild".
const char* ResetModeName(ResetMode mode)
{
    return mode == ResetMode::Reload ? "reload" : "rebuild";
}

} // namespace

// Static entry points handed to the driver forward to whichever Host is stored in activeHost_;
// when none is set, the call does nothing.
void Host::BufferSwitchThunk(long index, ASIOBool directProcess)
{
    if (Host* host = activeHost_.load())
        host->OnBufferSwitch(index, directProcess, false, nullptr);
}

ASIOTime* Host::BufferSwitchTimeInfoThunk(ASIOTime* time, long index, ASIOBool directProcess)
{
    if (Host* host = activeHost_.load())
        host->OnBufferSwitch(index, directProcess, true, time);
    // Always returns nullptr after forwarding, even when the time info was logged.
    return nullptr;
}

void Host::SampleRateDidChangeThunk(ASIOSampleRate rate)
{
    if (Host* host = activeHost_.load())
    {
        LogEntry entry = host->Begin(EntryKind::Callback, "sampleRateDidChange");
        // The rate is truncated, not rounded, by the cast; e.g. 44100.7 is logged as 44100.
        entry.values.emplace_back("rate", static_cast<int64_t>(rate));
        host->Finish(entry, 0);
    }
}

long Host::AsioMessageThunk(long selector, long value, void*, double*)
{
    Host* host = activeHost_.load();
    // With no active host, every message is answered with 0.
    return host != nullptr ? host->OnAsioMessage(selector, value) : 0;
}

void Host::OnBufferSwitch(long index, ASIOBool directProcess, bool timeInfo, const ASIOTime* time)
{
    LogEntry entry = Begin(EntryKind::Callback, timeInfo ? "bufferSwitchTimeInfo" : "bufferSwitch");
    entry.values = {{"index", index},
                    {"directProcess", directProcess},
                    {"sequence", static_cast<int64_t>(switches_.load())}};
    if (time != nullptr)
    {
        const AsioTimeInfo& info = time->timeInfo;
        entry.values.insert(entry.values.end(),
                            {{"samplePosition", Combine(info.samplePosition.hi, info.samplePosition.lo)},
                             {"systemTime", Combine(info.systemTime.hi, info.systemTime.lo)},
                             {"flags", static_cast<int64_t>(info.flags)},
                             {"sampleRate", std::llround(info.sampleRate)},
                             {"speedMillis", std::llround(info.speed * 1000)}});
    }
    ProcessAudio(index);
    // These queries run on the driver's callback thread, and only when the option is set and a
    // driver is loaded.
    if (options_.queriesInBufferSwitch && driver_ != nullptr)
        QueryFromBufferSwitch();
    Finish(entry, 0);
    // switchTarget_ is UINT64_MAX outside WaitForBufferSwitches, so the event is signalled only
    // while a wait has set a real target; e.g. target 10 is signalled by the switch that brings
    // the count to 10.
    if (++switches_ >= switchTarget_)
        SetEvent(switchEvent_);
}

void Host::ProcessAudio(long index)
{
    // Any other index is ignored, and outputFrame_ does not advance.
    if (index != 0 && index != 1)
        return;
    // The lock is held for the whole pass, so infos_, bufferSize_ and outputFrame_ are read and
    // advanced together.
    std::lock_guard guard(audioLock_);
    const std::size_t frames = static_cast<std::size_t>(bufferSize_);
    for (const ASIOBufferInfo& info : infos_)
    {
        auto* samples = static_cast<int32_t*>(info.buffers[index]);
        // Skips channels that have no buffer for this half or that have a negative channel number.
        if (samples == nullptr || info.channelNum < 0)
            continue;
        const auto channel = static_cast<uint32_t>(info.channelNum);
        // Inputs are checked against the same frame position that outputs are filled from in this
        // switch; outputFrame_ moves on by one buffer only after all channels are done.
        if (info.isInput)
            checker_.Check(channel, samples, frames, outputFrame_);
        else
            FillPattern(channel, outputFrame_, samples, frames);
    }
    outputFrame_ += frames;
}

// The results are discarded, and GetChannels overwrites the latencies in input and output; only
// the calls themselves matter here.
void Host::QueryFromBufferSwitch()
{
    ASIOSampleRate rate = 0;
    long input = 0;
    long output = 0;
    GetSampleRate(&rate);
    GetLatencies(&input, &output);
    GetChannels(&input, &output);
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = ASIOTrue;
    GetChannelInfo(&info);
}

long Host::OnAsioMessage(long selector, long value)
{
    LogEntry entry = Begin(EntryKind::Callback, "asioMessage");
    entry.values = {{"selector", selector}, {"value", value}};
    long answer = 0;
    switch (selector)
    {
    case kAsioSelectorSupported:
        // Answers 1 for each selector handled below; time info counts only when the timeInfo
        // option is on.
        answer = value == kAsioResetRequest || value == kAsioEngineVersion || value == kAsioResyncRequest ||
                 value == kAsioLatenciesChanged || (value == kAsioSupportsTimeInfo && options_.timeInfo);
        break;
    case kAsioEngineVersion:
        answer = 2;
        break;
    case kAsioResetRequest:
        // Hosts never reset from inside the driver's call; they note it and act on their own thread.
        ++resetRequests_;
        resetPending_ = true;
        SetEvent(resetEvent_);
        answer = 1;
        break;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
        // Both are acknowledged with 1 and have no further effect here.
        answer = 1;
        break;
    case kAsioSupportsTimeInfo:
        answer = options_.timeInfo ? 1 : 0;
        break;
    // Unknown selectors are answered with 0.
    default:
        break;
    }
    Finish(entry, answer);
    return answer;
}

bool Host::PumpingWait(HANDLE event, DWORD timeoutMs, const std::function<bool()>& done)
{
    // Example: a timeout of 500 taken at tick 1000 gives a deadline of 1500; the event or any
    // queued message wakes the loop to re-check done().
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done())
    {
        const ULONGLONG now = GetTickCount64();
        // Checks done() once more at the deadline, so a condition met at the last moment still
        // counts as reached.
        if (now >= deadline)
            return done();
        MsgWaitForMultipleObjects(1, &event, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

bool Host::WaitForBufferSwitches(uint64_t count, DWORD timeoutMs)
{
    LogEntry entry = Begin(EntryKind::Host, "waitBuffers");
    // The target is relative to the current count, and it must be stored before waiting so that
    // OnBufferSwitch signals the event; it is reset to UINT64_MAX afterwards.
    const uint64_t target = switches_ + count;
    switchTarget_ = target;
    const bool reached = PumpingWait(switchEvent_, timeoutMs, [&] { return switches_ >= target; });
    switchTarget_ = UINT64_MAX;
    entry.values = {{"count", static_cast<int64_t>(count)}, {"timeout", timeoutMs}};
    Finish(entry, reached);
    return reached;
}

bool Host::WaitForResetRequest(DWORD timeoutMs)
{
    LogEntry entry = Begin(EntryKind::Host, "waitReset");
    // Leaves resetPending_ set; HandleReset is what consumes it.
    const bool pending = PumpingWait(resetEvent_, timeoutMs, [&] { return resetPending_.load(); });
    entry.values.emplace_back("timeout", timeoutMs);
    Finish(entry, pending);
    return pending;
}

void Host::Wait(DWORD milliseconds)
{
    LogEntry entry = Begin(EntryKind::Host, "sleep");
    entry.values.emplace_back("milliseconds", milliseconds);
    // done() never returns true, so this waits the full time while pumping messages; the event
    // only causes re-checks.
    PumpingWait(switchEvent_, milliseconds, [] { return false; });
    Finish(entry, 0);
}

bool Host::HandleReset(ResetMode mode)
{
    LogEntry entry = Begin(EntryKind::Host, "handleReset");
    entry.text = ResetModeName(mode);
    // The exchange clears the flag in one step, so a request arriving later sets it again for the
    // next call; with no request pending, nothing is torn down.
    if (!resetPending_.exchange(false))
    {
        entry.values.emplace_back("pending", 0);
        Finish(entry, 0);
        return false;
    }
    entry.values.emplace_back("pending", 1);
    // Captures the state before Stop and DisposeBuffers change it, so the same state can be
    // restored afterwards.
    const bool wasRunning = running_;
    const bool hadBuffers = buffersCreated_;
    const std::optional<BufferRequest> request = request_;
    if (running_)
        Stop();
    if (buffersCreated_)
        DisposeBuffers();
    bool ready = true;
    // Reload releases the driver and loads and initialises the class again; the other mode keeps
    // the current driver instance.
    if (mode == ResetMode::Reload)
    {
        Release();
        ready = LoadClass(classId_) && Init() == ASIOTrue;
    }
    // Each step runs only if every earlier step succeeded, so a failure skips the rest and makes
    // the call return false.
    if (ready && hadBuffers && request)
        ready = CreateBuffers(*request) == ASE_OK;
    if (ready && wasRunning)
        ready = Start() == ASE_OK;
    Finish(entry, ready);
    return ready;
}

} // namespace Vorq::AsioHost
