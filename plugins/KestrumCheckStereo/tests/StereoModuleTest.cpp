// What hosts read from the stereo checker's modules before any audio: identities, parameters,
// programs, buses, the VST 3 class id and the factory's lifetime.
#include "CheckerRig.h"
#include "Vst3Host.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using kestrum_test::ExpectEditorSize;
using TestHost::Vst2Effect;
using TestHost::Vst2Module;
using TestHost::Vst3Module;
using TestHost::Vst3Plugin;

namespace
{

// Every value checked here is one the VST 2 build publishes through its AEffect or its dispatcher
// before any processing, so changing one changes what a host sees of the plug-in.
TEST(StereoVst2Module, AnswersWhatAHostAsks)
{
    auto module = Vst2Module::Load(L"KestrumCheckStereo.dll");
    ASSERT_NE(nullptr, module);
    auto effect = Vst2Effect::Create(*module);
    ASSERT_NE(nullptr, effect);
    AEffect* raw = effect->Raw();
    // CCONST packs the four characters into one 32-bit id, the first character in the highest
    // byte.
    EXPECT_EQ(CCONST('S', 'k', 'r', 'm'), raw->uniqueID);
    // The same number must come back from the effGetVendorVersion opcode below.
    EXPECT_EQ(10000, raw->version);
    EXPECT_EQ(10000, effect->Dispatch(effGetVendorVersion));
    EXPECT_EQ("KestrumCheckStereo", effect->EffectName());
    EXPECT_EQ("Halvex", effect->VendorString());
    EXPECT_EQ("", effect->ProductString());
    EXPECT_EQ(2, raw->numInputs);
    EXPECT_EQ(2, raw->numOutputs);
    const VstInt32 expectedFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    // Only these three bits are required; the mask lets the effect set other flags without failing
    // the test.
    EXPECT_EQ(expectedFlags, raw->flags & expectedFlags);
    // A fatal assertion, because the name, display and value lookups below index parameters 0 to
    // 2.
    ASSERT_EQ(3, raw->numParams);
    EXPECT_EQ("Validity", effect->ParamName(0));
    EXPECT_EQ("Validity", effect->ParamName(1));
    EXPECT_EQ("", effect->ParamName(2));
    EXPECT_EQ("0", effect->ParamDisplay(0));
    EXPECT_EQ(0.f, effect->GetParameter(0));
    // Parameter 2 starts at the top of its range, while parameter 0 starts at 0.
    EXPECT_EQ(1.f, effect->GetParameter(2));
    // A fatal assertion, because the next line reads program 0.
    ASSERT_EQ(1, raw->numPrograms);
    EXPECT_EQ("-", effect->ProgramName(0));
    EXPECT_TRUE(effect->CanDo("receiveVstTimeInfo"));
    // The same 400 by 60 size as the window checked in StereoObjectTest.
    ExpectEditorSize(*effect, 400, 60);
}

// The same DLL, but the effect is made through the export named "main"; it must be the same
// plug-in and must keep the host callback it was given.
TEST(StereoVst2Module, LegacyMainEntryGivesAnEqualWorkingInstance)
{
    auto module = Vst2Module::Load(L"KestrumCheckStereo.dll");
    ASSERT_NE(nullptr, module);
    auto effect = Vst2Effect::Create(*module, "main");
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(CCONST('S', 'k', 'r', 'm'), effect->Raw()->uniqueID);
    EXPECT_EQ("KestrumCheckStereo", effect->EffectName());
    // The host callback was passed on whole: the effect asks it for the time while processing.
    effect->SetSampleRate(44100.f);
    effect->SetBlockSize(64);
    // Sample rate and block size are set before Resume, the activation.
    effect->Resume();
    effect->SetTimeInfo(0.0);
    effect->Suspend();
    EXPECT_GT(effect->TimeRequests(), 0);
}

// Setting parameter 0 to its top shows "2"; selecting program 0, the only one, must bring its
// display back to "0" and leave parameter 2 at 1.
TEST(StereoVst2Module, ProgramsRestoreTheParameterValuesOfThePreset)
{
    auto module = Vst2Module::Load(L"KestrumCheckStereo.dll");
    auto effect = Vst2Effect::Create(*module);
    ASSERT_NE(nullptr, effect);
    effect->SetParameter(0, 1.f);
    EXPECT_EQ("2", effect->ParamDisplay(0));
    effect->Dispatch(effSetProgram, 0, 0);
    EXPECT_EQ("0", effect->ParamDisplay(0));
    EXPECT_EQ(1.f, effect->GetParameter(2));
}

// A fatal failure in SetUp stops the test before its body, so the test bodies use module without a
// null check.
class StereoVst3Module : public testing::Test
{
protected:
    void SetUp() override
    {
        module = Vst3Module::Load(L"KestrumCheckStereo.vst3");
        ASSERT_NE(nullptr, module);
    }
    // It is destroyed with the fixture after each test, so each test starts from a newly loaded
    // module.
    std::unique_ptr<Vst3Module> module;
};

TEST_F(StereoVst3Module, FactoryDescribesOneClassWithItsClassId)
{
    PFactoryInfo factoryInfo{};
    ASSERT_EQ(kResultOk, module->Factory()->getFactoryInfo(&factoryInfo));
    EXPECT_STREQ("Halvex", factoryInfo.vendor);
    // The flags must be exactly kUnicode, with no other bit set.
    EXPECT_EQ(PFactoryInfo::kUnicode, factoryInfo.flags);
    ASSERT_EQ(1, module->Factory()->countClasses());
    // FUnknownPtr queries the factory for IPluginFactory2; an empty pointer means the interface is
    // missing, and the assertion stops before getClassInfo2 is called through it.
    FUnknownPtr<IPluginFactory2> factory2(module->Factory());
    ASSERT_TRUE(factory2);
    PClassInfo2 info{};
    ASSERT_EQ(kResultOk, factory2->getClassInfo2(0, &info));
    // ClassIdHex renders the 16-byte class id as 32 hex digits; a VST 3 host identifies the class
    // by this id, so it must stay fixed.
    EXPECT_EQ("0DE7AEF2DE004E4F4B73746D536B726D", TestHost::ClassIdHex(info.cid));
    EXPECT_EQ(PClassInfo::kManyInstances, info.cardinality);
    EXPECT_STREQ("Audio Module Class", info.category);
    EXPECT_STREQ("KestrumCheckStereo", info.name);
    EXPECT_EQ(2u, info.classFlags);
    EXPECT_STREQ("Tools", info.subCategories);
    EXPECT_STREQ("", info.vendor);
    EXPECT_STREQ("1.0.0", info.version);
    EXPECT_STREQ("VST 3.6.9", info.sdkVersion);
}

TEST_F(StereoVst3Module, InstanceHasOneStereoBusEachWayAndThreeParameters)
{
    PClassInfo info{};
    module->Factory()->getClassInfo(0, &info);
    // The instance is created from the class id of the factory's only class; the component,
    // processor and controller used below come from it.
    auto plugin = Vst3Plugin::Create(*module, info.cid);
    ASSERT_NE(nullptr, plugin);
    IComponent* component = plugin->Component();
    ASSERT_EQ(1, component->getBusCount(kAudio, kInput));
    ASSERT_EQ(1, component->getBusCount(kAudio, kOutput));
    EXPECT_EQ(0, component->getBusCount(kEvent, kInput));
    // The same checks for both directions: one main bus each way, which the component reports as 2
    // channels and the processor as the stereo arrangement.
    for (BusDirection direction : {kInput, kOutput})
    {
        BusInfo bus{};
        ASSERT_EQ(kResultTrue, component->getBusInfo(kAudio, direction, 0, bus));
        EXPECT_EQ(2, bus.channelCount);
        EXPECT_EQ(kMain, bus.busType);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(kResultTrue, plugin->Processor()->getBusArrangement(direction, 0, arrangement));
        EXPECT_EQ(SpeakerArr::kStereo, arrangement);
    }
    SpeakerArrangement mono = SpeakerArr::kMono;
    // A request for mono on both sides must be refused with kResultFalse.
    EXPECT_EQ(kResultFalse, plugin->Processor()->setBusArrangements(&mono, 1, &mono, 1));
    // Both sample sizes, as the VST 2 build's CanReplacing and CanDoubleReplacing flags promise.
    EXPECT_EQ(kResultTrue, plugin->Processor()->canProcessSampleSize(kSample32));
    EXPECT_EQ(kResultTrue, plugin->Processor()->canProcessSampleSize(kSample64));

    ASSERT_EQ(3, plugin->Controller()->getParameterCount());
    EXPECT_EQ("Validity", plugin->ParamTitle(0));
    EXPECT_EQ("Validity", plugin->ParamTitle(1));
    EXPECT_EQ("", plugin->ParamTitle(2));
    ParameterInfo validity{};
    plugin->Controller()->getParameterInfo(0, validity);
    // A step count of 2 gives three values, at normalized 0, 0.5 and 1, so the default of 0.5 is
    // the middle step.
    EXPECT_EQ(2, validity.stepCount);
    EXPECT_DOUBLE_EQ(0.5, validity.defaultNormalizedValue);
    EXPECT_EQ("0", plugin->ParamDisplay(0));
    // Parameter 2 starts at its top, as GetParameter(2) reads 1 in the VST 2 build.
    EXPECT_DOUBLE_EQ(1.0, plugin->Controller()->getParamNormalized(2));
}

TEST_F(StereoVst3Module, GetPluginFactoryTwiceGivesTheSameFactoryWithOneMoreReference)
{
    // A second call must return the existing factory rather than build another one.
    IPluginFactory* again = module->CallGetPluginFactory();
    ASSERT_EQ(module->Factory(), again);
    // The module's reference and this one: adding a third gives 3.
    EXPECT_EQ(3u, again->addRef());
    // Two releases: one for the addRef above and one for the reference this call handed out, which
    // leaves only the module's own.
    again->release();
    again->release();
}

// When the host has released the factory, the module must not hand out the freed object again.
TEST_F(StereoVst3Module, AFactoryAskedForAfterTheLastReleaseIsANewWorkingOne)
{
    IPluginFactory* first = module->CallGetPluginFactory();
    ASSERT_NE(nullptr, first);
    // Only the reference just taken goes; the module's own stays until DropFactory.
    first->release();
    module->DropFactory(); // the last reference: the factory is gone
    IPluginFactory* fresh = module->CallGetPluginFactory();
    ASSERT_NE(nullptr, fresh);
    // A new factory holds only the reference just handed out.
    EXPECT_EQ(2u, fresh->addRef());
    fresh->release();
    // The new factory must work fully: it must list its class and create a component from it.
    EXPECT_EQ(1, fresh->countClasses());
    PClassInfo info{};
    ASSERT_EQ(kResultOk, fresh->getClassInfo(0, &info));
    void* component = nullptr;
    ASSERT_EQ(kResultOk, fresh->createInstance(info.cid, IComponent::iid, &component));
    static_cast<IComponent*>(component)->release();
    // With the count of 2 seen above, this is the new factory's last reference.
    fresh->release();
}

TEST_F(StereoVst3Module, ThreadsAskingForTheFactoryAtOnceShareOne)
{
    // Each thread writes only its own slot, and the joins come before the reads, so the reads see
    // every write.
    std::vector<IPluginFactory*> factories(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < factories.size(); ++i)
        threads.emplace_back([&, i] { factories[i] = module->CallGetPluginFactory(); });
    for (auto& thread : threads)
        thread.join();
    for (IPluginFactory* factory : factories)
    {
        EXPECT_EQ(module->Factory(), factory);
        // Each call added one reference; one release per call brings the count back to what it was
        // before the threads ran.
        factory->release();
    }
}

} // namespace
