/*
 * Adapts the plug-in base to the VST 2 C interface. The constructor fills an AEffect whose object
 * field points back at this instance, and the static callbacks the host calls use that field to
 * find the instance again. Those callbacks take the instance's mutex and then hand work to
 * members: dispatcher opcodes go to Dispatch, audio goes to ProcessBuffers, and parameter get and
 * set go to the parameter list. Calls in the other direction, such as parameter edits and time
 * queries, go out through CallHost to the host callback saved at construction.
 */
#include "iplug/IPlugVST.h"

#include "iplug/IGraphics.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The capacity this adapter assumes for the host's buffer of a parameter's name, label and display
// text, terminating zero included. The interface's nominal kVstMaxParamStrLen (8) is deliberately not
// used: it would cut "Validity" (9 bytes with its zero), and hosts pass larger buffers.
constexpr size_t ParamTextBytes = 32;
constexpr VstIntPtr VstVersion = 2400;

// Copies at most capacity - 1 bytes and always terminates. With capacity 32, "Validity" copies 8
// bytes and puts the zero at index 8, while a 40-character text is cut to 31 bytes with the zero
// at index 31. A null destination or a zero capacity writes nothing.
void CopyText(void* destination, const char* text, size_t capacity)
{
    if (destination == nullptr || capacity == 0)
        return;
    auto* out = static_cast<char*>(destination);
    const size_t length = strnlen(text, capacity - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Recovers the instance that the constructor stored in object, or null when the host passes no
// effect.
IPlugVST* FromEffect(AEffect* pEffect)
{
    return pEffect != nullptr ? static_cast<IPlugVST*>(pEffect->object) : nullptr;
}
} // namespace

// The AEffect is the only view the host has of this plug-in. Channel counts, latency, program
// count and the callback table must all be set here, before the host reads them.
IPlugVST::IPlugVST(const IPlugInstanceInfo& instanceInfo, int nParams, const char* channelIOStr, int nPresets,
                   const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
                   int uniqueID, int mfrID, int latency)
    : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion, uniqueID,
                mfrID, latency),
      mHostCallback(instanceInfo.mVSTHostCallback)
{
    mAEffect.magic = kEffectMagic;
    mAEffect.dispatcher = VSTDispatcher;
    mAEffect.setParameter = VSTSetParameter;
    mAEffect.getParameter = VSTGetParameter;
    mAEffect.numPrograms = nPresets;
    mAEffect.numParams = nParams;
    mAEffect.numInputs = NInChannels();
    mAEffect.numOutputs = NOutChannels();
    // Advertises both float and double processing, plus program state as opaque chunks, which the
    // host fetches through effGetChunk and effSetChunk. The editor flag is added later, in
    // OnGraphicsAttached.
    mAEffect.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsProgramChunks;
    mAEffect.initialDelay = latency;
    mAEffect.ioRatio = 1.0f;
    // The static callbacks depend on this back-pointer, through FromEffect, to reach the instance.
    mAEffect.object = this;
    mAEffect.uniqueID = uniqueID;
    mAEffect.version = GetEffectVersion(true);
    mAEffect.processReplacing = VSTProcessReplacing;
    mAEffect.processDoubleReplacing = VSTProcessDoubleReplacing;
}

// Call this after the preset count changes, so the host sees the new value in numPrograms.
void IPlugVST::UpdatePresetCount()
{
    mAEffect.numPrograms = NPresets();
}

// Returns 0 without contacting anyone when no host callback was supplied. Every outbound request
// therefore treats 0 as "no answer".
VstIntPtr IPlugVST::CallHost(VstInt32 opCode, VstInt32 idx, VstIntPtr value, void* ptr, float opt)
{
    return mHostCallback != nullptr ? mHostCallback(&mAEffect, opCode, idx, value, ptr, opt) : 0;
}

// Hosts expect a gesture as begin, then any number of automate calls, then end, all for the same
// index.
void IPlugVST::BeginInformHostOfParamChange(int idx)
{
    CallHost(audioMasterBeginEdit, idx);
}

// VST 2 carries parameter values as floats, so the normalized double is narrowed here.
void IPlugVST::InformHostOfParamChange(int idx, double normalizedValue)
{
    CallHost(audioMasterAutomate, idx, 0, nullptr, static_cast<float>(normalizedValue));
}

