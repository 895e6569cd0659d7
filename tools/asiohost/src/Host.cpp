/*
 * Wraps one COM-created IASIO driver and records each call to it in the HostLog, timed by the
 * performance counter and tagged with the calling thread. Each public call first asks NoDriver
 * whether a driver is loaded. It then runs the driver call between Begin and Finish and adds the
 * values the driver returned. Text and record outputs go through buffers followed by guard bytes,
 * so the log shows how far the driver wrote. The buffer records and the loopback checker are
 * shared with the buffer-switch side under audioLock_; Start resets them before the driver starts,
 * and DisposeBuffers and Release clear the records before the driver may free them.
 */
#include <asiohost/Host.h>

#include <asiohost/DriverList.h>

#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Vorq::AsioHost
{

namespace
{

// Filled into every buffer handed to the driver, so that bytes it wrote can be told from bytes it left.
constexpr unsigned char GuardByte = 0xA5;
// The number of guard bytes placed after each text buffer and each record handed to the driver.
constexpr std::size_t GuardBytes = 64;

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t TicksPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Converts in two passes: the first call measures the UTF-8 size, and the second fills a string of
// that size. Empty text returns early, since WideCharToMultiByte refuses a length of zero.
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), converted.data(), size,
                        nullptr, nullptr);
    return converted;
}

std::string ClassIdText(const CLSID& classId)
{
    // 40 characters hold the 38-character braced form plus its NUL.
    wchar_t text[40] = {};
    StringFromGUID2(classId, text, 40);
    return Utf8(text);
}

// Counts the guard bytes that no longer hold GuardByte, which shows how many bytes the driver
// wrote past its buffer.
std::size_t ChangedGuardBytes(const unsigned char* guard, std::size_t count)
{
    return static_cast<std::size_t>(
        std::count_if(guard, guard + count, [](unsigned char b) { return b != GuardByte; }));
}

// Calls the driver with a buffer of Size bytes followed by guard bytes.
template <std::size_t Size, typename Call> DriverText CallWithTextBuffer(Call call)
{
    // The driver gets Size bytes, with GuardBytes more behind them; every byte starts as the guard
    // value, so written bytes stand out.
    std::array<char, Size + GuardBytes> buffer;
    buffer.fill(static_cast<char>(GuardByte));
    call(buffer.data());
    DriverText result;
    // strnlen stops at Size. With Size 32 and a driver that writes 40 characters and a NUL, text
    // holds the first 32 characters, terminated is false, and overrun is 9 (8 characters and the
    // NUL fall in the guard).
    const std::size_t length = strnlen(buffer.data(), Size);
    result.terminated = length < Size;
    result.text.assign(buffer.data(), length);
    result.overrun =
        ChangedGuardBytes(reinterpret_cast<const unsigned char*>(buffer.data()) + Size, GuardBytes);
    return result;
}

// Joins the two 32-bit halves that ASIO uses for 64-bit values: hi 1 and lo 5 give 4294967301.
int64_t Combine(unsigned long hi, unsigned long lo)
{
    return static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
}

} // namespace

// The single Host whose thunks receive the driver's callbacks; null while no Host is active.
std::atomic<Host*> Host::activeHost_{nullptr};

