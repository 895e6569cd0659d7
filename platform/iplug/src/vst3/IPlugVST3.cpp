/*
 * Adapts the plug-in base to VST 3 as a single component that acts as both processor and
 * controller. Host calls arrive on the SingleComponentEffect overrides, most of which take the
 * instance's mutex and then map onto base members. State streams pass through a ByteChunk to
 * SerializeState and UnserializeState. process applies the block's parameter changes before
 * running ProcessBuffers on the first bus. Parameter queries use the parameter index as the VST 3
 * parameter id. createView wraps the framework's window in an IPlugVST3View, which holds a
 * reference to the plug-in for as long as it exists.
 */
#include "iplug/IPlugVST3.h"

#include "iplug/IGraphics.h"
#include "iplug/Utf8.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/pluginview.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// A saved state of ours is a few doubles; anything longer is not one.
constexpr int32 MaxStateBytes = 1 << 20;

// Writes at most 127 UTF-16 units and then a zero, which fills the 128-unit String128 exactly.
void CopyToString128(const std::string& utf8, String128 destination)
{
    const std::wstring wide = Utf8ToWide(utf8);
    const size_t length = std::min<size_t>(wide.size(), 127);
    for (size_t i = 0; i < length; ++i)
        destination[i] = static_cast<TChar>(wide[i]);
    destination[length] = 0;
}

// Reads until the first zero or 128 units, whichever comes first, then converts the text to UTF-8.
std::string FromString128(const TChar* text)
{
    std::wstring wide;
    for (size_t i = 0; i < 128 && text[i] != 0; ++i)
        wide.push_back(static_cast<wchar_t>(text[i]));
    return WideToUtf8(wide);
}

// Only 1 and 2 channels have a named layout; any other count gets the empty arrangement.
SpeakerArrangement ArrangementFor(int channels)
{
    return channels == 1 ? SpeakerArr::kMono : channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
}

// The editor: opens the framework's window in the host's parent and keeps the plug-in alive
// while it exists.
class IPlugVST3View : public CPluginView
{
public:
    // The caller must ensure the plug-in has a GUI, as createView does. The view's size is taken
    // from it here.
    explicit IPlugVST3View(IPlugVST3* plug) : mPlug(plug)
    {
        // This reference, released in the destructor, keeps the plug-in alive while the host still
        // holds the view.
        mPlug->addRef();
        ViewRect size(0, 0, plug->GetGUI()->Width(), plug->GetGUI()->Height());
        setRect(size);
    }
    ~IPlugVST3View() override { mPlug->release(); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) SMTG_OVERRIDE
    {
        return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
    }

    // The window is opened under the plug-in's lock before the base class records the parent. If
    // opening fails, the view is not attached.
    tresult PLUGIN_API attached(void* parent, FIDString type) SMTG_OVERRIDE
    {
        if (isPlatformTypeSupported(type) != kResultTrue || parent == nullptr)
            return kResultFalse;
        {
            IMutexLock lock(mPlug);
            if (mPlug->GetGUI()->OpenWindow(parent) == nullptr)
                return kResultFalse;
        }
        return CPluginView::attached(parent, type);
    }

    // The window is closed first, then the base class detaches.
    tresult PLUGIN_API removed() SMTG_OVERRIDE
    {
        {
            IMutexLock lock(mPlug);
            mPlug->GetGUI()->CloseWindow();
        }
        return CPluginView::removed();
    }

private:
    IPlugVST3* mPlug;
};
} // namespace

IPlugVST3::IPlugVST3(const IPlugInstanceInfo&, int nParams, const char* channelIOStr, int nPresets,
                     const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
                     int uniqueID, int mfrID, int latency)
    : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion, uniqueID,
                mfrID, latency)
{
}

// Buses are added only for directions that have channels, so an effect with 0 inputs declares no
// input bus.
tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
        return result;
    if (NInChannels() > 0)
        addAudioInput(STR16("Audio Input"), ArrangementFor(NInChannels()));
    if (NOutChannels() > 0)
        addAudioOutput(STR16("Audio Output"), ArrangementFor(NOutChannels()));
    return kResultOk;
}

// Reset happens before OnActivate(true), as in the VST 2 resume path.
tresult PLUGIN_API IPlugVST3::setActive(TBool state)
{
    IMutexLock lock(this);
    if (state)
        Reset();
    OnActivate(state != 0);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    ByteChunk chunk;
    char buffer[1024];
    // The stream is read in 1024-byte pieces until a read fails or returns nothing. More than
    // MaxStateBytes in total rejects the state before any parameter changes.
    for (;;)
    {
        int32 read = 0;
        if (state->read(buffer, sizeof buffer, &read) != kResultOk || read <= 0)
            break;
        chunk.PutBytes(buffer, static_cast<size_t>(read));
        if (chunk.Size() > MaxStateBytes)
            return kResultFalse;
    }
    // The lock is taken only after the stream has been read, so stream I/O does not hold it.
    IMutexLock lock(this);
    if (UnserializeState(chunk, 0) < 0)
        return kResultFalse;
    OnParamReset();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    ByteChunk chunk;
    {
        // The state is serialized under the lock and written outside it. A short write counts as
        // failure.
        IMutexLock lock(this);
        SerializeState(chunk);
    }
    int32 written = 0;
    if (state->write(chunk.GetBytes(), chunk.Size(), &written) != kResultOk || written != chunk.Size())
        return kResultFalse;
    return kResultOk;
}

