// The plug-in base without a host: parameters, presets, saved state, sample rate and the 32-bit
// path into the one 64-bit process hook.
#include "iplug/IPlugBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A stereo plug-in whose process hook doubles each input sample into the output and logs each
// block's length and position. The host position comes from hostPosition, which a test sets
// directly.
class TestPlug : public IPlugBase
{
public:
    TestPlug()
        : IPlugBase(2, "2-2", 1, "Test", "", "Maker", 0x00010203, FourCharCode("Tst1"), FourCharCode("Mkr1"),
                    0)
    {
        GetParam(0)->InitInt("Choice", 1, 0, 2);
    }

    void OnParamChange(int paramIdx) override { changes.push_back(paramIdx); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override
    {
        blocks.push_back({nFrames, GetSamplePos()});
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < nFrames; ++i)
                outputs[c][i] = inputs[c][i] * 2.0;
    }
    int64_t HostSamplePos() override { return hostPosition; }

    // These two methods give the tests access to the base's 32-bit entry point and its block-size
    // setter.
    void Process32(float** inputs, float** outputs, int nFrames) { ProcessBuffers(inputs, outputs, nFrames); }
    void SetHostBlockSize(int frames) { SetBlockSize(frames); }

    struct Block
    {
        int frames;
        int64_t position;
    };
    std::vector<int> changes;
    std::vector<Block> blocks;
    int64_t hostPosition = 0;
};

struct ParamCase
{
    double plain;
    double normalized;
    const char* display;
};

TEST(IParam, IntegerParametersClampRoundAndShowWholeNumbers)
{
    IParam param;
    param.InitInt("Validity", 1, 0, 2);
    EXPECT_EQ(1, param.Int());
    // A range of 0 to 2 with default 1 normalises to 0.5, and the integer range has two steps.
    EXPECT_DOUBLE_EQ(0.5, param.GetDefaultNormalized());
    EXPECT_EQ(2, param.GetStepCount());
    // Plain values round to the nearest integer and clamp to the range: 1.4 gives 1, which is 0.5
    // normalised, and 1.6 gives 2. 7 and -3 clamp to the ends, and NaN lands on the minimum.
    for (const ParamCase& c : {ParamCase{0.0, 0.0, "0"}, ParamCase{1.4, 0.5, "1"}, ParamCase{1.6, 1.0, "2"},
                               ParamCase{7.0, 1.0, "2"}, ParamCase{-3.0, 0.0, "0"}, ParamCase{NAN, 0.0, "0"}})
    {
        param.Set(c.plain);
        EXPECT_DOUBLE_EQ(c.normalized, param.GetNormalized()) << c.plain;
        EXPECT_EQ(c.display, param.GetDisplayForHost()) << c.plain;
    }
    // 0.74 normalised is 1.48 plain, which rounds to 1.
    param.SetNormalized(0.74);
    EXPECT_EQ(1, param.Int());
    double parsed = 0.0;
    EXPECT_TRUE(param.ParseDisplay("2", parsed));
    EXPECT_DOUBLE_EQ(2.0, parsed);
    // Text that is not a number fails to parse.
    EXPECT_FALSE(param.ParseDisplay("two", parsed));
}

TEST(IParam, AnUninitialisedParameterIsPlainZeroToOne)
{
    IParam param;
    // Without InitInt, a parameter has no type, an empty name and a continuous range from 0 to 1.
    EXPECT_EQ(IParam::kTypeNone, param.Type());
    EXPECT_STREQ("", param.GetNameForHost());
    param.Set(1.0);
    EXPECT_DOUBLE_EQ(1.0, param.GetNormalized());
    EXPECT_EQ(0, param.GetStepCount());
}

