// A small VST 2 host: loads a module as hosts do (LoadLibrary, the entry point by name), asks the
// effect what hosts ask, processes blocks with time information in 32 and 64 bit, changes
// parameters and programs, saves and restores state, and opens the editor in a real window.
#pragma once

#include "HostWindow.h"

#include <vst2/AEffect.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestHost
{

class Vst2Module
{
public:
    // nullptr when the module cannot be loaded.
    static std::unique_ptr<Vst2Module> Load(const std::wstring& path);
    ~Vst2Module();
    Vst2Module(const Vst2Module&) = delete;
    Vst2Module& operator=(const Vst2Module&) = delete;

    HMODULE Handle() const { return mModule; }

private:
    explicit Vst2Module(HMODULE module) : mModule(module) {}
    HMODULE mModule;
};

// One report of the effect to the host through its callback.
struct HostCall
{
    VstInt32 opcode;
    VstInt32 index;
    float value;
};

class Vst2Effect
{
public:
    // Calls the entry with the host callback; nullptr when the entry is missing or returns none.
    static std::unique_ptr<Vst2Effect> Create(const Vst2Module& module,
                                              const char* entryName = "VSTPluginMain");
    // Closes the editor and the effect (effClose).
    ~Vst2Effect();
    Vst2Effect(const Vst2Effect&) = delete;
    Vst2Effect& operator=(const Vst2Effect&) = delete;

    AEffect* Raw() const { return mEffect; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.f) const;

    std::string EffectName() const;
    std::string VendorString() const;
    std::string ProductString() const;
    std::string ParamName(int index) const;
    std::string ParamDisplay(int index) const;
    std::string ParamLabel(int index) const;
    std::string ProgramName(int index) const;
    bool CanDo(const char* what) const;

    void Open();
    void SetSampleRate(float rate);
    void SetBlockSize(int frames);
    void Resume();
    void Suspend();

    float GetParameter(int index) const { return mEffect->getParameter(mEffect, index); }
    void SetParameter(int index, float value) { mEffect->setParameter(mEffect, index, value); }
    std::vector<uint8_t> GetChunk() const;
    bool SetChunk(const std::vector<uint8_t>& chunk);

    // The host's position that the effect gets for the next blocks; nullopt: no time information.
    void SetTimeInfo(std::optional<double> samplePos);
    // Processes one block in place of the given channels, as 32-bit or 64-bit samples.
    void Process(std::vector<std::vector<float>>& inOut);
    void Process(std::vector<std::vector<double>>& inOut);

    // The editor, open in a real window of the editor's size; nullptr when the effect has none.
    HostWindow* OpenEditor();
    void CloseEditor();
    HostWindow* Editor() const { return mWindow.get(); }

    // What the effect reported through the callback (automation, begin and end of edits).
    const std::vector<HostCall>& Calls() const { return mCalls; }
    void ClearCalls() { mCalls.clear(); }
    int TimeRequests() const { return mTimeRequests; }

private:
    Vst2Effect() = default;
    static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt);
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, float opt);

    AEffect* mEffect = nullptr;
    VstTimeInfo mTime{};
    bool mTimeValid = false;
    float mSampleRate = 44100.f;
    int mBlockSize = 512;
    std::vector<HostCall> mCalls;
    int mTimeRequests = 0;
    std::unique_ptr<HostWindow> mWindow;
};

} // namespace TestHost
