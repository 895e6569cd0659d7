// The driver object: COM identity, init, names and the host's queries.
#include "AsioDriver.h"

#include "ControlPanel.h"
#include "DriverIdentity.h"
#include "HostValues.h"
#include "Latency.h"

#include <halvex/Version.h>

#include <new>
#include <string>

namespace Vorq
{

namespace
{

// Bytes for the ANSI driver name before it is cut to the ASIO limit; the last byte stays zero.
constexpr int DriverNameBytes = 64;
constexpr char ClockSourceName[] = "Use control panel to set clock";

// Text in the thread's ANSI code page, as hosts show it.
std::string ThreadAnsi(const std::wstring& text)
{
    // Empty input and a failed conversion both give an empty string.
    if (text.empty())
        return {};
    // The first call, with no buffer, returns the size needed; the second call fills the string.
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), static_cast<int>(text.size()), converted.data(), size,
                        nullptr, nullptr);
    return converted;
}

} // namespace

Asio::Asio(LPUNKNOWN outer, DeviceAccess& access) : CUnknown(AsioDriverName, outer), audio(access) {}

Asio::~Asio()
{
    audio.Stop();
    // The engine thread ends before the adapter it calls goes.
    audio.StopThread();
}

CUnknown* CALLBACK Asio::CreateInstance(LPUNKNOWN outer, HRESULT* result)
{
    // On allocation failure the result is null and *result is E_OUTOFMEMORY; on success *result is
    // left untouched.
    Asio* driver = new (std::nothrow) Asio(outer);
    if (driver == nullptr && result != nullptr)
        *result = E_OUTOFMEMORY;
    return driver;
}

HRESULT STDMETHODCALLTYPE Asio::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The driver's class id is answered with the IASIO interface; every other interface goes to
    // the base class.
    if (IsEqualIID(riid, Halvex::AsioDriverClass))
        return GetInterface(static_cast<IASIO*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ASIOError Asio::Fail(const char* text, ASIOError code)
{
    // Only the pointer is kept, so each text given here must outlive its use by getErrorMessage,
    // as string literals do.
    errorText.store(text);
    return code;
}

ASIOBool Asio::init(void* handle)
{
    // When the device cannot be opened, init fails and the reason is kept for getErrorMessage.
    if (!audio.Open())
        return Fail("Failed to open audio device", ASIOFalse);
    try
    {
        audio.BuildOutputMonitorMap();
        audio.BuildInputMonitorMap();
    }
    catch (const std::bad_alloc&)
    {
        // Monitoring then finds no channel; streaming is not affected.
    }
    // The host's handle is kept only after a successful open.
    sysHandle = handle;
    return ASIOTrue;
}

void Asio::getDriverName(char* name)
{
    char converted[DriverNameBytes] = {};
    // Converted into a zeroed buffer that keeps room for a terminator, then cut to the ASIO size
    // limit.
    WideCharToMultiByte(CP_THREAD_ACP, 0, AsioDriverName, -1, converted, DriverNameBytes - 1, nullptr,
                        nullptr);
    CopyAsioText(name, kAsioDriverNameSize, converted);
}

long Asio::getDriverVersion()
{
    return Halvex::AsioDriverVersion;
}

void Asio::getErrorMessage(char* string)
{
    CopyAsioText(string, kAsioErrorMessageSize, errorText.load());
}

ASIOError Asio::getChannels(long* numInputChannels, long* numOutputChannels)
{
    if (numInputChannels == nullptr || numOutputChannels == nullptr)
        return ASE_InvalidParameter;
    *numInputChannels = audio.InputCount();
    *numOutputChannels = audio.OutputCount();
    return ASE_OK;
}

ASIOError Asio::getLatencies(long* inputLatency, long* outputLatency)
{
    if (inputLatency == nullptr || outputLatency == nullptr)
        return ASE_InvalidParameter;
    // The latencies are written even when the size is zero; the result code then tells the host to
    // ignore them.
    const uint32_t bufferSize = audio.ReadBufferSize();
    const uint32_t rate = audio.ReadSampleRate();
    *inputLatency = static_cast<long>(AsioLatency::Input(bufferSize, rate));
    *outputLatency = static_cast<long>(
        AsioLatency::Output(bufferSize, rate, audio.ReadFramesPerUrb(), audio.ReadUrbsInQueue()));
    // Latencies of a buffer size that could not be read are no answer.
    return bufferSize != 0 ? ASE_OK : ASE_NotPresent;
}

ASIOError Asio::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity)
{
    if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
        return ASE_InvalidParameter;
    // The kernel driver fixes the size; the control application sets it.
    const auto size = static_cast<long>(audio.ReadBufferSize());
    *minSize = size;
    *maxSize = size;
    *preferredSize = size;
    *granularity = 1;
    // Minimum, maximum and preferred are one size, so a host can only choose that one; a zero size
    // means none could be read.
    return size != 0 ? ASE_OK : ASE_NotPresent;
}

