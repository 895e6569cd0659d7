// A small VST 3 host: loads a module as hosts do (LoadLibrary, InitDll, GetPluginFactory), reads
// the factory's and the class's information, creates an instance and drives it through its
// component, processor and controller: buses, processing with time information in 32 and 64 bit,
// parameter changes, state, and the editor in a real window.
#pragma once

#include "HostObjects.h"
#include "HostWindow.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestHost
{

class Vst3Module
{
public:
    // Loads the module and calls InitDll; nullptr when either fails or GetPluginFactory is missing.
    static std::unique_ptr<Vst3Module> Load(const std::wstring& path);
    // Releases the factory, calls ExitDll and unloads the module.
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    HMODULE Handle() const { return mModule; }
    // The factory the module returned first (the host's reference).
    Steinberg::IPluginFactory* Factory() const { return mFactory; }
    // Calls GetPluginFactory again; the caller owns the returned reference.
    Steinberg::IPluginFactory* CallGetPluginFactory() const;
    // Releases the host's reference of the factory (Factory() is nullptr afterwards).
    void DropFactory();
    bool CallExitDll() const;

private:
    explicit Vst3Module(HMODULE module) : mModule(module) {}
    HMODULE mModule;
    Steinberg::IPluginFactory* mFactory = nullptr;
};

class Vst3Plugin
{
public:
    // Creates and initialises the instance of the class; nullptr when any step fails.
    static std::unique_ptr<Vst3Plugin> Create(const Vst3Module& module, const Steinberg::TUID classId);
    ~Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    Steinberg::Vst::IComponent* Component() const { return mComponent; }
    Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor; }
    Steinberg::Vst::IEditController* Controller() const { return mController; }

    std::string ParamTitle(int index) const;
    std::string ParamDisplay(int index) const;

    // setupProcessing with kSample32 or kSample64, then active and processing.
    bool Start(double sampleRate, int maxBlock, Steinberg::int32 sampleSize);
    void Stop();
    void SetActive(bool active);

    // nullopt: blocks carry no process context.
    void SetTimeInfo(std::optional<int64_t> projectTimeSamples);
    // Sent with the next block.
    void QueueParameter(Steinberg::Vst::ParamID id, double normalized);
    // Processes one block: inputs to outputs of the same shape.
    Steinberg::tresult Process(const std::vector<std::vector<float>>& in,
                               std::vector<std::vector<float>>& out);
    Steinberg::tresult Process(const std::vector<std::vector<double>>& in,
                               std::vector<std::vector<double>>& out);

    std::vector<uint8_t> GetState() const;
    bool SetState(const std::vector<uint8_t>& state) const;

    HostWindow* OpenEditor();
    void CloseEditor();
    HostWindow* Editor() const { return mWindow.get(); }

    const std::vector<Edit>& Edits() const { return mHandler.edits; }
    void ClearEdits() { mHandler.edits.clear(); }

private:
    Vst3Plugin() = default;
    template <typename Sample>
    Steinberg::tresult ProcessBlock(const std::vector<std::vector<Sample>>& in,
                                    std::vector<std::vector<Sample>>& out);

    HostApplication mHostApplication;
    ComponentHandler mHandler;
    ParameterChanges mChanges;
    Steinberg::Vst::IComponent* mComponent = nullptr;
    Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
    Steinberg::Vst::IEditController* mController = nullptr;
    Steinberg::Vst::ProcessContext mContext{};
    bool mContextValid = false;
    bool mActive = false;
    bool mProcessing = false;
    Steinberg::int32 mSampleSize = Steinberg::Vst::kSample32;
    Steinberg::IPlugView* mView = nullptr;
    bool mAttached = false;
    std::unique_ptr<HostWindow> mWindow;
};

// "0DE7AEF2..." upper-case hexadecimal of a class id's 16 bytes in memory order.
std::string ClassIdHex(const Steinberg::TUID classId);

} // namespace TestHost
