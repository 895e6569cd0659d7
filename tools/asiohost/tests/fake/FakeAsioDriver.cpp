/*
 * Implements an ASIO driver, created through COM, that has no hardware behind it. The host calls
 * init, then createBuffers to get one block of memory split into two halves per channel, then
 * start. start launches a thread that, every period, copies outputs into inputs, publishes the
 * sample position and calls the host's bufferSwitch or bufferSwitchTimeInfo. Settings come from
 * environment variables read as each object is built, while the sample rate is one value shared by
 * every object. stop, disposeBuffers, a real rate change and the destructor all go through
 * StopStream, and disposeBuffers must run before createBuffers can succeed again.
 */
#include "FakeAsioDriver.h"

#include "ControlPanel.h"
#include "Registration.h"

#include <asio/Asio.h>
#include <dshow/ClassFactory.h>

#include <mmsystem.h>
#include <olectl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string Environment(const wchar_t* name)
{
    // Returns an empty string when the variable is unset or empty, or when it is 512 characters or
    // longer, since GetEnvironmentVariableW then reports 0 or the size it would need.
    wchar_t value[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 512);
    if (length == 0 || length >= 512)
        return {};
    char narrow[1024] = {};
    // Length -1 converts through the terminator, and the last byte of narrow is never written, so
    // it stays zero.
    WideCharToMultiByte(CP_UTF8, 0, value, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
    return narrow;
}

long EnvironmentNumber(const wchar_t* name, long fallback)
{
    const std::string text = Environment(name);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol on an empty string leaves end at the terminator, so only the empty check sends an
    // unset variable to the fallback; "256" gives 256, while "256x" or "x" gives the fallback.
    return text.empty() || *end != '\0' ? fallback : value;
}

class FakeAsio final : public IASIO, public CUnknown
{
public:
    explicit FakeAsio(LPUNKNOWN outer)
        : CUnknown(L"Fake ASIO", outer),
          bufferSize_(EnvironmentNumber(L"VQ_FAKE_ASIO_BUFFER_SIZE", FakeAsioDefaultBufferSize)),
          unboundedText_(EnvironmentNumber(L"VQ_FAKE_ASIO_UNBOUNDED_TEXT", 0) != 0),
          clockErrorText_(Environment(L"VQ_FAKE_ASIO_ERROR_TEXT"))
    {
        // Manual-reset and unsignalled: once StopStream sets it, it stays set until start resets
        // it, so the thread sees it at its next wait however late that comes.
        stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~FakeAsio() override
    {
        // The thread has to be gone before the event it waits on is closed and before the buffers
        // it writes are freed.
        StopStream();
        CloseHandle(stopEvent_);
    }

    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // A request for the driver's class ID itself is answered with the IASIO pointer; every
        // other ID goes to CUnknown.
        if (ppv != nullptr && IsEqualIID(riid, FakeAsioClass))
            return GetInterface(static_cast<IASIO*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    ASIOBool init(void*) override
    {
        // Only the first call succeeds; a second returns ASIOFalse and leaves a text for
        // getErrorMessage.
        if (initialized_)
        {
            error_ = "Failed to open audio device";
            return ASIOFalse;
        }
        initialized_ = true;
        return ASIOTrue;
    }
    void getDriverName(char* name) override { CopyAsioText(name, kAsioDriverNameSize, "Vorq Fake ASIO"); }
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override
    {
        if (unboundedText_)
            std::strcpy(text, error_.c_str());
        else
            CopyAsioText(text, kAsioErrorMessageSize, error_);
    }
    ASIOError start() override
    {
        // Without buffers there is nothing to switch, so start before createBuffers fails.
        if (infos_.empty())
            return ASE_NotPresent;
        // A second start while running keeps the running thread and reports success; otherwise the
        // position restarts at zero and the event is cleared before the new thread can wait on it.
        if (thread_ == nullptr)
        {
            position_ = 0;
            ResetEvent(stopEvent_);
            thread_ = CreateThread(nullptr, 0, &FakeAsio::StreamThread, this, 0, nullptr);
        }
        return thread_ != nullptr ? ASE_OK : ASE_NotPresent;
    }
    ASIOError stop() override
    {
        StopStream();
        return ASE_OK;
    }
    ASIOError getChannels(long* inputs, long* outputs) override
    {
        if (inputs == nullptr || outputs == nullptr)
            return ASE_InvalidParameter;
        *inputs = FakeAsioInputs;
        *outputs = FakeAsioOutputs;
        return ASE_OK;
    }
    // Input latency is one buffer and output latency two, e.g. 256 and 512 frames at the default
    // size.
    ASIOError getLatencies(long* input, long* output) override
    {
        if (input == nullptr || output == nullptr)
            return ASE_InvalidParameter;
        *input = bufferSize_;
        *output = 2 * bufferSize_;
        return ASE_OK;
    }
    // Offers exactly one size: the environment value, until createBuffers replaces it with the
    // host's.
    ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override
    {
        if (minimum == nullptr || maximum == nullptr || preferred == nullptr || granularity == nullptr)
            return ASE_InvalidParameter;
        *minimum = *maximum = *preferred = bufferSize_;
        *granularity = 1;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override { return Supported(rate) ? ASE_OK : ASE_NoClock; }
    ASIOError getSampleRate(ASIOSampleRate* rate) override
    {
        if (rate == nullptr)
            return ASE_InvalidParameter;
        *rate = rate_;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override
    {
        if (!Supported(rate))
            return ASE_NoClock;
        if (rate == rate_)
            return ASE_OK;
        // The thread takes its period from rate_ once as it starts, so it is stopped before the
        // rate changes.
        StopStream();
        rate_ = rate;
        // Like a driver whose hardware ends the stream on a rate change: the host must set up again.
        if (!infos_.empty())
            callbacks_.asioMessage(kAsioResetRequest, 258, nullptr, nullptr);
        return ASE_OK;
    }
    ASIOError getClockSources(ASIOClockSource* clocks, long* count) override
    {
        // The caller passes the room it has in *count, at least one; one internal clock is written
        // and *count becomes 1.
        if (clocks == nullptr || count == nullptr || *count < 1)
            return ASE_InvalidParameter;
        clocks[0] = ASIOClockSource{0, -1, -1, ASIOTrue, {}};
        CopyAsioText(clocks[0].name, kAsioClockNameSize, "Internal");
        *count = 1;
        return ASE_OK;
    }
    ASIOError setClockSource(long index) override
    {
        if (index == 0)
            return ASE_OK;
        // Index 7 with VQ_FAKE_ASIO_ERROR_TEXT set stores that text, and any other nonzero index
        // stores a fixed text; both fail.
        error_ = index == 7 && !clockErrorText_.empty() ? clockErrorText_ : "setClockSource() index not zero";
        return ASE_InvalidParameter;
    }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override
    {
        if (position == nullptr || time == nullptr || infos_.empty())
            return ASE_NotPresent;
        // Reads the pair the stream thread published and splits each 64-bit value into high and
        // low 32-bit halves: 4294967552 samples become high 1, low 256.
        const uint64_t samples = reportedPosition_;
        const uint64_t nanoseconds = reportedTime_;
        *position =
            ASIOSamples{static_cast<unsigned long>(samples >> 32), static_cast<unsigned long>(samples)};
        *time = ASIOTimeStamp{static_cast<unsigned long>(nanoseconds >> 32),
                              static_cast<unsigned long>(nanoseconds)};
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override
    {
        if (info == nullptr || info->channel < 0 ||
            info->channel >= (info->isInput ? FakeAsioInputs : FakeAsioOutputs))
            return ASE_InvalidParameter;
        // A channel counts as active only when createBuffers received it.
        info->isActive = Find(info->isInput != ASIOFalse, info->channel) != nullptr ? ASIOTrue : ASIOFalse;
        info->channelGroup = 0;
        info->type = ASIOSTInt32LSB;
        const std::string name =
            (info->isInput ? "Fake In " : "Fake Out ") + std::to_string(info->channel + 1);
        CopyAsioText(info->name, kAsioChannelNameSize, name);
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, long count, long bufferSize,
                            ASIOCallbacks* callbacks) override
    {
        if (infos == nullptr || callbacks == nullptr || count <= 0 || bufferSize <= 0)
            return ASE_InvalidParameter;
        // Buffers must be disposed before they can be created again.
        if (!infos_.empty())
            return ASE_InvalidMode;
        // Every entry is checked before anything changes, so one bad channel leaves the state
        // untouched.
        for (long i = 0; i < count; ++i)
            if (infos[i].channelNum < 0 ||
                infos[i].channelNum >= (infos[i].isInput ? FakeAsioInputs : FakeAsioOutputs))
                return ASE_InvalidParameter;
        callbacks_ = *callbacks;
        // Asks the host once whether it takes bufferSwitchTimeInfo; from then on the stream thread
        // calls only that or only bufferSwitch.
        timeInfo_ = callbacks_.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
        bufferSize_ = bufferSize;
        // Each channel gets 2 x bufferSize samples side by side: 3 channels of 256 give 1536
        // zeroed values, and channel 1's halves start at 512 and 768. The pointers handed out stay
        // valid until disposeBuffers clears memory_.
        memory_.assign(static_cast<std::size_t>(count) * 2 * static_cast<std::size_t>(bufferSize), 0);
        for (long i = 0; i < count; ++i)
        {
            int32_t* first =
                memory_.data() + static_cast<std::size_t>(i) * 2 * static_cast<std::size_t>(bufferSize);
            infos[i].buffers[0] = first;
            infos[i].buffers[1] = first + bufferSize;
            // infos_ keeps copies with the pointers filled in, for Find and Loopback.
            infos_.push_back(infos[i]);
        }
        return ASE_OK;
    }
    ASIOError disposeBuffers() override
    {
        // The thread is stopped before the memory it writes is freed.
        StopStream();
        infos_.clear();
        memory_.clear();
        return ASE_OK;
    }
    ASIOError controlPanel() override { return Vorq::OpenAsioControlPanel(FakeAsioName); }
    ASIOError future(long selector, void* opt) override
    {
        // Input monitoring is accepted only with a parameter, and time info is reported as
        // supported; every other selector gets ASE_NotPresent.
        if ((selector == kAsioSetInputMonitor && opt != nullptr) || selector == kAsioCanTimeInfo)
            return ASE_SUCCESS;
        return ASE_NotPresent;
    }
    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    static bool Supported(ASIOSampleRate rate) { return rate == 44100 || rate == 48000 || rate == 96000; }

    // Linear search for the created buffer of a direction and channel number; the pointer it
    // returns points into infos_ and is valid only until infos_ changes.
    const ASIOBufferInfo* Find(bool isInput, long channel) const
    {
        for (const ASIOBufferInfo& info : infos_)
            if ((info.isInput != ASIOFalse) == isInput && info.channelNum == channel)
                return &info;
        return nullptr;
    }

    void StopStream()
    {
        // Returns at once when no thread runs, or when called from the stream thread itself, such
        // as a host calling stop inside bufferSwitch, because waiting for its own end would never
        // return.
        if (thread_ == nullptr || GetCurrentThreadId() == GetThreadId(thread_))
            return;
        SetEvent(stopEvent_);
        // Waits for the thread to leave Stream; the handle is then closed and cleared, so start
        // can create a new thread.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

    static DWORD WINAPI StreamThread(void* self)
    {
        static_cast<FakeAsio*>(self)->Stream();
        return 0;
    }

    // Deadlines are absolute, so the mean period stays exact however coarse each wait is.
    void Stream()
    {
        LARGE_INTEGER frequency;
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&now);
        // Period in counter ticks: 256 frames at 48000 Hz is 5.33 ms, so a 10 MHz counter gives
        // 53333.3 ticks.
        const double period =
            static_cast<double>(bufferSize_) / rate_ * static_cast<double>(frequency.QuadPart);
        double deadline = static_cast<double>(now.QuadPart);
        long index = 0;
        for (;;)
        {
            // The inputs of the half about to be handed over are filled first, so the host sees
            // them in this same switch.
            Loopback(index);
            const uint64_t nanoseconds = static_cast<uint64_t>(timeGetTime()) * 1000000;
            // Published before the callback, so getSamplePosition called from inside it reports
            // the half being delivered.
            reportedPosition_ = position_;
            reportedTime_ = nanoseconds;
            if (timeInfo_)
            {
                ASIOTime time{};
                time.timeInfo.speed = 1.0;
                time.timeInfo.sampleRate = rate_;
                time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
                time.timeInfo.samplePosition = {static_cast<unsigned long>(position_ >> 32),
                                                static_cast<unsigned long>(position_)};
                time.timeInfo.systemTime = {static_cast<unsigned long>(nanoseconds >> 32),
                                            static_cast<unsigned long>(nanoseconds)};
                callbacks_.bufferSwitchTimeInfo(&time, index, ASIOTrue);
            }
            else
            {
                callbacks_.bufferSwitch(index, ASIOTrue);
            }
            // Advances only after the callback, so the first switch reports position 0 and the
            // next one 256.
            position_ += static_cast<uint64_t>(bufferSize_);
            // Alternates the halves 0, 1, 0, 1.
            index ^= 1;
            deadline += period;
            QueryPerformanceCounter(&now);
            // Milliseconds to the next deadline, truncated; a late loop gets zero and runs again
            // at once to catch up.
            const double remaining = (deadline - static_cast<double>(now.QuadPart)) * 1000.0 /
                                     static_cast<double>(frequency.QuadPart);
            // One wait serves both as the timer and as the stop signal.
            if (WaitForSingleObject(stopEvent_, remaining > 0 ? static_cast<DWORD>(remaining) : 0) ==
                WAIT_OBJECT_0)
                return;
        }
    }

    // Input c of this half receives what output c played in the other half, the period before.
    void Loopback(long index)
    {
        const std::size_t bytes = static_cast<std::size_t>(bufferSize_) * sizeof(int32_t);
        for (const ASIOBufferInfo& input : infos_)
        {
            if (!input.isInput)
                continue;
            // Same channel number in the output direction; with no such output buffer the input
            // half is filled with silence.
            const ASIOBufferInfo* output = Find(false, input.channelNum);
            if (output != nullptr)
                std::memcpy(input.buffers[index], output->buffers[index ^ 1], bytes);
            else
                std::memset(input.buffers[index], 0, bytes);
        }
    }

    // Frames per half: the environment value until createBuffers stores the host's.
    long bufferSize_;
    const bool unboundedText_;
    const std::string clockErrorText_;
    bool initialized_ = false;
    // The text getErrorMessage hands out; init and setClockSource replace it.
    std::string error_ = "No Error";
    // The rate belongs to the hardware, so it outlives the driver object as a real interface's does.
    static inline std::atomic<double> rate_{FakeAsioDefaultRate};
    ASIOCallbacks callbacks_{};
    bool timeInfo_ = false;
    std::vector<int32_t> memory_;
    std::vector<ASIOBufferInfo> infos_;
    HANDLE thread_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    // Written by start before the thread exists and afterwards only by the stream thread.
    uint64_t position_ = 0;
    // Copies of the position and of the system time in nanoseconds, which getSamplePosition reads
    // from other threads.
    std::atomic<uint64_t> reportedPosition_{0};
    std::atomic<uint64_t> reportedTime_{0};
};

CUnknown* CALLBACK CreateFakeAsio(LPUNKNOWN outer, HRESULT* phr)
{
    // The nothrow form yields nullptr instead of throwing, and that is reported through phr; on
    // success phr is left as the caller set it.
    CUnknown* object = new (std::nothrow) FakeAsio(outer);
    if (object == nullptr)
        *phr = E_OUTOFMEMORY;
    return object;
}

} // namespace

// Class factory table with one entry binding the class ID and name to CreateFakeAsio; g_cTemplates
// must match its length.
CFactoryTemplate g_Templates[] = {{FakeAsioName, &FakeAsioClass, CreateFakeAsio}};
int g_cTemplates = 1;

STDAPI DllRegisterServer()
{
    return Vorq::RegisterAsioDriver(FakeAsioDriver, Vorq::CurrentModule());
}

STDAPI DllUnregisterServer()
{
    return Vorq::UnregisterAsioDriver(FakeAsioDriver);
}
