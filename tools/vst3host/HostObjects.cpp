/*
 * Implements the host-side objects a VST 3 plug-in calls back into: the application name and
 * instance creation, the component handler that logs edit gestures, and the per-block parameter
 * queues. Every queryInterface goes through QueryOne. QueryOne answers with the object itself for
 * FUnknown and for the object's own interface, and it takes no reference, because these objects
 * keep fixed counts.
 */
#include "HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace TestHost
{
namespace
{
template <typename Interface> tresult QueryOne(Interface* self, const TUID iid, void** obj)
{
    // A null out pointer is rejected; an unknown id clears *obj and reports kNoInterface.
    if (obj == nullptr)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid))
    {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace

tresult PLUGIN_API HostApplication::getName(String128 name)
{
    const char* text = "Kestrum test host";
    int i = 0;
    for (; text[i] != 0; ++i)
        name[i] = static_cast<TChar>(text[i]);
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
    // The host offers no instances; obj is cleared so the caller does not keep a stale pointer.
    if (obj != nullptr)
        *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    return QueryOne<IHostApplication>(this, iid, obj);
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    // Begin and End carry value 0; only performEdit records the normalized value.
    edits.push_back({Edit::Begin, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    edits.push_back({Edit::Perform, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    edits.push_back({Edit::End, id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32)
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    return QueryOne<IComponentHandler>(this, iid, obj);
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;
    sampleOffset = mPoints[static_cast<size_t>(index)].first;
    value = mPoints[static_cast<size_t>(index)].second;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Points are appended in call order, not sorted by sample offset.
    mPoints.emplace_back(sampleOffset, value);
    index = getPointCount() - 1;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    return QueryOne<IParamValueQueue>(this, iid, obj);
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return &mQueues[static_cast<size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // A second request for the same id returns its existing queue, so two values for id 5 end up
    // as two points in one queue.
    for (size_t i = 0; i < mQueues.size(); ++i)
        if (mQueues[i].getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return &mQueues[i];
        }
    // Growing the vector can move earlier queues, so pointers handed out before become stale once
    // a new id is added.
    mQueues.emplace_back(id);
    index = getParameterCount() - 1;
    return &mQueues.back();
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    return QueryOne<IParameterChanges>(this, iid, obj);
}

} // namespace TestHost
