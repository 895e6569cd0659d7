/*
 * Loads a VST 3 module through its exported InitDll, GetPluginFactory and ExitDll, and drives one
 * instance created from its factory. Vst3Plugin gets the component from the factory and
 * initializes it with its own HostApplication. It then obtains the processor and controller from
 * that same component and gives the controller its ComponentHandler. Start sets up, activates and
 * starts processing, and Stop undoes these in reverse. Between them, each Process call sends the
 * queued parameter changes and the optional process context with one block, then clears the queue
 * and advances the time.
 */
#include "Vst3Host.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/memorystream.h"

#include <cstdio>
#include <cstring>

#include <vq/wincapture/Input.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace TestHost
{
namespace
{
// Gives nullptr when the export is missing.
template <typename Function> Function ProcAddress(HMODULE module, const char* name)
{
    // Through the generic function type: the export is known only by name.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string FromString128(const TChar* text)
{
    std::string result;
    // Reads at most 128 units and stops at the terminator; each unit outside ASCII becomes '?'.
    for (size_t i = 0; i < 128 && text[i] != 0; ++i)
        result.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return result;
}
} // namespace

std::string ClassIdHex(const TUID classId)
{
    std::string hex;
    char byte[3];
    // Each of the 16 bytes becomes two upper-case digits, giving 32 characters; byte holds the two
    // digits plus the terminator.
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(byte, sizeof byte, "%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(classId[i])));
        hex += byte;
    }
    return hex;
}

std::unique_ptr<Vst3Module> Vst3Module::Load(const std::wstring& path)
{
    HMODULE handle = LoadLibraryW(path.c_str());
    if (handle == nullptr)
        return nullptr;
    std::unique_ptr<Vst3Module> module(new Vst3Module(handle));
    // InitDll is optional: only an InitDll that is present and returns false fails the load.
    auto init = ProcAddress<bool (*)()>(handle, "InitDll");
    // Returning here destroys module, whose destructor still calls ExitDll and unloads the
    // library.
    if (init != nullptr && !init())
        return nullptr;
    module->mFactory = module->CallGetPluginFactory();
    if (module->mFactory == nullptr)
        return nullptr;
    return module;
}

Vst3Module::~Vst3Module()
{
    DropFactory();
    CallExitDll();
    FreeLibrary(mModule);
}

void Vst3Module::DropFactory()
{
    // Repeated calls release nothing further, because mFactory is cleared.
    if (mFactory != nullptr)
        mFactory->release();
    mFactory = nullptr;
}

IPluginFactory* Vst3Module::CallGetPluginFactory() const
{
    auto get = ProcAddress<IPluginFactory* (*)()>(mModule, "GetPluginFactory");
    // Each call returns a fresh reference; Load keeps the first one in mFactory.
    return get != nullptr ? get() : nullptr;
}

bool Vst3Module::CallExitDll() const
{
    auto exit = ProcAddress<bool (*)()>(mModule, "ExitDll");
    // False when ExitDll is missing or returns false.
    return exit != nullptr && exit();
}

std::unique_ptr<Vst3Plugin> Vst3Plugin::Create(const Vst3Module& module, const TUID classId)
{
    // Created before any step, so an early return destroys it and its destructor releases whatever
    // pointers were already stored.
    std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin);
    void* component = nullptr;
    // The component is initialized with the host context before the processor and controller are
    // queried from it.
    if (module.Factory()->createInstance(classId, IComponent::iid, &component) != kResultOk ||
        component == nullptr)
        return nullptr;
    plugin->mComponent = static_cast<IComponent*>(component);
    if (plugin->mComponent->initialize(&plugin->mHostApplication) != kResultOk)
        return nullptr;
    void* processor = nullptr;
    void* controller = nullptr;
    if (plugin->mComponent->queryInterface(IAudioProcessor::iid, &processor) != kResultOk)
        return nullptr;
    plugin->mProcessor = static_cast<IAudioProcessor*>(processor);
    // A single-component plug-in is its own controller.
    if (plugin->mComponent->queryInterface(IEditController::iid, &controller) != kResultOk)
        return nullptr;
    // A plug-in whose controller is a separate class fails the query above, so Create returns
    // nullptr for it.
    plugin->mController = static_cast<IEditController*>(controller);
    // From here on, the controller's edit gestures land in mHandler.edits.
    plugin->mController->setComponentHandler(&plugin->mHandler);
    return plugin;
}

Vst3Plugin::~Vst3Plugin()
{
    // Order: the editor closes first, then processing stops and the component is deactivated, then
    // the handler is detached before the controller reference goes; the component is terminated
    // last.
    CloseEditor();
    Stop();
    if (mController != nullptr)
    {
        mController->setComponentHandler(nullptr);
        mController->release();
    }
    if (mProcessor != nullptr)
        mProcessor->release();
    if (mComponent != nullptr)
    {
        mComponent->terminate();
        mComponent->release();
    }
}

std::string Vst3Plugin::ParamTitle(int index) const
{
    ParameterInfo info{};
    if (mController->getParameterInfo(index, info) != kResultOk)
        return {};
    return FromString128(info.title);
}

std::string Vst3Plugin::ParamDisplay(int index) const
{
    ParameterInfo info{};
    if (mController->getParameterInfo(index, info) != kResultOk)
        return {};
    String128 text = {};
    // Shows the parameter's current value: its normalized value is read and then turned into text
    // by the controller.
    mController->getParamStringByValue(info.id, mController->getParamNormalized(info.id), text);
    return FromString128(text);
}

bool Vst3Plugin::Start(double sampleRate, int maxBlock, int32 sampleSize)
{
    // Fields in order: mode, sample size, maximum block, sample rate.
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
    mSampleSize = sampleSize;
    mContext.sampleRate = sampleRate;
    // If setup is refused, the component is not activated.
    if (mProcessor->setupProcessing(setup) != kResultOk)
        return false;
    SetActive(true);
    // Only a successful setProcessing(true) is recorded, so Stop sends setProcessing(false) only
    // in that case.
    mProcessing = mProcessor->setProcessing(true) == kResultOk;
    return mProcessing;
}

void Vst3Plugin::Stop()
{
    if (mProcessing)
        mProcessor->setProcessing(false);
    mProcessing = false;
    // Deactivation comes after processing stops, the reverse of the order in Start.
    SetActive(false);
}

void Vst3Plugin::SetActive(bool active)
{
    // A repeated call with the same state sends nothing to the component.
    if (mActive == active)
        return;
    mComponent->setActive(active);
    mActive = active;
}

void Vst3Plugin::SetTimeInfo(std::optional<int64_t> projectTimeSamples)
{
    mContextValid = projectTimeSamples.has_value();
    // The sample rate set by Start is kept; only the state and the position change here.
    mContext.state = ProcessContext::kPlaying;
    mContext.projectTimeSamples = projectTimeSamples.value_or(0);
}

void Vst3Plugin::QueueParameter(ParamID id, double normalized)
{
    int32 index = 0;
    IParamValueQueue* queue = mChanges.addParameterData(id, index);
    // Every point goes at sample offset 0 of the next block; index is only an output here.
    queue->addPoint(0, normalized, index);
}

template <typename Sample>
tresult Vst3Plugin::ProcessBlock(const std::vector<std::vector<Sample>>& in,
                                 std::vector<std::vector<Sample>>& out)
{
    // The input is copied so that non-const channel pointers can be handed over without touching
    // the caller's data.
    std::vector<std::vector<Sample>> input = in;
    std::vector<Sample*> inputs;
    std::vector<Sample*> outputs;
    for (auto& channel : input)
        inputs.push_back(channel.data());
    // out must already hold channels at least numSamples long, because the plug-in writes into
    // them.
    for (auto& channel : out)
        outputs.push_back(channel.data());

    AudioBusBuffers inputBus{};
    AudioBusBuffers outputBus{};
    inputBus.numChannels = static_cast<int32>(inputs.size());
    outputBus.numChannels = static_cast<int32>(outputs.size());
    if constexpr (sizeof(Sample) == sizeof(double))
    {
        inputBus.channelBuffers64 = inputs.data();
        outputBus.channelBuffers64 = outputs.data();
    }
    else
    {
        inputBus.channelBuffers32 = inputs.data();
        outputBus.channelBuffers32 = outputs.data();
    }

    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sizeof(Sample) == sizeof(double) ? kSample64 : kSample32;
    // numSamples comes from the first input channel; with no inputs it is 0.
    data.numSamples = static_cast<int32>(in.empty() ? 0 : in[0].size());
    // There is always one input bus and one output bus, even when a bus has no channels.
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = mChanges.Empty() ? nullptr : &mChanges;
    data.processContext = mContextValid ? &mContext : nullptr;
    const tresult result = mProcessor->process(data);
    // Cleared whatever process returns, so queued values go out with exactly one block.
    mChanges.Clear();
    if (mContextValid)
        mContext.projectTimeSamples += data.numSamples;
    return result;
}

tresult Vst3Plugin::Process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out)
{
    return ProcessBlock(in, out);
}