Host::Host(HostOptions options) : options_(options), log_(TicksPerSecond(), Ticks())
{
    Host* none = nullptr;
    // Only the first Host to find the slot null takes it. A later Host stays inactive, and
    // LoadClass refuses it a driver.
    active_ = activeHost_.compare_exchange_strong(none, this);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, meaning COM was already initialized on this thread, also counts as success and
    // needs a matching CoUninitialize. A failed call, such as on a thread already in another
    // apartment mode, must not be balanced.
    uninitializeCom_ = SUCCEEDED(com);
    // Hosts hand init their main window; a message-only window serves the same purpose here.
    window_ =
        CreateWindowExW(0, L"STATIC", L"asiohost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Both events reset automatically and start unsignaled, so each set wakes one wait.
    switchEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    resetEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The driver's callbacks carry no Host pointer, so they are routed to static thunks.
    callbacks_.bufferSwitch = &Host::BufferSwitchThunk;
    callbacks_.sampleRateDidChange = &Host::SampleRateDidChangeThunk;
    callbacks_.asioMessage = &Host::AsioMessageThunk;
    callbacks_.bufferSwitchTimeInfo = &Host::BufferSwitchTimeInfoThunk;
}

Host::~Host()
{
    // Close runs first, so the driver is stopped and released while COM and the window it was
    // given still exist.
    Close();
    if (window_ != nullptr)
        DestroyWindow(window_);
    CloseHandle(switchEvent_);
    CloseHandle(resetEvent_);
    if (uninitializeCom_)
        CoUninitialize();
    // Clears the slot only if this Host held it, so an inactive Host cannot clear another Host's
    // slot.
    if (active_)
        activeHost_.store(nullptr);
}

int64_t Host::Now() const
{
    return Ticks();
}

// Stamps the kind, name, calling thread and start tick. Finish then adds the end tick and the
// result, and moves the entry into the log.
LogEntry Host::Begin(EntryKind kind, const char* name) const
{
    LogEntry entry;
    entry.kind = kind;
    entry.name = name;
    entry.thread = GetCurrentThreadId();
    entry.start = Ticks();
    return entry;
}

void Host::Finish(LogEntry& entry, int64_t result)
{
    entry.end = Ticks();
    entry.result = result;
    log_.Append(std::move(entry));
}

// When no driver is loaded, logs a failed call with ASE_NotPresent and returns true, so each IASIO
// wrapper can return at once.
bool Host::NoDriver(const char* name)
{
    if (driver_ != nullptr)
        return false;
    LogEntry entry = Begin(EntryKind::Call, name);
    entry.text = "no driver loaded";
    Finish(entry, ASE_NotPresent);
    return true;
}

bool Host::Load(const std::wstring& driverName)
{
    LogEntry entry = Begin(EntryKind::Host, "load");
    entry.text = Utf8(driverName);
    const std::optional<DriverEntry> driver = FindAsioDriver(driverName);
    // The registry lookup is logged as its own step, with REGDB_E_CLASSNOTREG when no key matched,
    // before any creation is tried.
    Finish(entry, driver ? S_OK : REGDB_E_CLASSNOTREG);
    return driver && LoadClass(driver->classId);
}

bool Host::LoadClass(const CLSID& classId)
{
    LogEntry entry = Begin(EntryKind::Host, "createInstance");
    entry.text = ClassIdText(classId);
    // An inactive Host, or one that already holds a driver, is refused with E_UNEXPECTED and a
    // refused value, without calling COM.
    if (!active_ || driver_ != nullptr)
    {
        entry.values.emplace_back("refused", 1);
        Finish(entry, E_UNEXPECTED);
        return false;
    }
    classId_ = classId;
    // The class id doubles as the interface id of IASIO.
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &object);
    // On failure driver_ stays null, and the HRESULT becomes the entry's result.
    driver_ = SUCCEEDED(hr) ? static_cast<IASIO*>(object) : nullptr;
    Finish(entry, hr);
    return driver_ != nullptr;
}

ULONG Host::Release()
{
    if (driver_ == nullptr)
        return 0;
    LogEntry entry = Begin(EntryKind::Call, "release");
    const ULONG count = driver_->Release();
    // The pointer is dropped whatever count the driver returns. The buffer records are cleared
    // under the lock, so a later buffer switch finds none.
    driver_ = nullptr;
    {
        std::lock_guard guard(audioLock_);
        infos_.clear();
    }
    buffersCreated_ = false;
    running_ = false;
    Finish(entry, count);
    return count;
}

void Host::Close()
{
    if (driver_ == nullptr)
        return;
    // Tears down in the order hosts use: stop only if started, dispose only if buffers exist, then
    // release.
    if (running_)
        Stop();
    if (buffersCreated_)
        DisposeBuffers();
    Release();
}

ASIOBool Host::Init()
{
    if (NoDriver("init"))
        return ASIOFalse;
    LogEntry entry = Begin(EntryKind::Call, "init");
    // options_.nullSysHandle replaces the window with null; the log records only whether a handle
    // was passed.
    void* handle = options_.nullSysHandle ? nullptr : window_;
    entry.values.emplace_back("sysHandle", handle != nullptr ? 1 : 0);
    const ASIOBool result = driver_->init(handle);
    Finish(entry, result);
    return result;
}

