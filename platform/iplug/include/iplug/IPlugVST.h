// The VST 2 adapter: exposes an IPlugBase through the effect record and serves the host's
// dispatcher calls, holding the plug-in lock around each.
#pragma once

#include "iplug/IPlugBase.h"

#include <vst2/AEffect.h>

struct IPlugInstanceInfo
{
    audioMasterCallback mVSTHostCallback = nullptr;
};

class IPlugVST : public IPlugBase
{
public:
    IPlugVST(const IPlugInstanceInfo& instanceInfo, int nParams, const char* channelIOStr, int nPresets,
             const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
             int uniqueID, int mfrID, int latency);

    AEffect* GetAEffect() { return &mAEffect; }
    // Re-reads the preset count after the module entry has settled the presets.
    void UpdatePresetCount();

protected:
    void BeginInformHostOfParamChange(int idx) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;
    void EndInformHostOfParamChange(int idx) override;
    void OnGraphicsAttached() override;
    int64_t HostSamplePos() override;

private:
    static VstIntPtr VSTDispatcher(AEffect* pEffect, VstInt32 opCode, VstInt32 idx, VstIntPtr value,
                                   void* ptr, float opt);
    static void VSTProcessReplacing(AEffect* pEffect, float** inputs, float** outputs, VstInt32 nFrames);
    static void VSTProcessDoubleReplacing(AEffect* pEffect, double** inputs, double** outputs,
                                          VstInt32 nFrames);
    static float VSTGetParameter(AEffect* pEffect, VstInt32 idx);
    static void VSTSetParameter(AEffect* pEffect, VstInt32 idx, float value);

    VstIntPtr Dispatch(VstInt32 opCode, VstInt32 idx, VstIntPtr value, void* ptr, float opt);
    VstIntPtr CallHost(VstInt32 opCode, VstInt32 idx = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.f);

    audioMasterCallback mHostCallback;
    AEffect mAEffect{};
    ERect mEditRect{};
    ByteChunk mState;
};

// The body of a VST 2 module's entry point: creates one plug-in of class Plug for the host,
// serialised with every other creation in the process, and hands its effect record over.
template <class Plug> AEffect* MakeVSTPlugin(audioMasterCallback hostCallback)
{
    static WDL_Mutex creationLock;
    WDL_MutexLock lock(creationLock);
    try
    {
        IPlugInstanceInfo instanceInfo;
        instanceInfo.mVSTHostCallback = hostCallback;
        Plug* plug = new Plug(instanceInfo);
        plug->EnsureDefaultPreset();
        plug->UpdatePresetCount();
        return plug->GetAEffect();
    }
    catch (...)
    {
        // Nothing may be thrown across the module boundary; the host sees a failed creation.
        return nullptr;
    }
}
