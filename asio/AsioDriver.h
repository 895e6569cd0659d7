#pragma once
// The ASIO driver object: what a host creates by the driver's class id and drives through IASIO, one
// per opening of the driver, in the host's process. Each method becomes operations of its audio object;
// every failure is a result code (nothing is thrown across IASIO), and the failures that hosts may ask
// about leave a text for getErrorMessage.
#include "AsioCallbacks.h"
#include "Audio.h"
#include "InputMonitor.h"

#include <asio/Asio.h>
#include <dshow/ComBase.h>

#include <array>
#include <atomic>
#include <memory>

namespace Vorq
{

class Asio final : public IASIO, public CUnknown
{
public:
    explicit Asio(LPUNKNOWN outer, DeviceAccess& access = DeviceAccess::System());
    ~Asio() override;

    // The class factory's create function.
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* result);

    DECLARE_IUNKNOWN
    // The driver's class id, which is also IASIO's interface id, and IID_IUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    long getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override;
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override;
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) override;
    ASIOError setClockSource(long reference) override;
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(long selector, void* opt) override;
    ASIOError outputReady() override;

private:
    // Stores the text for getErrorMessage and returns the code.
    ASIOError Fail(const char* text, ASIOError code);
    bool BuffersExist() const;
    ASIOError SetInputMonitor(const ASIOInputMonitor* monitor);

    Audio audio;
    std::unique_ptr<AsioCallbacks> callbacks;
    void* sysHandle = nullptr;
    std::array<bool, AsioMonitor::SourceSlots> monitorStates{};
    std::atomic<const char*> errorText{"No Error"};
};

} // namespace Vorq
