/*
 * Implements the plug-in base used by the host wrappers: it parses the channel layout, owns the
 * parameters, presets and graphics, and routes parameter changes among host, GUI and plug-in code.
 * A change from the GUI sets the parameter, informs the host, then calls OnParamChange; a change
 * from the host sets the parameter, updates the controls, then calls OnParamChange. Presets and
 * saved state both use the ParamState format. 32-bit audio is converted to doubles in pieces no
 * longer than the scratch buffers, and mChunkOffset keeps GetSamplePos right within each piece.
 */
#include "iplug/IPlugBase.h"

#include "iplug/IGraphics.h"
#include "iplug/ParamState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

HINSTANCE gHInstance = nullptr;

namespace
{
// 32-bit blocks are converted through buffers of this many frames at first; a host's block size
// grows them up to the cap, and longer blocks are processed in pieces.
constexpr int InitialScratchFrames = 1024;
constexpr int MaxScratchFrames = 8192;

// "2-2": inputs, a dash, outputs.
void ParseChannelIO(const char* text, int& inputs, int& outputs)
{
    // Without a dash the outputs equal the inputs, and negative counts become 0: "2-2" gives 2 and
    // 2, "1" gives 1 and 1, "" gives 0 and 0.
    char* end = nullptr;
    inputs = static_cast<int>(std::strtol(text, &end, 10));
    outputs = (end != nullptr && *end == '-') ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : inputs;
    inputs = std::max(inputs, 0);
    outputs = std::max(outputs, 0);
}
} // namespace

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
                     int latency)
    : mEffectName(effectName), mProductName(productName), mMfrName(mfrName), mVendorVersion(vendorVersion),
      mUniqueID(uniqueID), mMfrID(mfrID), mLatency(latency)
{
    ParseChannelIO(channelIOStr, mNInChannels, mNOutChannels);
    for (int i = 0; i < nParams; ++i)
        mParams.push_back(std::make_unique<IParam>());
    mPresets.resize(static_cast<size_t>(std::max(nPresets, 0)));
    mInScratch.resize(static_cast<size_t>(mNInChannels));
    mOutScratch.resize(static_cast<size_t>(mNOutChannels));
    mInPtrs.resize(static_cast<size_t>(mNInChannels));
    mOutPtrs.resize(static_cast<size_t>(mNOutChannels));
    ResizeScratch(InitialScratchFrames);
}

// The window goes first: its controls refer to this object.
IPlugBase::~IPlugBase() = default;

void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
    // Passes through as many channels as both sides have, so extra outputs are left untouched.
    const int channels = std::min(mNInChannels, mNOutChannels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < nFrames; ++i)
            outputs[c][i] = inputs[c][i];
}

int IPlugBase::GetEffectVersion(bool decimal) const
{
    if (!decimal)
        return mVendorVersion;
    // Major is read from bits 16 to 31, minor from bits 8 to 15 and the fix number from bits 0 to
    // 7: 0x010203 gives 1 * 10000 + 2 * 100 + 3 = 10203.
    const int major = (mVendorVersion >> 16) & 0xFFFF;
    const int minor = (mVendorVersion >> 8) & 0xFF;
    const int bugFix = mVendorVersion & 0xFF;
    return major * 10000 + minor * 100 + bugFix;
}

IParam* IPlugBase::GetParam(int idx)
{
    if (idx < 0 || idx >= NParams())
        return nullptr;
    return mParams[static_cast<size_t>(idx)].get();
}

const char* IPlugBase::GetPresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets())
        return "";
    return mPresets[static_cast<size_t>(idx)].mName.c_str();
}

bool IPlugBase::SetPresetName(int idx, const char* name)
{
    if (idx < 0 || idx >= NPresets() || name == nullptr)
        return false;
    // Names are cut to at most MAX_PRESET_NAME_LEN bytes.
    mPresets[static_cast<size_t>(idx)].mName.assign(name, strnlen(name, MAX_PRESET_NAME_LEN));
    return true;
}

bool IPlugBase::RestorePreset(int idx)
{
    // Fails for an unknown slot, a slot never filled, or a chunk that is too short; only a
    // successful read changes the current preset and informs the controls and the plug-in.
    if (idx < 0 || idx >= NPresets() || !mPresets[static_cast<size_t>(idx)].mInitialized)
        return false;
    if (UnserializeParams(mPresets[static_cast<size_t>(idx)].mChunk, 0) < 0)
        return false;
    mCurrentPresetIdx = idx;
    OnParamReset();
    return true;
}

void IPlugBase::MakeDefaultPreset(const char* name, int nPresets)
{
    // Fills the first nPresets slots, or every slot if there are fewer, each with the current
    // parameter values.
    const int count = std::min(nPresets, NPresets());
    for (int i = 0; i < count; ++i)
    {
        IPreset& preset = mPresets[static_cast<size_t>(i)];
        preset.mInitialized = true;
        preset.mName = name;
        preset.mChunk.Clear();
        SerializeParams(preset.mChunk);
    }
}

