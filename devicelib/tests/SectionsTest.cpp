#include <devicelib/Sections.h>

#include <functional>
#include <gtest/gtest.h>

#include "BlockBuilder.h"
#include "RecordingPort.h"

using DeviceLibTest::BlockBuilder;
using DeviceLibTest::Bytes;
using DeviceLibTest::RecordingPort;

namespace
{

// The views bound to a block and model of the fixture's own, as a device binds them to its cache.
class SectionsTest : public ::testing::Test
{
protected:
    void Load(const StateBlock& crafted, ModelCode craftedModel = 5)
    {
        block = crafted;
        model = craftedModel;
    }

    RecordingPort port;
    StateBlock block{};
    ModelCode model = 5;
    AnalogSection analog{port, block, model};
    DigitalSection digital{port, block};
    AdatSection adat{port, block};
};

TEST_F(SectionsTest, AnalogInputHeaderAndMasks)
{
    Load(BlockBuilder().Byte(16, 0x56).Byte(17, 0xFF).Byte(18, 0x81).Byte(19, 0x02).Byte(20, 0x40));
    EXPECT_EQ(analog.GetInputCount(), 6);
    EXPECT_TRUE(analog.IsMidPlusSide(0));
    EXPECT_FALSE(analog.IsMidPlusSide(1));
    EXPECT_TRUE(analog.IsMidPlusSide(2));
    EXPECT_FALSE(analog.IsMidPlusSide(3));
    EXPECT_FALSE(analog.IsMidPlusSide(4));
    EXPECT_FALSE(analog.IsMidPlusSide(0xFFFFFFFF));

    for (uint32_t channel = 0; channel < 8; ++channel)
        EXPECT_TRUE(analog.IsInputOverload(channel)) << channel;
    // Every bit of the mask is set, yet no channel beyond 7 exists; large channels must not shift out.
    for (uint32_t channel : {8u, 31u, 32u, 64u, 0xFFFFFFFFu})
        EXPECT_FALSE(analog.IsInputOverload(channel)) << channel;

    EXPECT_TRUE(analog.IsLineInPro(0));
    EXPECT_FALSE(analog.IsLineInPro(1));
    EXPECT_TRUE(analog.IsLineInPro(7));
    EXPECT_TRUE(analog.IsClipshield(1));
    EXPECT_FALSE(analog.IsClipshield(0));
    EXPECT_TRUE(analog.IsClipshieldActive(6));
    EXPECT_FALSE(analog.IsClipshieldActive(7));
}

TEST_F(SectionsTest, AnalogInputRecordsLowAndHigh)
{
    Load(BlockBuilder()
             .Byte(16 + 8 + 4 * 2, 0x3A) // input 2: instrument, phase, phantom, pad
             .Byte(16 + 8 + 4 * 2 + 1, 40)
             .Byte(16 + 8 + 4 * 2 + 2, 12)
             .Byte(16 + 8 + 4 * 2 + 3, 0xFE)
             .Byte(1044, 0x05) // input 5: microphone, detect bit
             .Byte(1045, 55)
             .Byte(1046, 99)
             .Byte(1047, 0x01)
             .Byte(1052, 0x13)); // input 7: type 3 bits, phantom
    EXPECT_EQ(analog.GetInputType(2), 2);
    EXPECT_TRUE(analog.IsPhaseReversed(2));
    EXPECT_TRUE(analog.IsPhantomPower(2));
    EXPECT_TRUE(analog.IsPad(2));
    EXPECT_EQ(analog.GetMicGain(2), 40);
    EXPECT_EQ(analog.GetInstGain(2), 12);
    EXPECT_EQ(analog.GetFilter(2), 2);

    EXPECT_EQ(analog.GetInputType(5), 1);
    EXPECT_FALSE(analog.IsPhaseReversed(5));
    EXPECT_EQ(analog.GetMicGain(5), 55);
    EXPECT_EQ(analog.GetInstGain(5), 0) << "inputs 5 to 8 have no instrument gain";
    EXPECT_EQ(analog.GetFilter(5), 1);

    EXPECT_EQ(analog.GetInputType(7), 3);
    EXPECT_TRUE(analog.IsPhantomPower(7));

    for (uint32_t channel : {8u, 100u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(analog.GetInputType(channel), 0);
        EXPECT_FALSE(analog.IsPhantomPower(channel));
        EXPECT_EQ(analog.GetMicGain(channel), 0);
        EXPECT_EQ(analog.GetInstGain(channel), 0);
        EXPECT_EQ(analog.GetFilter(channel), 0);
    }
}

TEST_F(SectionsTest, InputRecordsSplitBetweenChannelsThreeAndFour)
{
    // Input 4 closes the section's records at bytes 36-39 and is followed by the input levels at 40;
    // input 5 opens the block's tail at 1040, where byte 1042 is no instrument gain.
    Load(BlockBuilder()
             .Byte(36, 0x01)
             .Byte(37, 31)
             .Byte(38, 32)
             .Byte(39, 0x01)
             .Word(40, 0xFFFF)
             .Word(42, 0xFFFF)
             .Byte(1040, 0x02)
             .Byte(1041, 41)
             .Byte(1042, 42)
             .Byte(1043, 0x02)
             .Byte(1052, 0x01)
             .Byte(1053, 71)
             .Byte(1054, 72)
             .Word(1056, 0xFFFF));
    EXPECT_EQ(analog.GetInputType(3), 1);
    EXPECT_EQ(analog.GetMicGain(3), 31);
    EXPECT_EQ(analog.GetInstGain(3), 32);
    EXPECT_EQ(analog.GetFilter(3), 1);

    EXPECT_EQ(analog.GetInputType(4), 2);
    EXPECT_EQ(analog.GetMicGain(4), 41);
    EXPECT_EQ(analog.GetInstGain(4), 0) << "inputs 5 to 8 have no instrument gain";
    EXPECT_EQ(analog.GetFilter(4), 2);

    EXPECT_EQ(analog.GetInputType(7), 1);
    EXPECT_EQ(analog.GetMicGain(7), 71);
    EXPECT_EQ(analog.GetInstGain(7), 0);
    EXPECT_EQ(analog.GetFilter(7), 0);
}

TEST_F(SectionsTest, RecordFlagsAreSeparateBits)
{
    struct Case
    {
        uint8_t record;
        bool phase, phantom, pad;
    };
    const Case cases[] = {
        {0x08, true, false, false},
        {0x10, false, true, false},
        {0x20, false, false, true},
        {0x37, false, true, true},
    };
    for (const Case& c : cases)
    {
        Load(BlockBuilder().Byte(24, c.record).Byte(1044, c.record));
        for (uint32_t channel : {0u, 5u})
        {
            EXPECT_EQ(analog.IsPhaseReversed(channel), c.phase) << int(c.record) << " channel " << channel;
            EXPECT_EQ(analog.IsPhantomPower(channel), c.phantom) << int(c.record) << " channel " << channel;
            EXPECT_EQ(analog.IsPad(channel), c.pad) << int(c.record) << " channel " << channel;
        }
    }
}

TEST_F(SectionsTest, AnalogLevelsStayInsideTheirArrays)
{
    BlockBuilder crafted;
    crafted.Word(16 + 24, 0x1111).Word(16 + 24 + 14, 0x7777);
    crafted.Word(56, 0xFFFF); // analogue-output byte 0 and 1, just past the input levels
    crafted.Word(56 + 4 + 14, 0x0808).Word(56 + 20, 0x2020).Word(56 + 22, 0x2121);
    crafted.Word(56 + 24, 0x2401).Word(56 + 40 + 2, 0x4003);
    Load(crafted);
    EXPECT_EQ(analog.GetInputLevel(0), 0x1111);
    EXPECT_EQ(analog.GetInputLevel(7), 0x7777);
    EXPECT_EQ(analog.GetInputLevel(8), 0);
    EXPECT_EQ(analog.GetOutputLevel(7), 0x0808);
    EXPECT_EQ(analog.GetOutputLevel(8), 0);
    EXPECT_EQ(analog.GetHeadphoneLevel(0), 0x2020);
    EXPECT_EQ(analog.GetHeadphoneLevel(1), 0x2121);
    EXPECT_EQ(analog.GetHeadphoneLevel(2), 0);
    EXPECT_EQ(analog.GetOutputKestrumStatus(0), 0x2401);
    EXPECT_EQ(analog.GetOutputKestrumStatus(0xFFFFFFFF), 0);
    EXPECT_EQ(analog.GetHeadphoneKestrumStatus(1), 0x4003);
    EXPECT_EQ(analog.GetHeadphoneKestrumStatus(2), 0);
}

TEST_F(SectionsTest, AnalogOutputCurrentAndOlderLayout)
{
    // 0x14 in the current layout: four outputs, right headphone overload on, left off.
    Load(BlockBuilder().Firmware(1, 3, 0).Byte(56, 0x14), 1);
    EXPECT_EQ(analog.GetOutputCount(), 4);
    EXPECT_FALSE(analog.IsHeadphoneOverload(0));
    EXPECT_TRUE(analog.IsHeadphoneOverload(1));
    EXPECT_FALSE(analog.IsHeadphoneOverload(2));

    // 0x0C in the older layout: four outputs and left headphone overload on.
    Load(BlockBuilder().Firmware(1, 2, 9).Byte(56, 0x0C), 1);
    EXPECT_EQ(analog.GetOutputCount(), 4);
    EXPECT_TRUE(analog.IsHeadphoneOverload(0));
    EXPECT_FALSE(analog.IsHeadphoneOverload(1));
}

TEST_F(SectionsTest, OlderLayoutAppliesToModelsOneAndTwoOnly)
{
    // 0x8C: current layout reads twelve outputs and the left overload from bit 7; the older one four
    // outputs and the left overload from bit 3.
    for (ModelCode code = 0; code <= 8; ++code)
    {
        Load(BlockBuilder().Firmware(1, 2, 0).Byte(56, 0x8C), code);
        const bool legacy = code == 1 || code == 2;
        EXPECT_EQ(analog.GetOutputCount(), legacy ? 4 : 12) << "model " << code;
        EXPECT_TRUE(analog.IsHeadphoneOverload(0)) << "model " << code;

        Load(BlockBuilder().Firmware(1, 2, 0).Byte(56, 0x0C), code);
        EXPECT_EQ(analog.IsHeadphoneOverload(0), legacy) << "model " << code;
    }
}

TEST_F(SectionsTest, AnalogOutputMasks)
{
    Load(BlockBuilder().Byte(57, 0x03).Byte(59, 0x80).Byte(100, 0x10));
    EXPECT_TRUE(analog.IsOutputOverload(1));
    EXPECT_FALSE(analog.IsOutputOverload(2));
    EXPECT_TRUE(analog.IsLineOutPro(7));
    EXPECT_FALSE(analog.IsLineOutPro(8));
    EXPECT_TRUE(analog.IsOutputVolumeAssigned(4));
    EXPECT_FALSE(analog.IsOutputVolumeAssigned(3));
}

TEST_F(SectionsTest, DigitalSettingsWord)
{
    Load(BlockBuilder()
             .Word(102, 0x935B)
             .Byte(104, 0x09)
             .Word(106, 0x0101)
             .Word(108, 0x0202)
             .Word(110, 0x0303)
             .Word(112, 0x0404)
             .Word(116, 0x0606));
    EXPECT_EQ(digital.GetDigitalInType(), 1);
    EXPECT_TRUE(digital.IsDigitalInLocked());
    EXPECT_TRUE(digital.IsDigitalInAsync());
    EXPECT_EQ(digital.GetDigitalOutType(), 1);
    EXPECT_EQ(digital.GetDigitalOutBitDepth(), 5);
    EXPECT_EQ(digital.GetDigitalOutRate(), 3);
    EXPECT_EQ(digital.GetDigitalOutSync(), 2);
    EXPECT_TRUE(digital.IsDigitalOutVolumeAssigned());
    EXPECT_TRUE(digital.IsDigitalInOverload(0));
    EXPECT_FALSE(digital.IsDigitalInOverload(1));
    EXPECT_FALSE(digital.IsDigitalOutOverload(0));
    EXPECT_TRUE(digital.IsDigitalOutOverload(1));
    EXPECT_TRUE(digital.IsDigitalOutOverload(7)) << "any side but 0 reads the right bit";
    EXPECT_EQ(digital.GetDigitalInLevel(0), 0x0101);
    EXPECT_EQ(digital.GetDigitalInLevel(1), 0x0202);
    EXPECT_EQ(digital.GetDigitalInLevel(2), 0);
    EXPECT_EQ(digital.GetDigitalOutLevel(0), 0x0303);
    EXPECT_EQ(digital.GetDigitalOutLevel(1), 0x0404);
    EXPECT_EQ(digital.GetDigitalOutKestrumStatus(1), 0x0606);
    EXPECT_EQ(digital.GetDigitalOutKestrumStatus(2), 0);

    Load(BlockBuilder().Word(102, 0x0004));
    EXPECT_FALSE(digital.IsDigitalInAsync());
    EXPECT_EQ(digital.GetDigitalInType(), 0);
    EXPECT_FALSE(digital.IsDigitalOutVolumeAssigned());
}

TEST_F(SectionsTest, AdatSection)
{
    Load(BlockBuilder()
             .Byte(120, 0x18)
             .Byte(121, 0x80)
             .Byte(139, 0x01)
             .Byte(140, 0x02)
             .Word(122 + 14, 0xAAAA)
             .Word(142, 0xBBBB));
    EXPECT_EQ(adat.GetAdatCount(), 8);
    EXPECT_TRUE(adat.IsAdatLocked());
    EXPECT_TRUE(adat.IsAdatAsync());
    EXPECT_TRUE(adat.IsAdatInOverload(7));
    EXPECT_FALSE(adat.IsAdatInOverload(8));
    EXPECT_TRUE(adat.IsAdatVolumeAssigned(0));
    EXPECT_TRUE(adat.IsAdatOutOverload(1));
    EXPECT_EQ(adat.GetAdatInLevel(7), 0xAAAA);
    EXPECT_EQ(adat.GetAdatInLevel(8), 0);
    EXPECT_EQ(adat.GetAdatOutLevel(0), 0xBBBB);
    EXPECT_EQ(adat.GetAdatOutLevel(8), 0);

    Load(BlockBuilder().Byte(120, 0x24));
    EXPECT_EQ(adat.GetAdatCount(), 4);
    EXPECT_FALSE(adat.IsAdatLocked());
    EXPECT_FALSE(adat.IsAdatAsync());
}

struct SetterCase
{
    const char* name;
    std::function<bool(AnalogSection&, DigitalSection&, AdatSection&)> call;
    Bytes expected;
};

TEST_F(SectionsTest, EverySetterSendsItsMessage)
{
    const SetterCase cases[] = {
        {"input type", [](auto& a, auto&, auto&) { return a.SetInputType(3, 3); }, {2, 2, 0, 3, 0, 3}},
        {"clipshield", [](auto& a, auto&, auto&) { return a.SetClipshield(1, 1); }, {2, 3, 0, 1, 0, 1}},
        {"phase", [](auto& a, auto&, auto&) { return a.SetPhaseReversed(7, 1); }, {2, 4, 0, 7, 0, 1}},
        {"phantom", [](auto& a, auto&, auto&) { return a.SetPhantomPower(0, 0); }, {2, 5, 0, 0, 0, 0}},
        {"filter", [](auto& a, auto&, auto&) { return a.SetFilter(4, 2); }, {2, 6, 0, 4, 0, 2}},
        {"mid plus side", [](auto& a, auto&, auto&) { return a.SetMidPlusSide(2, 1); }, {2, 7, 0, 2, 0, 1}},
        {"pad", [](auto& a, auto&, auto&) { return a.SetPad(5, 1); }, {2, 8, 0, 5, 0, 1}},
        {"mic gain", [](auto& a, auto&, auto&) { return a.SetMicGain(6, 60); }, {2, 9, 0, 6, 0, 60}},
        {"inst gain", [](auto& a, auto&, auto&) { return a.SetInstGain(3, 33); }, {2, 10, 0, 3, 0, 33}},
        {"line in pro", [](auto& a, auto&, auto&) { return a.SetLineInPro(2, 1); }, {2, 11, 0, 2, 0, 1}},
        {"line out pro", [](auto& a, auto&, auto&) { return a.SetLineOutPro(1, 1); }, {2, 12, 0, 1, 0, 1}},
        {"output volume",
         [](auto& a, auto&, auto&) { return a.SetOutputVolumeAssigned(0, 1); },
         {2, 13, 0, 0, 0, 1}},
        {"digital in type", [](auto&, auto& d, auto&) { return d.SetDigitalInType(1); }, {3, 1, 0, 0, 0, 1}},
        {"digital out type",
         [](auto&, auto& d, auto&) { return d.SetDigitalOutType(1); },
         {3, 2, 0, 0, 0, 1}},
        {"digital bit depth",
         [](auto&, auto& d, auto&) { return d.SetDigitalOutBitDepth(5); },
         {3, 3, 0, 0, 0, 5}},
        {"digital rate", [](auto&, auto& d, auto&) { return d.SetDigitalOutRate(4); }, {3, 4, 0, 0, 0, 4}},
        {"digital sync", [](auto&, auto& d, auto&) { return d.SetDigitalOutSync(3); }, {3, 5, 0, 0, 0, 3}},
        {"digital volume",
         [](auto&, auto& d, auto&) { return d.SetDigitalOutVolumeAssigned(1); },
         {3, 6, 0, 0, 0, 1}},
        {"adat volume",
         [](auto&, auto&, auto& a) { return a.SetAdatVolumeAssigned(7, 1); },
         {5, 1, 0, 7, 0, 1}},
    };
    for (const SetterCase& c : cases)
    {
        port.sent.clear();
        port.accept = true;
        EXPECT_TRUE(c.call(analog, digital, adat)) << c.name;
        ASSERT_EQ(port.sent.size(), 1u) << c.name;
        EXPECT_EQ(port.sent[0], c.expected) << c.name;

        port.sent.clear();
        port.accept = false;
        EXPECT_FALSE(c.call(analog, digital, adat)) << c.name << " reports the refusal";
        EXPECT_EQ(port.sent.size(), 1u) << c.name;
    }
}

TEST_F(SectionsTest, MidPlusSideIsSentForEveryChannelNumber)
{
    // The configuration reader clears the flag for each channel number it meets, pairs 4 to 7 included.
    for (uint16_t pair = 0; pair < 8; ++pair)
    {
        port.sent.clear();
        EXPECT_TRUE(analog.SetMidPlusSide(pair, 0)) << pair;
        ASSERT_EQ(port.sent.size(), 1u) << pair;
        EXPECT_EQ(port.sent[0], (Bytes{2, 7, 0, static_cast<uint8_t>(pair), 0, 0})) << pair;
    }
}

TEST_F(SectionsTest, SetterWithChannelOutOfRangeSendsNothing)
{
    const SetterCase cases[] = {
        {"input type 8", [](auto& a, auto&, auto&) { return a.SetInputType(8, 1); }, {}},
        {"pad 256", [](auto& a, auto&, auto&) { return a.SetPad(256, 1); }, {}},
        {"mic gain max", [](auto& a, auto&, auto&) { return a.SetMicGain(0xFFFFFFFF, 1); }, {}},
        {"line out pro 8", [](auto& a, auto&, auto&) { return a.SetLineOutPro(8, 1); }, {}},
        {"mid plus side pair 8", [](auto& a, auto&, auto&) { return a.SetMidPlusSide(8, 1); }, {}},
        {"mid plus side pair 0x10000",
         [](auto& a, auto&, auto&) { return a.SetMidPlusSide(0x10000, 1); },
         {}},
        {"adat volume 8", [](auto&, auto&, auto& a) { return a.SetAdatVolumeAssigned(8, 1); }, {}},
    };
    for (const SetterCase& c : cases)
    {
        EXPECT_FALSE(c.call(analog, digital, adat)) << c.name;
        EXPECT_TRUE(port.sent.empty()) << c.name;
    }
}

} // namespace
