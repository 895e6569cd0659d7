// The VST 3 adapter: an IPlugBase that is also the SDK's processor-and-controller object. Every
// call from the host holds the plug-in lock.
#pragma once

#include "iplug/IPlugBase.h"
#include "iplug/vst3/SingleComponentEffect.h"

// IPlugVST3 is both an IPlugBase and the SDK's single-component effect, so one object answers the
// host's processor and edit-controller calls. Those calls go to the framework's parameters,
// presets and hooks. The instance-info struct has no fields, yet a plug-in class built on either
// adapter still takes and passes the same constructor argument. The host's sample position is kept
// in a member and returned through the base's HostSamplePos hook.
struct IPlugInstanceInfo
{
};

class IPlugVST3 : public IPlugBase, public Steinberg::Vst::SingleComponentEffect
{
public:
    // The argument list matches IPlugVST's, so one plug-in class compiles under either adapter
    // selected in IPlug.h.
    IPlugVST3(const IPlugInstanceInfo& instanceInfo, int nParams, const char* channelIOStr, int nPresets,
              const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
              int uniqueID, int mfrID, int latency);

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;

    // IComponent
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    // The component's and the controller's state are one: the parameter values.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

    // IEditController, served from the framework's parameters.
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API
    getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                          Steinberg::Vst::ParamValue& valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(
        Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue plainValue) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;

protected:
    // These override the base's do-nothing host-notification hooks. That is the route a control's
    // change on the GUI thread takes to the VST 3 host.
    void BeginInformHostOfParamChange(int idx) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;
    void EndInformHostOfParamChange(int idx) override;
    // This returns the stored position without asking the host, so the value can be read outside
    // process() as well.
    int64_t HostSamplePos() override { return mHostSamplePos; }

private:
    void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);

    // The value starts at 0, so the position reads 0 until a value is stored.
    int64_t mHostSamplePos = 0;
};