void IPlugVST::EndInformHostOfParamChange(int idx)
{
    CallHost(audioMasterEndEdit, idx);
}

void IPlugVST::OnGraphicsAttached()
{
    mAEffect.flags |= effFlagsHasEditor;
}

// The range check keeps the cast to int64_t defined: 9.0e18 is below the int64_t maximum of about
// 9.22e18. A missing, non-finite or out-of-range position reads as sample 0.
int64_t IPlugVST::HostSamplePos()
{
    const auto* time = reinterpret_cast<const VstTimeInfo*>(CallHost(audioMasterGetTime));
    if (time == nullptr || !std::isfinite(time->samplePos) || std::fabs(time->samplePos) >= 9.0e18)
        return 0;
    return static_cast<int64_t>(time->samplePos);
}

VstIntPtr IPlugVST::VSTDispatcher(AEffect* pEffect, VstInt32 opCode, VstInt32 idx, VstIntPtr value, void* ptr,
                                  float opt)
{
    IPlugVST* plug = FromEffect(pEffect);
    if (plug == nullptr)
        return 0;
    // The lock lives in an inner scope so that it is released before delete destroys the mutex it
    // refers to.
    if (opCode == effClose)
    {
        if (IGraphics* graphics = plug->GetGUI())
        {
            IMutexLock lock(plug);
            graphics->CloseWindow();
        }
        delete plug;
        return 1;
    }
    // Every other opcode is handled while holding the instance's mutex.
    IMutexLock lock(plug);
    return plug->Dispatch(opCode, idx, value, ptr, opt);
}

// Answers one host opcode. Unknown opcodes return 0, and for most opcodes 0 also means "not
// handled".
VstIntPtr IPlugVST::Dispatch(VstInt32 opCode, VstInt32 idx, VstIntPtr value, void* ptr, float opt)
{
    switch (opCode)
    {
    case effOpen:
        return 0;
    case effSetProgram:
        RestorePreset(static_cast<int>(value));
        return 0;
    case effGetProgram:
        return GetCurrentPresetIdx();
    case effSetProgramName:
        if (ptr != nullptr)
        {
            // The host's buffer need not be terminated within the name's length.
            const auto* name = static_cast<const char*>(ptr);
            // The name is copied into a std::string of at most kVstMaxProgNameLen - 1 characters,
            // which gives SetPresetName a terminated string.
            SetPresetName(GetCurrentPresetIdx(),
                          std::string(name, strnlen(name, kVstMaxProgNameLen - 1)).c_str());
        }
        return 0;
    case effGetProgramName:
        CopyText(ptr, GetPresetName(GetCurrentPresetIdx()), kVstMaxProgNameLen);
        return 0;
    case effGetProgramNameIndexed:
        // Out-of-range indices return 0 and leave the host's buffer untouched.
        if (idx < 0 || idx >= NPresets())
            return 0;
        CopyText(ptr, GetPresetName(idx), kVstMaxProgNameLen);
        return 1;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
        // These three opcodes share one lookup. An unknown index returns 0 and writes nothing.
        IParam* param = GetParam(idx);
        if (param == nullptr)
            return 0;
        if (opCode == effGetParamLabel)
            CopyText(ptr, param->GetLabelForHost(), ParamTextBytes);
        else if (opCode == effGetParamName)
            CopyText(ptr, param->GetNameForHost(), ParamTextBytes);
        else
            CopyText(ptr, param->GetDisplayForHost().c_str(), ParamTextBytes);
        return 0;
    }
    case effString2Parameter: {
        IParam* param = GetParam(idx);
        double plain = 0.0;
        if (param == nullptr || ptr == nullptr)
            return 0;
        // The text is parsed as a display value in plain units and converted to normalized form
        // before the parameter is set. Text that fails to parse leaves the parameter unchanged.
        if (param->ParseDisplay(static_cast<const char*>(ptr), plain))
            SetParameterFromHost(idx, param->GetNormalized(plain));
        return 1;
    }
    case effCanBeAutomated:
        return GetParam(idx) != nullptr ? 1 : 0;
    case effSetSampleRate:
        // A sample-rate or block-size change resets processing state so that later blocks start
        // clean.
        SetSampleRate(opt);
        Reset();
        return 0;
    case effSetBlockSize:
        SetBlockSize(static_cast<int>(value));
        Reset();
        return 0;
    case effMainsChanged:
        // A nonzero value means the plug-in is being resumed, so the reset happens before
        // OnActivate(true).
        if (value != 0)
            Reset();
        OnActivate(value != 0);
        return 0;
    case effEditGetRect:
        if (ptr == nullptr || GetGUI() == nullptr)
            return 0;
        // The ERect fields run top, left, bottom, right, hence {0, 0, height, width}. The host
        // keeps the returned pointer, which is why the rectangle is a member and not a local.
        mEditRect = {0, 0, static_cast<VstInt16>(GetGUI()->Height()),
                     static_cast<VstInt16>(GetGUI()->Width())};
        *static_cast<ERect**>(ptr) = &mEditRect;
        return 1;
    case effEditOpen:
        return GetGUI() != nullptr && GetGUI()->OpenWindow(ptr) != nullptr ? 1 : 0;
    case effEditClose:
        if (GetGUI() == nullptr)
            return 0;
        GetGUI()->CloseWindow();
        return 1;
    case effEditIdle:
        return 0;
    case effGetChunk:
        if (ptr == nullptr)
            return 0;
        // The serialized state is kept in the member mState so that the pointer handed to the host
        // stays valid after this returns. The return value is its size in bytes.
        mState.Clear();
        SerializeState(mState);
        *static_cast<void**>(ptr) = mState.GetBytes();
        return mState.Size();
    case effSetChunk: {
        if (ptr == nullptr || value <= 0)
            return 0;
        // The host's bytes, value bytes long, are copied into a local chunk first. On a failed
        // parse the method returns 0 without calling OnParamReset.
        ByteChunk chunk;
        chunk.PutBytes(ptr, static_cast<size_t>(value));
        if (UnserializeState(chunk, 0) < 0)
            return 0;
        OnParamReset();
        return 1;
    }
    case effGetPlugCategory:
        return kPlugCategEffect;
    case effGetEffectName:
        CopyText(ptr, GetEffectName(), kVstMaxEffectNameLen);
        return 1;
    case effGetVendorString:
        CopyText(ptr, GetMfrName(), kVstMaxVendorStrLen);
        return 1;
    case effGetProductString:
        CopyText(ptr, GetProductName(), kVstMaxProductStrLen);
        return 1;
    case effGetVendorVersion:
        return GetEffectVersion(true);
    case effCanDo:
        // Only host time information is claimed as a capability, which fits HostSamplePos querying
        // audioMasterGetTime.
        return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstTimeInfo") == 0 ? 1
                                                                                                       : 0;
    case effGetVstVersion:
        return VstVersion;
    case effSetProcessPrecision:
        // Both precisions are accepted, matching the two process callbacks installed in the
        // constructor.
        return 1;
    default:
        return 0;
    }
}

