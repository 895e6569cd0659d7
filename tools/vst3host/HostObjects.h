// The objects a VST 3 host hands to a plug-in: the host application context, the component
// handler that hears of edits, and the parameter changes of one block. All are owned by the host
// and outlive the plug-in's use of them, so their reference counts are not used.
#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <utility>
#include <vector>

namespace TestHost
{

// The host context passed to the component's initialize; it gives the host's name and creates no
// instances.
class HostApplication : public Steinberg::Vst::IHostApplication
{
public:
    virtual ~HostApplication() = default;
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** obj) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    // Constant counts: the host owns the object, so neither addRef nor release frees it.
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }
};

// One call the plug-in made on the component handler, kept in the order it was received.
struct Edit
{
    enum Kind
    {
        Begin,
        Perform,
        End
    };
    Kind kind;
    Steinberg::Vst::ParamID id;
    // The normalized value for Perform; 0 for Begin and End.
    double value;
};

// Records every beginEdit, performEdit and endEdit call; restartComponent is accepted and ignored.
class ComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
    virtual ~ComponentHandler() = default;
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    // Read through Vst3Plugin::Edits and emptied by ClearEdits.
    std::vector<Edit> edits;
};

// The points for one parameter within one block.
class ParamValueQueue : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParamValueQueue(Steinberg::Vst::ParamID id) : mId(id) {}
    virtual ~ParamValueQueue() = default;
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return mId; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE
    {
        return static_cast<Steinberg::int32>(mPoints.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    Steinberg::Vst::ParamID mId;
    // Pairs of sample offset and normalized value, in the order they were added.
    std::vector<std::pair<Steinberg::int32, double>> mPoints;
};

// The inputParameterChanges of one block: one queue per parameter id, filled by QueueParameter and
// cleared after each process call.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    virtual ~ParameterChanges() = default;
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE
    {
        return static_cast<Steinberg::int32>(mQueues.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    // When true, the block is sent with no parameter changes at all.
    bool Empty() const { return mQueues.empty(); }
    void Clear() { mQueues.clear(); }

private:
    // Held by value, so getParameterData and addParameterData return pointers into this vector.
    std::vector<ParamValueQueue> mQueues;
};

} // namespace TestHost