DriverText Host::GetDriverName()
{
    if (NoDriver("getDriverName"))
        return {};
    LogEntry entry = Begin(EntryKind::Call, "getDriverName");
    const DriverText name =
        CallWithTextBuffer<kAsioDriverNameSize>([&](char* text) { driver_->getDriverName(text); });
    entry.text = name.text;
    entry.values = {{"terminated", name.terminated}, {"overrun", static_cast<int64_t>(name.overrun)}};
    // getDriverName returns nothing, so the result is 0; the text, the termination flag and the
    // overrun show what the driver did.
    Finish(entry, 0);
    return name;
}

long Host::GetDriverVersion()
{
    if (NoDriver("getDriverVersion"))
        return 0;
    LogEntry entry = Begin(EntryKind::Call, "getDriverVersion");
    const long version = driver_->getDriverVersion();
    Finish(entry, version);
    return version;
}

DriverText Host::GetErrorMessage()
{
    if (NoDriver("getErrorMessage"))
        return {};
    LogEntry entry = Begin(EntryKind::Call, "getErrorMessage");
    const DriverText message =
        CallWithTextBuffer<kAsioErrorMessageSize>([&](char* text) { driver_->getErrorMessage(text); });
    entry.text = message.text;
    entry.values = {{"terminated", message.terminated}, {"overrun", static_cast<int64_t>(message.overrun)}};
    Finish(entry, 0);
    return message;
}