void IPlugVST::VSTProcessReplacing(AEffect* pEffect, float** inputs, float** outputs, VstInt32 nFrames)
{
    IPlugVST* plug = FromEffect(pEffect);
    // Calls with missing buffers are ignored and produce no output.
    if (plug == nullptr || inputs == nullptr || outputs == nullptr)
        return;
    IMutexLock lock(plug);
    plug->ProcessBuffers(inputs, outputs, nFrames);
}

void IPlugVST::VSTProcessDoubleReplacing(AEffect* pEffect, double** inputs, double** outputs,
                                         VstInt32 nFrames)
{
    IPlugVST* plug = FromEffect(pEffect);
    if (plug == nullptr || inputs == nullptr || outputs == nullptr)
        return;
    IMutexLock lock(plug);
    plug->ProcessBuffers(inputs, outputs, nFrames);
}

float IPlugVST::VSTGetParameter(AEffect* pEffect, VstInt32 idx)
{
    IPlugVST* plug = FromEffect(pEffect);
    if (plug == nullptr)
        return 0.f;
    IMutexLock lock(plug);
    IParam* param = plug->GetParam(idx);
    // An unknown index reads as 0.
    return param != nullptr ? static_cast<float>(param->GetNormalized()) : 0.f;
}

void IPlugVST::VSTSetParameter(AEffect* pEffect, VstInt32 idx, float value)
{
    IPlugVST* plug = FromEffect(pEffect);
    if (plug == nullptr)
        return;
    IMutexLock lock(plug);
    // The float from the host is passed on as a normalized value, under the same lock that the
    // audio callbacks take.
    plug->SetParameterFromHost(idx, value);
}