tresult Vst3Plugin::Process(const std::vector<std::vector<double>>& in, std::vector<std::vector<double>>& out)
{
    return ProcessBlock(in, out);
}

std::vector<uint8_t> Vst3Plugin::GetState() const
{
    // owned takes the new stream's reference, so the stream is released when it goes out of scope;
    // the bytes are copied before that.
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (mComponent->getState(stream) != kResultOk)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream->getData());
    return std::vector<uint8_t>(bytes, bytes + stream->getSize());
}

bool Vst3Plugin::SetState(const std::vector<uint8_t>& state) const
{
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<uint8_t*>(state.data()), static_cast<int32>(state.size()), &written);
    // Rewound so the plug-in reads the state from its first byte rather than from the end, where
    // the write left off.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return mComponent->setState(stream) == kResultOk;
}

HostWindow* Vst3Plugin::OpenEditor()
{
    // Any open editor is closed first, so only one view exists at a time.
    CloseEditor();
    mView = mController->createView(ViewType::kEditor);
    if (mView == nullptr)
        return nullptr;
    ViewRect size;
    // Only HWND views with a known size are accepted; any other view is released.
    if (mView->isPlatformTypeSupported(kPlatformTypeHWND) != kResultTrue ||
        mView->getSize(&size) != kResultOk)
    {
        CloseEditor();
        return nullptr;
    }
    mWindow = std::make_unique<HostWindow>(size.getWidth(), size.getHeight());
    if (mView->attached(mWindow->Handle(), kPlatformTypeHWND) != kResultOk)
    {
        CloseEditor();
        return nullptr;
    }
    mAttached = true;
    vq::wincapture::Pump();
    return mWindow.get();
}

void Vst3Plugin::CloseEditor()
{
    if (mView != nullptr)
    {
        // removed is sent only after a successful attached.
        if (mAttached)
            mView->removed();
        mAttached = false;
        mView->release();
        mView = nullptr;
    }
    // The window is destroyed only after the view has been removed and released.
    mWindow.reset();
}

} // namespace TestHost
