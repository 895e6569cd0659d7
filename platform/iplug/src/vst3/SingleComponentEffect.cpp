/*
 * Implements the audio-component side of a VST 3 effect on the same object as its edit controller,
 * keeping one list of audio input buses and one of audio output buses. Subclasses build the buses
 * with addAudioInput and addAudioOutput. The host then queries them through getBusCount,
 * getBusInfo, getBusArrangement and activateBus, all of which use getBusList to pick a list by
 * media type and direction. Only audio has a list, so any other media type gives a count of zero
 * or an invalid-argument result. terminate empties both lists before the controller shuts down;
 * setupProcessing only stores the host's setup.
 */
#include "iplug/vst3/SingleComponentEffect.h"

namespace Steinberg::Vst
{

// Both lists are tagged with the audio media type and their direction, and start empty until a
// subclass adds buses.
SingleComponentEffect::SingleComponentEffect() : audioInputs(kAudio, kInput), audioOutputs(kAudio, kOutput) {}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
    return EditController::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate()
{
    // The buses are released before the controller terminates, so any query made afterwards finds
    // zero buses.
    audioInputs.clear();
    audioOutputs.clear();
    return EditController::terminate();
}

// One object is both sides: there is no separate controller class.
tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    // A non-audio type, such as events, has no list; callers turn null into a count of zero or
    // kInvalidArgument.
    if (type != kAudio)
        return nullptr;
    // Every direction other than kInput falls to the output list.
    return dir == kInput ? &audioInputs : &audioOutputs;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list != nullptr ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& bus)
{
    BusList* list = getBusList(type, dir);
    // Negative indices and indices at or past the count are refused here, so the lookup below
    // always stays in range.
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    // Media type and direction come from the request, the bus fills in the rest, and its boolean
    // answer becomes kResultTrue or kResultFalse.
    bus.mediaType = type;
    bus.direction = dir;
    return list->at(static_cast<size_t>(index))->getInfo(bus) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state)
{
    BusList* list = getBusList(type, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    // The flag goes straight to the bus with no check for a change, so activating an already
    // active bus still returns kResultTrue.
    list->at(static_cast<size_t>(index))->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
    // Activation needs no work of its own here and always reports success.
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::getState(IBStream*)
{
    return kNotImplemented;
}

// The buses are fixed: a host may only confirm the arrangement they already have.
tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts)
{
    // The counts must match exactly: with one input and one output bus, a host offering two inputs
    // gets kResultFalse before any array is read.
    if (numIns != static_cast<int32>(audioInputs.size()) ||
        numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    // A null array is an error only when it would be read, so zero buses with null arrays reaches
    // the end and returns kResultTrue.
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    for (int32 i = 0; i < numIns; ++i)
        if (static_cast<AudioBus*>(audioInputs[static_cast<size_t>(i)].get())->getArrangement() != inputs[i])
            return kResultFalse;
    for (int32 i = 0; i < numOuts; ++i)
        if (static_cast<AudioBus*>(audioOutputs[static_cast<size_t>(i)].get())->getArrangement() !=
            outputs[i])
            return kResultFalse;
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr)
{
    // The media type is fixed to kAudio because only audio buses carry a speaker arrangement.
    BusList* list = getBusList(kAudio, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    arr = static_cast<AudioBus*>(list->at(static_cast<size_t>(index)).get())->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // Both 32-bit and 64-bit samples are accepted; any other value gets kResultFalse.
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // The setup is copied into the member so that later calls can read the sample rate, block size
    // and sample size from it.
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&)
{
    return kNotImplemented;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                               int32 flags)
{
    // owned() hands the reference from new over to the list, and the raw pointer returned stays
    // usable until terminate clears the list.
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioInputs.emplace_back(owned(bus));
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                                int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.emplace_back(owned(bus));
    return bus;
}

} // namespace Steinberg::Vst
