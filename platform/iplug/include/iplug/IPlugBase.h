// The plug-in base that both host adapters build on: identity, parameters, presets, the plug-in
// lock, sample rate and host position, and the conversion of 32-bit blocks for the one 64-bit
// process hook.
#pragma once

#include "iplug/IParam.h"
#include "iplug/IPlugLock.h"
#include "iplug/IPlugStructs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IGraphics;

// The module's own instance handle, for its resources and its window class.
extern HINSTANCE gHInstance;

// A four-character code as hosts read it: "Skrm" -> 0x536B726D.
constexpr int FourCharCode(const char (&code)[5])
{
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}

class IPlugBase
{
public:
    IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
              const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
              int latency);
    virtual ~IPlugBase();
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;

    // The hooks a plug-in fills, in the order of the framework's slots.
    virtual void Reset() {}
    virtual void OnParamChange(int /*paramIdx*/) {}
    virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);
    virtual void OnActivate(bool /*active*/) {}

    const char* GetEffectName() const { return mEffectName.c_str(); }
    const char* GetProductName() const { return mProductName.c_str(); }
    const char* GetMfrName() const { return mMfrName.c_str(); }
    int GetUniqueID() const { return mUniqueID; }
    int GetMfrID() const { return mMfrID; }
    // decimal: major * 10000 + minor * 100 + bug fix; else the packed 0xMMMMmmbb form.
    int GetEffectVersion(bool decimal) const;
    int NInChannels() const { return mNInChannels; }
    int NOutChannels() const { return mNOutChannels; }
    int GetLatency() const { return mLatency; }

    int NParams() const { return static_cast<int>(mParams.size()); }
    // nullptr for an index outside the list.
    IParam* GetParam(int idx);

    int NPresets() const { return static_cast<int>(mPresets.size()); }
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
    const char* GetPresetName(int idx) const;
    bool SetPresetName(int idx, const char* name);
    bool RestorePreset(int idx);
    // Fills the first nPresets presets with the current parameter values.
    void MakeDefaultPreset(const char* name, int nPresets);
    // Names every unused preset "Empty"; a plug-in without presets gets one of the current values.
    void EnsureDefaultPreset();

    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }
    // The host's sample position of the sample that the process hook sees first; 0 without time info.
    int64_t GetSamplePos();

    bool SerializeParams(ByteChunk& chunk) const;
    // Returns the position after the values, or -1 (nothing changed) when the chunk is too short.
    int UnserializeParams(const ByteChunk& chunk, int startPos);
    virtual bool SerializeState(ByteChunk& chunk) const { return SerializeParams(chunk); }
    virtual int UnserializeState(const ByteChunk& chunk, int startPos)
    {
        return UnserializeParams(chunk, startPos);
    }
    // After a restore: shows every parameter in the window and reports each as changed.
    void OnParamReset();

    // Takes ownership of the window and shows every parameter's value on its controls.
    void AttachGraphics(IGraphics* pGraphics);
    IGraphics* GetGUI() { return mGraphics.get(); }

    // A control's change, on the GUI thread: sets the value, tells the host, calls the hook.
    void SetParameterFromGUI(int idx, double normalizedValue);
    // A host's change, under the plug-in lock: sets the value, shows it, calls the hook.
    void SetParameterFromHost(int idx, double normalizedValue);

    WDL_Mutex mMutex;

protected:
    virtual void BeginInformHostOfParamChange(int /*idx*/) {}
    virtual void InformHostOfParamChange(int /*idx*/, double /*normalizedValue*/) {}
    virtual void EndInformHostOfParamChange(int /*idx*/) {}
    virtual void OnGraphicsAttached() {}
    // The host's position of the block being processed (or of now outside processing).
    virtual int64_t HostSamplePos() { return 0; }

    void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
    // Grows the conversion buffers of 32-bit blocks; called by the host outside processing.
    void SetBlockSize(int blockSize);
    void ProcessBuffers(float** inputs, float** outputs, int nFrames);
    void ProcessBuffers(double** inputs, double** outputs, int nFrames);

private:
    void ResizeScratch(int frames);

    std::string mEffectName;
    std::string mProductName;
    std::string mMfrName;
    int mVendorVersion;
    int mUniqueID;
    int mMfrID;
    int mLatency;
    int mNInChannels = 0;
    int mNOutChannels = 0;

    std::vector<std::unique_ptr<IParam>> mParams;
    std::vector<IPreset> mPresets;
    int mCurrentPresetIdx = 0;

    double mSampleRate = 44100.0;
    int mBlockSize = 0;
    int64_t mChunkOffset = 0;

    int mScratchFrames = 0;
    std::vector<std::vector<double>> mInScratch;
    std::vector<std::vector<double>> mOutScratch;
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;

    std::unique_ptr<IGraphics> mGraphics;
};

class IMutexLock : public WDL_MutexLock
{
public:
    explicit IMutexLock(IPlugBase* pPlug) : WDL_MutexLock(pPlug->mMutex) {}
};
