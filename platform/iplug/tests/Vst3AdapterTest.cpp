// The VST 3 adapter as a host drives it: setActive reaches the activation hook under the plug-in
// lock; a host gives time information only with a block, so the position the plug-in sees when it
// is switched off is that of the last block processed (0 when that block came without a context).
#include "ActivationRecorder.h"
#include "iplug/IPlugVST3.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

class ActivationPlug : public ActivationRecorder<IPlugVST3>
{
public:
    // The plug-in is built from a default IPlugInstanceInfo, with no host callback.
    ActivationPlug()
        : ActivationRecorder(IPlugInstanceInfo{}, 1, "1-1", 1, "Test", "", "Maker", 0x00010000,
                             FourCharCode("Tst3"), FourCharCode("Mkr3"), 0)
    {
    }
};

using Event = ActivationPlug::Event;

class Vst3Adapter : public testing::Test
{
protected:
    void SetUp() override
    {
        // initialize is expected to accept a null context.
        ASSERT_EQ(kResultOk, plug->initialize(nullptr));
        ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
        ASSERT_EQ(kResultOk, plug->setupProcessing(setup));
        // Events from initialisation and setup are dropped so that each test sees only its own.
        plug->events.clear();
    }
    void TearDown() override
    {
        plug->terminate();
        // After terminate, the plug-in is let go through release rather than deleted.
        plug->release();
    }

    void ProcessBlock(std::optional<int64_t> position, int32 frames = 256)
    {
        std::vector<double> in(static_cast<size_t>(frames), 0.0);
        std::vector<double> out(static_cast<size_t>(frames), 0.0);
        double* inputs[] = {in.data()};
        double* outputs[] = {out.data()};
        AudioBusBuffers inputBus{};
        AudioBusBuffers outputBus{};
        inputBus.numChannels = 1;
        inputBus.channelBuffers64 = inputs;
        outputBus.numChannels = 1;
        outputBus.channelBuffers64 = outputs;
        ProcessContext context{};
        // projectTimeSamples is filled in either way, but the context is attached only when a
        // position is given.
        context.projectTimeSamples = position.value_or(0);
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample64;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.processContext = position ? &context : nullptr;
        ASSERT_EQ(kResultOk, plug->process(data));
    }

    ActivationPlug* plug = new ActivationPlug;
};

TEST_F(Vst3Adapter, ActivationResetsThenActivatesAndDeactivationSeesTheLastBlocksPosition)
{
    // Activation logs Reset and then Activate at 0, because no block has brought a position yet.
    ASSERT_EQ(kResultOk, plug->setActive(true));
    ASSERT_EQ(kResultOk, plug->setProcessing(true));
    ProcessBlock(96000);
    ProcessBlock(96256);
    ASSERT_EQ(kResultOk, plug->setProcessing(false));
    // Switching off reports 96256, the start of the last block, not its end at 96512.
    ASSERT_EQ(kResultOk, plug->setActive(false));
    EXPECT_EQ((std::vector<Event>{{Event::Reset, false, 0},
                                  {Event::Activate, true, 0},
                                  {Event::Process, false, 96000},
                                  {Event::Process, false, 96256},
                                  {Event::Activate, false, 96256}}),
              plug->events);
}

TEST_F(Vst3Adapter, BlocksWithoutAProcessContextArePositionZero)
{
    ASSERT_EQ(kResultOk, plug->setActive(true));
    ProcessBlock(5000);
    // A block without a context sets the position to 0 instead of keeping 5000, and switching off
    // then reports that 0.
    ProcessBlock(std::nullopt);
    ASSERT_EQ(kResultOk, plug->setActive(false));
    EXPECT_EQ((std::vector<Event>{{Event::Reset, false, 0},
                                  {Event::Activate, true, 0},
                                  {Event::Process, false, 5000},
                                  {Event::Process, false, 0},
                                  {Event::Activate, false, 0}}),
              plug->events);
}

} // namespace