TEST(IPlugBase, IdentityVersionAndDefaultSampleRate)
{
    TestPlug plug;
    // The packed version 0x00010203 reads as 1, 2, 3, which is 10203 in the decimal form.
    EXPECT_EQ(10203, plug.GetEffectVersion(true));
    EXPECT_EQ(0x00010203, plug.GetEffectVersion(false));
    // The unique ID is "Tst1" packed with its first character highest: 'T' is 0x54, 's' 0x73, 't'
    // 0x74 and '1' 0x31.
    EXPECT_EQ(0x54737431, plug.GetUniqueID());
    EXPECT_EQ(2, plug.NInChannels());
    EXPECT_EQ(2, plug.NOutChannels());
    EXPECT_DOUBLE_EQ(44100.0, plug.GetSampleRate());
    // Only parameters 0 and 1 exist, so index 2 gives null.
    EXPECT_EQ(nullptr, plug.GetParam(2));
}

TEST(IPlugBase, ThePresetHoldsTheValuesOfItsMakingAndRestoringReportsEveryParameter)
{
    TestPlug plug;
    plug.GetParam(0)->Set(0);
    plug.GetParam(1)->Set(1);
    // The default preset captures the values set just above: parameter 0 at 0 and parameter 1 at
    // 1.
    plug.MakeDefaultPreset("-", 1);
    plug.EnsureDefaultPreset();
    EXPECT_STREQ("-", plug.GetPresetName(0));
    plug.GetParam(0)->Set(2);
    ASSERT_TRUE(plug.RestorePreset(0));
    EXPECT_EQ(0, plug.GetParam(0)->Int());
    // Restoring reports every parameter once, in index order, including parameter 1, whose value
    // did not change.
    EXPECT_EQ((std::vector<int>{0, 1}), plug.changes);
    // Only one preset exists, so index 1 fails.
    EXPECT_FALSE(plug.RestorePreset(1));
}

TEST(IPlugBase, StateRoundTripsAndAShortChunkChangesNothing)
{
    TestPlug plug;
    plug.GetParam(0)->Set(2);
    ByteChunk state;
    plug.SerializeState(state);
    EXPECT_EQ(16, state.Size());
    TestPlug other;
    EXPECT_EQ(16, other.UnserializeState(state, 0));
    EXPECT_EQ(2, other.GetParam(0)->Int());

    ByteChunk shortChunk;
    // A chunk one byte short must be refused with -1 and must leave the parameter as it was.
    shortChunk.PutBytes(state.GetBytes(), 15);
    other.GetParam(0)->Set(0);
    EXPECT_EQ(-1, other.UnserializeState(shortChunk, 0));
    EXPECT_EQ(0, other.GetParam(0)->Int());
}

TEST(IPlugBase, ThirtyTwoBitBlocksReachTheHookAsSixtyFourBitPiecesWithTheirPositions)
{
    TestPlug plug;
    plug.hostPosition = 1000;
    const int frames = 2500; // longer than the 1024 frames converted at a time before a block size is set
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = static_cast<float>(i) / 4096.f;
        right[static_cast<size_t>(i)] = -static_cast<float>(i) / 8192.f;
    }
    float* channels[] = {left.data(), right.data()};
    // Before a block size is set, 2500 frames split into 1024, 1024 and 452, at positions 1000,
    // 2024 and 3048.
    plug.Process32(channels, channels, frames);
    ASSERT_EQ(3u, plug.blocks.size());
    EXPECT_EQ(1024, plug.blocks[0].frames);
    EXPECT_EQ(1000, plug.blocks[0].position);
    EXPECT_EQ(2024, plug.blocks[1].position);
    EXPECT_EQ(452, plug.blocks[2].frames);
    EXPECT_EQ(3048, plug.blocks[2].position);
    EXPECT_EQ(1000, plug.GetSamplePos()) << "outside processing the host's own position";
    // Input and output share the buffers, so each sample is doubled in place: left[2499] becomes
    // 2*2499/4096.
    EXPECT_FLOAT_EQ(2.f * 2499.f / 4096.f, left[2499]);
    EXPECT_FLOAT_EQ(-2.f * 1.f / 8192.f, right[1]);

    plug.blocks.clear();
    // Once the block size covers all 2500 frames, the whole block reaches the hook in one piece.
    plug.SetHostBlockSize(4096);
    plug.Process32(channels, channels, frames);
    ASSERT_EQ(1u, plug.blocks.size());
    EXPECT_EQ(frames, plug.blocks[0].frames);
}

} // namespace