// The base class records the setup first. Sample rate and maximum block size are then copied and
// processing is reset.
tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup)
{
    IMutexLock lock(this);
    SingleComponentEffect::setupProcessing(setup);
    SetSampleRate(setup.sampleRate);
    SetBlockSize(setup.maxSamplesPerBlock);
    Reset();
    return kResultOk;
}

// Only the last point of each queue is applied, so automation within a block reduces to the value
// at the block's end. The queue's parameter id is used as the index, matching the ids that
// getParameterInfo assigns.
void IPlugVST3::ApplyParameterChanges(IParameterChanges* changes)
{
    if (changes == nullptr)
        return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0)
            continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultTrue)
            SetParameterFromHost(static_cast<int>(queue->getParameterId()), value);
    }
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data)
{
    IMutexLock lock(this);
    ApplyParameterChanges(data.inputParameterChanges);
    // With no process context the position reads as sample 0.
    mHostSamplePos = data.processContext != nullptr ? data.processContext->projectTimeSamples : 0;

    // Audio runs only when the first input and output buses have exactly the channel counts this
    // plug-in was built with. Otherwise, and for empty blocks, the call succeeds without touching
    // the outputs; parameter changes still apply.
    const bool haveBuses = data.numInputs >= 1 && data.numOutputs >= 1 && data.inputs != nullptr &&
                           data.outputs != nullptr && data.inputs[0].numChannels == NInChannels() &&
                           data.outputs[0].numChannels == NOutChannels();
    if (data.numSamples <= 0 || !haveBuses)
        return kResultOk;
    if (data.symbolicSampleSize == kSample64)
    {
        if (data.inputs[0].channelBuffers64 == nullptr || data.outputs[0].channelBuffers64 == nullptr)
            return kInvalidArgument;
        ProcessBuffers(data.inputs[0].channelBuffers64, data.outputs[0].channelBuffers64, data.numSamples);
    }
    else
    {
        if (data.inputs[0].channelBuffers32 == nullptr || data.outputs[0].channelBuffers32 == nullptr)
            return kInvalidArgument;
        ProcessBuffers(data.inputs[0].channelBuffers32, data.outputs[0].channelBuffers32, data.numSamples);
    }
    // Output silence is reported exactly as the input reported it.
    data.outputs[0].silenceFlags = data.inputs[0].silenceFlags;
    return kResultOk;
}

int32 PLUGIN_API IPlugVST3::getParameterCount()
{
    return NParams();
}

// The id equals the index, which is what every tag-based method below relies on. Name and short
// title are the same text.
tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    IMutexLock lock(this);
    IParam* param = GetParam(paramIndex);
    if (param == nullptr)
        return kInvalidArgument;
    info = {};
    info.id = static_cast<ParamID>(paramIndex);
    CopyToString128(param->GetNameForHost(), info.title);
    CopyToString128(param->GetNameForHost(), info.shortTitle);
    CopyToString128(param->GetLabelForHost(), info.units);
    info.stepCount = param->GetStepCount();
    info.defaultNormalizedValue = param->GetDefaultNormalized();
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    IMutexLock lock(this);
    IParam* param = GetParam(static_cast<int>(tag));
    if (param == nullptr || string == nullptr)
        return kInvalidArgument;
    // The normalized value is converted to plain units first, because the display text is produced
    // from plain values.
    CopyToString128(param->GetDisplayForHost(param->GetNonNormalized(valueNormalized)), string);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    IMutexLock lock(this);
    IParam* param = GetParam(static_cast<int>(tag));
    double plain = 0.0;
    if (param == nullptr || string == nullptr || !param->ParseDisplay(FromString128(string).c_str(), plain))
        return kResultFalse;
    valueNormalized = param->GetNormalized(plain);
    return kResultOk;
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    IMutexLock lock(this);
    IParam* param = GetParam(static_cast<int>(tag));
    // An unknown tag passes the value through unchanged, and so does plainParamToNormalized below.
    return param != nullptr ? param->GetNonNormalized(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    IMutexLock lock(this);
    IParam* param = GetParam(static_cast<int>(tag));
    return param != nullptr ? param->GetNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID tag)
{
    IMutexLock lock(this);
    IParam* param = GetParam(static_cast<int>(tag));
    return param != nullptr ? param->GetNormalized() : 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID tag, ParamValue value)
{
    IMutexLock lock(this);
    if (GetParam(static_cast<int>(tag)) == nullptr)
        return kInvalidArgument;
    SetParameterFromHost(static_cast<int>(tag), value);
    return kResultOk;
}

// Only the editor view type is offered, and only when a GUI exists, which the view's constructor
// requires.
IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || GetGUI() == nullptr)
        return nullptr;
    return new IPlugVST3View(this);
}

// These three map the framework's edit gesture onto the controller's begin, perform and end calls,
// using the index as the id.
void IPlugVST3::BeginInformHostOfParamChange(int idx)
{
    beginEdit(static_cast<ParamID>(idx));
}

void IPlugVST3::InformHostOfParamChange(int idx, double normalizedValue)
{
    performEdit(static_cast<ParamID>(idx), normalizedValue);
}

void IPlugVST3::EndInformHostOfParamChange(int idx)
{
    endEdit(static_cast<ParamID>(idx));
}
