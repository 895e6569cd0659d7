// The VST 2 adapter as a host drives it: switching processing on and off reaches the activation hook
// under the plug-in lock, and the position the plug-in sees there is the host's time information of
// that moment (0 when the host gives none).
#include "ActivationRecorder.h"
#include "iplug/IPlugVST.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{

// Host state that the callback reads: the time information, handed out only when hasTime is set,
// and a count of time requests.
struct FakeVst2Host
{
    VstTimeInfo time{};
    bool hasTime = false;
    int timeRequests = 0;
};
// This has to be global because the callback receives no user pointer; each fixture sets it and
// clears it again.
FakeVst2Host* gHost = nullptr;

VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode != audioMasterGetTime || gHost == nullptr)
        return 0;
    ++gHost->timeRequests;
    // A null result tells the plug-in that no time information is available.
    return gHost->hasTime ? reinterpret_cast<VstIntPtr>(&gHost->time) : 0;
}

IPlugInstanceInfo Instance()
{
    IPlugInstanceInfo info;
    info.mVSTHostCallback = HostCallback;
    return info;
}

class ActivationPlug : public ActivationRecorder<IPlugVST>
{
public:
    ActivationPlug()
        : ActivationRecorder(Instance(), 1, "1-1", 1, "Test", "", "Maker", 0x00010000, FourCharCode("Tst2"),
                             FourCharCode("Mkr2"), 0)
    {
    }
};

using Event = ActivationPlug::Event;

class Vst2Adapter : public testing::Test
{
protected:
    // gHost is set only in the body, after the members, plug-in included, have been built, so a
    // time request made during construction gets 0.
    Vst2Adapter() { gHost = &host; }
    ~Vst2Adapter() override
    {
        // The plug-in is closed through the dispatcher, as a host would, rather than deleted here.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.f);
        gHost = nullptr;
    }

    void Mains(bool on) { effect->dispatcher(effect, effMainsChanged, 0, on ? 1 : 0, nullptr, 0.f); }
    void SetTime(std::optional<double> position)
    {
        host.hasTime = position.has_value();
        // samplePos is set to 0 when no time is given, but the callback hands it out only when
        // hasTime is true.
        host.time.samplePos = position.value_or(0.0);
    }
    void ProcessBlock(int frames)
    {
        std::vector<double> samples(static_cast<size_t>(frames), 0.0);
        double* channels[] = {samples.data()};
        effect->processDoubleReplacing(effect, channels, channels, frames);
    }

    FakeVst2Host host;
    ActivationPlug* plug = new ActivationPlug;
    // Members are built in declaration order, so plug already exists when its AEffect is read.
    AEffect* effect = plug->GetAEffect();
};

TEST_F(Vst2Adapter, SwitchingOnResetsThenActivatesAndSwitchingOffDeactivatesAtTheHostsTime)
{
    SetTime(441000.0);
    Mains(true);
    ProcessBlock(512);
    // The host has moved on by the block; its time information now tells where processing stops.
    SetTime(441512.0);
    Mains(false);
    EXPECT_EQ((std::vector<Event>{{Event::Reset, false, 0},
                                  {Event::Activate, true, 441000},
                                  {Event::Process, false, 441000},
                                  {Event::Activate, false, 441512}}),
              plug->events);
}

TEST_F(Vst2Adapter, WithoutTimeInformationThePositionIsZero)
{
    struct Case
    {
        std::optional<double> time;
        int64_t position;
    };
    // NaN, infinity and 2e19, which is beyond the int64 range, all give position 0, just like a
    // missing time, while 1234 passes through unchanged.
    const Case cases[] = {{std::nullopt, 0}, {NAN, 0}, {INFINITY, 0}, {2.0e19, 0}, {1234.0, 1234}};
    for (const Case& c : cases)
    {
        plug->events.clear();
        SetTime(c.time);
        const int requests = host.timeRequests;
        ProcessBlock(64);
        Mains(false);
        EXPECT_EQ(
            (std::vector<Event>{{Event::Process, false, c.position}, {Event::Activate, false, c.position}}),
            plug->events)
            << c.time.value_or(-1.0);
        EXPECT_EQ(requests + 2, host.timeRequests) << "asked once per block and once when switched off";
    }
}

} // namespace