ASIOError Host::GetChannels(long* inputs, long* outputs)
{
    if (NoDriver("getChannels"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getChannels");
    const ASIOError result = driver_->getChannels(inputs, outputs);
    // Counts are logged after the call whatever it returned, and only for pointers the caller
    // supplied.
    if (inputs != nullptr)
        entry.values.emplace_back("inputs", *inputs);
    if (outputs != nullptr)
        entry.values.emplace_back("outputs", *outputs);
    Finish(entry, result);
    return result;
}

ASIOError Host::GetLatencies(long* input, long* output)
{
    if (NoDriver("getLatencies"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getLatencies");
    const ASIOError result = driver_->getLatencies(input, output);
    if (input != nullptr)
        entry.values.emplace_back("input", *input);
    if (output != nullptr)
        entry.values.emplace_back("output", *output);
    Finish(entry, result);
    return result;
}

ASIOError Host::GetBufferSize(BufferSizes* sizes)
{
    if (NoDriver("getBufferSize"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getBufferSize");
    // The driver always writes into this local record, so a null sizes still makes a full call,
    // and all four answers are logged even on failure.
    BufferSizes answer;
    const ASIOError result =
        driver_->getBufferSize(&answer.minimum, &answer.maximum, &answer.preferred, &answer.granularity);
    entry.values = {{"minimum", answer.minimum},
                    {"maximum", answer.maximum},
                    {"preferred", answer.preferred},
                    {"granularity", answer.granularity}};
    if (sizes != nullptr)
        *sizes = answer;
    Finish(entry, result);
    return result;
}

ASIOError Host::CanSampleRate(ASIOSampleRate rate)
{
    if (NoDriver("canSampleRate"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "canSampleRate");
    // The log keeps the rate truncated to whole hertz: 44100.7 is logged as 44100.
    entry.values.emplace_back("rate", static_cast<int64_t>(rate));
    const ASIOError result = driver_->canSampleRate(rate);
    Finish(entry, result);
    return result;
}

ASIOError Host::GetSampleRate(ASIOSampleRate* rate)
{
    if (NoDriver("getSampleRate"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getSampleRate");
    const ASIOError result = driver_->getSampleRate(rate);
    if (rate != nullptr)
        entry.values.emplace_back("rate", static_cast<int64_t>(*rate));
    Finish(entry, result);
    return result;
}

ASIOError Host::SetSampleRate(ASIOSampleRate rate)
{
    if (NoDriver("setSampleRate"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "setSampleRate");
    entry.values.emplace_back("rate", static_cast<int64_t>(rate));
    const ASIOError result = driver_->setSampleRate(rate);
    Finish(entry, result);
    return result;
}

ASIOError Host::GetClockSources(std::vector<ASIOClockSource>* clocks, long capacity, std::size_t* overrun)
{
    if (NoDriver("getClockSources"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getClockSources");
    // A negative capacity offers no records.
    const std::size_t offered = static_cast<std::size_t>(std::max(capacity, 0L));
    // One record more than GuardBytes divided by the record size, so the guard region behind the
    // offered records always exceeds GuardBytes bytes.
    const std::size_t guardRecords = GuardBytes / sizeof(ASIOClockSource) + 1;
    std::vector<ASIOClockSource> records(offered + guardRecords);
    std::memset(records.data(), GuardByte, records.size() * sizeof(ASIOClockSource));
    // count goes in as the capacity offered and comes back as the number of sources the driver
    // reports.
    long count = capacity;
    const ASIOError result = driver_->getClockSources(records.data(), &count);
    const std::size_t changed =
        ChangedGuardBytes(reinterpret_cast<const unsigned char*>(records.data() + offered),
                          guardRecords * sizeof(ASIOClockSource));
    // Only reported records that fall inside the offered ones are copied: with capacity 4, a count
    // of 6 copies 4 and a count of -1 copies none.
    const std::size_t reported = static_cast<std::size_t>(std::clamp(count, 0L, capacity));
    if (clocks != nullptr)
        clocks->assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(reported));
    if (overrun != nullptr)
        *overrun = changed;
    entry.values = {{"capacity", capacity}, {"count", count}, {"overrun", static_cast<int64_t>(changed)}};
    // Only the first reported source's fields and name reach the log.
    if (reported > 0)
    {
        const ASIOClockSource& first = records[0];
        entry.values.insert(entry.values.end(), {{"index", first.index},
                                                 {"associatedChannel", first.associatedChannel},
                                                 {"associatedGroup", first.associatedGroup},
                                                 {"isCurrentSource", first.isCurrentSource}});
        entry.text.assign(first.name, strnlen(first.name, sizeof first.name));
    }
    Finish(entry, result);
    return result;
}

ASIOError Host::SetClockSource(long index)
{
    if (NoDriver("setClockSource"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "setClockSource");
    entry.values.emplace_back("index", index);
    const ASIOError result = driver_->setClockSource(index);
    Finish(entry, result);
    return result;
}

ASIOError Host::GetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time)
{
    if (NoDriver("getSamplePosition"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getSamplePosition");
    const ASIOError result = driver_->getSamplePosition(position, time);
    if (result == ASE_OK && position != nullptr && time != nullptr)
        entry.values = {{"samplePosition", Combine(position->hi, position->lo)},
                        {"systemTime", Combine(time->hi, time->lo)}};
    Finish(entry, result);
    return result;
}

ASIOError Host::GetChannelInfo(ASIOChannelInfo* info, std::size_t* overrun)
{
    if (NoDriver("getChannelInfo"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "getChannelInfo");
    // A null record is passed on as null, so the log shows how the driver answers it.
    if (info == nullptr)
    {
        const ASIOError result = driver_->getChannelInfo(nullptr);
        Finish(entry, result);
        return result;
    }
    // The record sits in an aligned byte buffer with guard bytes behind it. Every field except
    // channel and isInput starts as guard bytes, so fields the driver leaves unset stand out.
    alignas(ASIOChannelInfo) unsigned char memory[sizeof(ASIOChannelInfo) + GuardBytes];
    std::memset(memory, GuardByte, sizeof memory);
    auto* record = reinterpret_cast<ASIOChannelInfo*>(memory);
    record->channel = info->channel;
    record->isInput = info->isInput;
    const ASIOError result = driver_->getChannelInfo(record);
    // The record is copied back to the caller whatever the result.
    std::memcpy(info, record, sizeof(ASIOChannelInfo));
    const std::size_t changed = ChangedGuardBytes(memory + sizeof(ASIOChannelInfo), GuardBytes);
    if (overrun != nullptr)
        *overrun = changed;
    // terminated tells whether a NUL lies within the name field; the name itself is logged only
    // when the call succeeded.
    const bool terminated = std::memchr(info->name, 0, sizeof info->name) != nullptr;
    entry.values = {{"channel", info->channel},
                    {"isInput", info->isInput},
                    {"isActive", info->isActive},
                    {"channelGroup", info->channelGroup},
                    {"type", info->type},
                    {"terminated", terminated},
                    {"overrun", static_cast<int64_t>(changed)}};
    if (result == ASE_OK)
        entry.text.assign(info->name, strnlen(info->name, sizeof info->name));
    Finish(entry, result);
    return result;
}

ASIOError Host::CreateBuffers(const BufferRequest& request)
{
    long inputs = 0;
    long outputs = 0;
    // Channel counts are asked for only when a selection is all. If that query fails, no buffers
    // are created and ASE_NotPresent is returned.
    if ((request.inputs.all || request.outputs.all) && GetChannels(&inputs, &outputs) != ASE_OK)
        return ASE_NotPresent;
    long size = request.bufferSize;
    // Size 0 means the driver's preferred size, which is looked up first: a preferred size of 256
    // creates 256-frame buffers.
    if (size == 0)
    {
        BufferSizes sizes;
        if (GetBufferSize(&sizes) != ASE_OK)
            return ASE_NotPresent;
        size = sizes.preferred;
    }
    std::vector<ASIOBufferInfo> infos;
    // all expands to channels 0 to count - 1; a list is passed exactly as written, repeats and
    // negative numbers included.
    auto add = [&](const ChannelSelection& selection, long count, ASIOBool isInput) {
        if (selection.all)
            for (long channel = 0; channel < count; ++channel)
                infos.push_back(ASIOBufferInfo{isInput, channel, {nullptr, nullptr}});
        else
            for (long channel : selection.channels)
                infos.push_back(ASIOBufferInfo{isInput, channel, {nullptr, nullptr}});
    };
    // Input records come before output records in the array the driver receives.
    add(request.inputs, inputs, ASIOTrue);
    add(request.outputs, outputs, ASIOFalse);
    const ASIOError result = CreateBuffers(std::move(infos), size);
    // Overwrites the explicit list that the other overload stored, so request_ keeps all and the
    // preferred size as asked, not what they resolved to.
    request_ = request;
    return result;
}

ASIOError Host::CreateBuffers(std::vector<ASIOBufferInfo> infos, long bufferSize)
{
    // The request is rebuilt from the records and stored before the driver check, so it is kept
    // even when no driver is loaded.
    BufferRequest request;
    request.bufferSize = bufferSize;
    for (const ASIOBufferInfo& info : infos)
        (info.isInput ? request.inputs : request.outputs).channels.push_back(info.channelNum);
    request_ = request;
    if (NoDriver("createBuffers"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "createBuffers");
    entry.values = {{"count", static_cast<int64_t>(infos.size())},
                    {"bufferSize", bufferSize},
                    {"timeInfo", options_.timeInfo}};
    // An empty list reaches the driver as a null pointer with a count of 0.
    const ASIOError result = driver_->createBuffers(infos.empty() ? nullptr : infos.data(),
                                                    static_cast<long>(infos.size()), bufferSize, &callbacks_);
    if (result == ASE_OK)
    {
        // Counts the records in which the driver left either half of the double buffer null.
        const auto missing = std::count_if(infos.begin(), infos.end(), [](const ASIOBufferInfo& info) {
            return info.buffers[0] == nullptr || info.buffers[1] == nullptr;
        });
        entry.values.emplace_back("nullBuffers", static_cast<int64_t>(missing));
        // The records, now holding the driver's buffer pointers, become the set that buffer
        // switches work on.
        std::lock_guard guard(audioLock_);
        infos_ = std::move(infos);
        bufferSize_ = bufferSize;
    }
    // Close reads this flag to decide whether to dispose.
    buffersCreated_ = result == ASE_OK;
    Finish(entry, result);
    return result;
}

ASIOError Host::Start()
{
    if (NoDriver("start"))
        return ASE_NotPresent;
    {
        // The driver may hand over the first half before start returns.
        std::lock_guard guard(audioLock_);
        outputFrame_ = 0;
        // The checker is sized by the highest input channel, so inputs 0 and 3 give 4 followed
        // channels; with no inputs, or only negative ones, no channel is followed.
        long highestInput = -1;
        for (const ASIOBufferInfo& info : infos_)
            if (info.isInput)
                highestInput = std::max(highestInput, info.channelNum);
        checker_.Reset(static_cast<std::size_t>(highestInput + 1));
    }
    LogEntry entry = Begin(EntryKind::Call, "start");
    const ASIOError result = driver_->start();
    // Close reads this flag to decide whether to stop; a failed start leaves it false.
    running_ = result == ASE_OK;
    Finish(entry, result);
    return result;
}

ASIOError Host::Stop()
{
    if (NoDriver("stop"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "stop");
    const ASIOError result = driver_->stop();
    // Cleared whatever stop returned, so Close does not stop a second time.
    running_ = false;
    Finish(entry, result);
    return result;
}

ASIOError Host::DisposeBuffers()
{
    if (NoDriver("disposeBuffers"))
        return ASE_NotPresent;
    {
        // No buffer switch touches the buffers once the driver may free them.
        std::lock_guard guard(audioLock_);
        infos_.clear();
    }
    LogEntry entry = Begin(EntryKind::Call, "disposeBuffers");
    const ASIOError result = driver_->disposeBuffers();
    // Both flags are cleared whatever the driver answered.
    buffersCreated_ = false;
    running_ = false;
    Finish(entry, result);
    return result;
}

ASIOError Host::ControlPanel()
{
    if (NoDriver("controlPanel"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "controlPanel");
    const ASIOError result = driver_->controlPanel();
    Finish(entry, result);
    return result;
}

ASIOError Host::Future(long selector, void* argument)
{
    if (NoDriver("future"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "future");
    entry.values.emplace_back("selector", selector);
    const ASIOError result = driver_->future(selector, argument);
    Finish(entry, result);
    return result;
}

ASIOError Host::SetInputMonitor(const ASIOInputMonitor& monitor)
{
    if (NoDriver("future"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "future");
    // Logged under the name future with its selector, like the generic call. The record is copied
    // because the driver receives a pointer it may write through.
    entry.values = {{"selector", kAsioSetInputMonitor}, {"input", monitor.input},
                    {"output", monitor.output},         {"gain", monitor.gain},
                    {"state", monitor.state},           {"pan", monitor.pan}};
    ASIOInputMonitor record = monitor;
    const ASIOError result = driver_->future(kAsioSetInputMonitor, &record);
    Finish(entry, result);
    return result;
}

ASIOError Host::OutputReady()
{
    if (NoDriver("outputReady"))
        return ASE_NotPresent;
    LogEntry entry = Begin(EntryKind::Call, "outputReady");
    const ASIOError result = driver_->outputReady();
    Finish(entry, result);
    return result;
}

std::vector<ASIOBufferInfo> Host::BufferInfos() const
{
    // Returns a copy taken under the lock, so the caller does not read records that a buffer
    // switch is using.
    std::lock_guard guard(audioLock_);
    return infos_;
}

long Host::BufferSize() const
{
    std::lock_guard guard(audioLock_);
    return bufferSize_;
}

LoopbackChecker::Channel Host::Loopback(uint32_t input) const
{
    std::lock_guard guard(audioLock_);
    return checker_.Report(input);
}

void Host::LogLoopback()
{
    // Reports are copied under the lock and logged after it is released, so appending to the log
    // does not hold up a buffer switch.
    std::vector<std::pair<long, LoopbackChecker::Channel>> inputs;
    {
        std::lock_guard guard(audioLock_);
        // Negative channels are skipped, and a repeated input channel gives one entry per record.
        for (const ASIOBufferInfo& info : infos_)
            if (info.isInput && info.channelNum >= 0)
                inputs.emplace_back(info.channelNum, checker_.Report(static_cast<uint32_t>(info.channelNum)));
    }
    for (const auto& [input, channel] : inputs)
    {
        LogEntry entry = Begin(EntryKind::Host, "loopback");
        entry.values = {{"input", input},
                        {"locked", channel.locked},
                        {"source", channel.source},
                        {"errors", static_cast<int64_t>(channel.errors)},
                        {"silent", static_cast<int64_t>(channel.silent)},
                        {"glitches", static_cast<int64_t>(channel.glitches)},
                        {"frames", static_cast<int64_t>(channel.framesChecked)},
                        {"roundTrip", channel.roundTrip},
                        {"prevailing", channel.Prevailing().first},
                        {"inPhase", static_cast<int64_t>(channel.Prevailing().second)}};
        // Each kept wrong sample adds three values: wrong0Frame, wrong0Expected, wrong0Sample,
        // then wrong1Frame and so on.
        for (std::size_t n = 0; n < channel.firstWrong.size(); ++n)
        {
            const std::string wrong = "wrong" + std::to_string(n);
            entry.values.insert(entry.values.end(),
                                {{wrong + "Frame", static_cast<int64_t>(channel.firstWrong[n].hostFrame)},
                                 {wrong + "Expected", channel.firstWrong[n].expected},
                                 {wrong + "Sample", channel.firstWrong[n].sample}});
        }
        // The result is 1 only for a locked channel with no wrong sample at all.
        Finish(entry, channel.locked && channel.errors == 0);
    }
}

} // namespace Vorq::AsioHost