void IPlugBase::EnsureDefaultPreset()
{
    // With no slots, one is added holding the current values; otherwise only the unfilled slots
    // are named, and their chunks stay empty.
    if (mPresets.empty())
    {
        mPresets.emplace_back();
        MakeDefaultPreset("Empty", 1);
        return;
    }
    for (IPreset& preset : mPresets)
        if (!preset.mInitialized)
            preset.mName = "Empty";
}

int64_t IPlugBase::GetSamplePos()
{
    // Adds the offset of the piece being processed, so a call made inside ProcessDoubleReplacing
    // during a split 32-bit block gets that piece's own start.
    return HostSamplePos() + mChunkOffset;
}

bool IPlugBase::SerializeParams(ByteChunk& chunk) const
{
    WriteParamState(mParams, chunk);
    return true;
}

int IPlugBase::UnserializeParams(const ByteChunk& chunk, int startPos)
{
    return ReadParamState(chunk, startPos, mParams);
}

void IPlugBase::OnParamReset()
{
    // Every parameter is pushed to the controls first, and OnParamChange runs for each one
    // afterwards.
    if (mGraphics)
        for (int i = 0; i < NParams(); ++i)
            mGraphics->SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
    for (int i = 0; i < NParams(); ++i)
        OnParamChange(i);
}

void IPlugBase::AttachGraphics(IGraphics* pGraphics)
{
    // Takes ownership and deletes any graphics attached before.
    mGraphics.reset(pGraphics);
    // Every control starts from its parameter's value, which also becomes its first value.
    for (int i = 0; i < NParams(); ++i)
        mGraphics->SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
    OnGraphicsAttached();
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
    IParam* param = GetParam(idx);
    if (param == nullptr)
        return;
    param->SetNormalized(normalizedValue);
    BeginInformHostOfParamChange(idx);
    // The host gets the value read back from the parameter after constraining, not the raw input.
    InformHostOfParamChange(idx, param->GetNormalized());
    EndInformHostOfParamChange(idx);
    OnParamChange(idx);
}

void IPlugBase::SetParameterFromHost(int idx, double normalizedValue)
{
    IParam* param = GetParam(idx);
    if (param == nullptr)
        return;
    param->SetNormalized(normalizedValue);
    // Controls show the stored value, so clamping and rounding are visible there; the host is not
    // told back.
    if (mGraphics)
        mGraphics->SetParameterFromPlug(idx, param->GetNormalized(), true);
    OnParamChange(idx);
}

void IPlugBase::SetBlockSize(int blockSize)
{
    mBlockSize = blockSize;
    // Scratch buffers only grow, and only up to MaxScratchFrames; ProcessBuffers splits longer
    // blocks.
    if (blockSize > mScratchFrames)
        ResizeScratch(std::min(blockSize, MaxScratchFrames));
}

void IPlugBase::ResizeScratch(int frames)
{
    mScratchFrames = frames;
    // assign can move the storage, so every channel is zeroed and mInPtrs and mOutPtrs are pointed
    // at the new data.
    for (size_t c = 0; c < mInScratch.size(); ++c)
    {
        mInScratch[c].assign(static_cast<size_t>(frames), 0.0);
        mInPtrs[c] = mInScratch[c].data();
    }
    for (size_t c = 0; c < mOutScratch.size(); ++c)
    {
        mOutScratch[c].assign(static_cast<size_t>(frames), 0.0);
        mOutPtrs[c] = mOutScratch[c].data();
    }
}

void IPlugBase::ProcessBuffers(double** inputs, double** outputs, int nFrames)
{
    ProcessDoubleReplacing(inputs, outputs, nFrames);
}

void IPlugBase::ProcessBuffers(float** inputs, float** outputs, int nFrames)
{
    // A count of zero or less still calls ProcessDoubleReplacing once, with that count.
    if (nFrames <= 0)
    {
        ProcessDoubleReplacing(mInPtrs.data(), mOutPtrs.data(), nFrames);
        return;
    }
    // Each piece of up to mScratchFrames frames is copied into doubles, processed and converted
    // back to floats. 10000 frames with 8192-frame buffers run as 8192 frames and then 1808 frames
    // at offset 8192.
    for (int done = 0; done < nFrames;)
    {
        const int frames = std::min(nFrames - done, mScratchFrames);
        for (int c = 0; c < mNInChannels; ++c)
            std::copy(inputs[c] + done, inputs[c] + done + frames, mInPtrs[static_cast<size_t>(c)]);
        mChunkOffset = done;
        ProcessDoubleReplacing(mInPtrs.data(), mOutPtrs.data(), frames);
        for (int c = 0; c < mNOutChannels; ++c)
        {
            const double* source = mOutPtrs[static_cast<size_t>(c)];
            std::transform(source, source + frames, outputs[c] + done,
                           [](double sample) { return static_cast<float>(sample); });
        }
        done += frames;
    }
    // Reset so that outside processing GetSamplePos reports the host position alone.
    mChunkOffset = 0;
}