ASIOError Asio::canSampleRate(ASIOSampleRate sampleRate)
{
    // A host rate that does not convert, or one the device refuses, is reported as no clock.
    const auto rate = SampleRateFromHost(sampleRate);
    return rate && audio.CanSampleRate(*rate) ? ASE_OK : ASE_NoClock;
}

ASIOError Asio::getSampleRate(ASIOSampleRate* sampleRate)
{
    if (sampleRate == nullptr)
        return ASE_InvalidParameter;
    const uint32_t rate = audio.ReadSampleRate();
    *sampleRate = static_cast<double>(rate);
    // The rate is written even when it is zero, and ASE_NotPresent marks it as no answer.
    return rate != 0 ? ASE_OK : ASE_NotPresent;
}

ASIOError Asio::getClockSources(ASIOClockSource* clocks, long* numSources)
{
    if (clocks == nullptr || numSources == nullptr)
        return ASE_InvalidParameter;
    // The host's count is the size of its array: a host that offers no record gets none written.
    if (*numSources >= 1)
    {
        clocks[0].index = 0;
        clocks[0].associatedChannel = -1;
        clocks[0].associatedGroup = -1;
        clocks[0].isCurrentSource = ASIOTrue;
        CopyAsioText(clocks[0].name, kAsioClockNameSize, ClockSourceName);
    }
    *numSources = 1;
    return ASE_OK;
}

ASIOError Asio::setClockSource(long reference)
{
    // Only source index 0 exists, so it is the only one accepted.
    if (reference != 0)
        return Fail("setClockSource() index not zero", ASE_InvalidParameter);
    return ASE_OK;
}

ASIOError Asio::getChannelInfo(ASIOChannelInfo* info)
{
    if (info == nullptr || info->channel < 0)
        return ASE_InvalidParameter;
    const bool input = info->isInput != ASIOFalse;
    const auto channel = static_cast<uint32_t>(info->channel);
    // The channel index is checked against the count for its own direction.
    if (channel >= (input ? audio.InputCount() : audio.OutputCount()))
        return ASE_InvalidParameter;
    std::string name;
    try
    {
        name = ThreadAnsi(input ? audio.InputChannelName(channel) : audio.OutputChannelName(channel));
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory leaves the name empty instead of failing the query.
        name.clear();
    }
    CopyAsioText(info->name, kAsioChannelNameSize, name);
    // Channels report active only while streaming runs.
    info->isActive = audio.IsRunning() ? ASIOTrue : ASIOFalse;
    info->channelGroup = audio.ChannelGroup(input, channel);
    // Every channel is reported as 32-bit little-endian integer samples.
    info->type = ASIOSTInt32LSB;
    return ASE_OK;
}

ASIOError Asio::controlPanel()
{
    return OpenAsioControlPanel(AsioDriverName);
}

ASIOError Asio::outputReady()
{
    return Fail("outputReady() not implemented", ASE_NotPresent);
}

} // namespace Vorq
