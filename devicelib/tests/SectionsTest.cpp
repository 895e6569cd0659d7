/*
 * Tests AnalogSection, DigitalSection and AdatSection over crafted state blocks. The getters
 * decode masks, counts, records and level arrays at the offsets named by StateBlockLayout. Each
 * setter sends one vendor request and returns the port's answer. The sections are made once from
 * the fixture's port, block and model, and each later Load shows through them. Table-driven
 * getters check that every reader touches only its own byte or array and returns false or zero for
 * out-of-range channels and indices. Analog output also switches layout by model and firmware.
 */
#include <devicelib/Sections.h>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "BlockBuilder.h"
#include "CachedBlockTest.h"

using devicelib_test::BlockBuilder;
using devicelib_test::Bytes;
namespace Layout = Halvex::StateBlockLayout;
namespace Model = Halvex::Model;

namespace
{

// A getter that reads one bit per channel 0-7 from one byte of the block.
struct MaskGetter
{
    const char* name;
    size_t offset;
    std::function<bool(uint32_t)> read;
};

// A getter that reads one 16-bit level per index from an array of count words in the block.
struct LevelGetter
{
    const char* name;
    size_t offset;
    // The number of words in the array. Indices from count up must read 0.
    uint32_t count;
    std::function<uint16_t(uint32_t)> read;
};

// One setter call and the bytes it must send. The expected bytes are left empty where the call
// must be refused.
struct SetterCase
{
    const char* name;
    std::function<bool()> call;
    Bytes expected;
};

class SectionsTest : public devicelib_test::CachedBlockTest
{
protected:
    // Each lambda captures this, so it reads the fixture's sections as they stand when called,
    // after whichever Load came last.
    std::vector<MaskGetter> MaskGetters()
    {
        return {
            {"input overload", Layout::AnalogInput + Layout::AnalogInputField::Overload,
             [this](uint32_t c) { return analog.IsInputOverload(c); }},
            {"line in pro", Layout::AnalogInput + Layout::AnalogInputField::LineInPro,
             [this](uint32_t c) { return analog.IsLineInPro(c); }},
            {"clipshield", Layout::AnalogInput + Layout::AnalogInputField::Clipshield,
             [this](uint32_t c) { return analog.IsClipshield(c); }},
            {"clipshield active", Layout::AnalogInput + Layout::AnalogInputField::ClipshieldActive,
             [this](uint32_t c) { return analog.IsClipshieldActive(c); }},
            {"output overload", Layout::AnalogOutput + Layout::AnalogOutputField::Overload,
             [this](uint32_t c) { return analog.IsOutputOverload(c); }},
            {"line out pro", Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro,
             [this](uint32_t c) { return analog.IsLineOutPro(c); }},
            {"output volume assigned", Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned,
             [this](uint32_t c) { return analog.IsOutputVolumeAssigned(c); }},
            {"adat in overload", Layout::Adat + Layout::AdatField::InOverload,
             [this](uint32_t c) { return adat.IsAdatInOverload(c); }},
            {"adat volume assigned", Layout::Adat + Layout::AdatField::VolumeAssigned,
             [this](uint32_t c) { return adat.IsAdatVolumeAssigned(c); }},
            {"adat out overload", Layout::Adat + Layout::AdatField::OutOverload,
             [this](uint32_t c) { return adat.IsAdatOutOverload(c); }},
        };
    }

    std::vector<LevelGetter> LevelGetters()
    {
        return {
            {"input level", Layout::AnalogInput + Layout::AnalogInputField::Levels, 8,
             [this](uint32_t i) { return analog.GetInputLevel(i); }},
            {"output level", Layout::AnalogOutput + Layout::AnalogOutputField::Levels, 8,
             [this](uint32_t i) { return analog.GetOutputLevel(i); }},
            {"headphone level", Layout::AnalogOutput + Layout::AnalogOutputField::HeadphoneLevels, 2,
             [this](uint32_t i) { return analog.GetHeadphoneLevel(i); }},
            {"output kestrum status", Layout::AnalogOutput + Layout::AnalogOutputField::KestrumStatus, 8,
             [this](uint32_t i) { return analog.GetOutputKestrumStatus(i); }},
            {"headphone kestrum status",
             Layout::AnalogOutput + Layout::AnalogOutputField::HeadphoneKestrumStatus, 2,
             [this](uint32_t i) { return analog.GetHeadphoneKestrumStatus(i); }},
            {"digital in level", Layout::Digital + Layout::DigitalField::InLevels, 2,
             [this](uint32_t i) { return digital.GetDigitalInLevel(i); }},
            {"digital out level", Layout::Digital + Layout::DigitalField::OutLevels, 2,
             [this](uint32_t i) { return digital.GetDigitalOutLevel(i); }},
            {"digital out kestrum status", Layout::Digital + Layout::DigitalField::OutKestrumStatus, 2,
             [this](uint32_t i) { return digital.GetDigitalOutKestrumStatus(i); }},
            {"adat in level", Layout::Adat + Layout::AdatField::InLevels, 8,
             [this](uint32_t i) { return adat.GetAdatInLevel(i); }},
            {"adat out level", Layout::Adat + Layout::AdatField::OutLevels, 8,
             [this](uint32_t i) { return adat.GetAdatOutLevel(i); }},
        };
    }

    // Only the analog section takes the model. The digital and ADAT sections are made from the
    // port and block alone.
    AnalogSection analog{port, block, model};
    DigitalSection digital{port, block};
    AdatSection adat{port, block};
};

TEST_F(SectionsTest, AnalogInputHeader)
{
    Load(BlockBuilder()
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count, 0x56)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Overload, 0xFF)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::LineInPro, 0x81)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Clipshield, 0x02)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::ClipshieldActive, 0x40));
    // Count byte 0x56 splits by nibble. The low nibble gives six inputs, and the high nibble 0101
    // sets mid-plus-side for pairs 0 and 2. Pairs from 4 up read false.
    EXPECT_EQ(analog.GetInputCount(), 6);
    EXPECT_TRUE(analog.IsMidPlusSide(0));
    EXPECT_FALSE(analog.IsMidPlusSide(1));
    EXPECT_TRUE(analog.IsMidPlusSide(2));
    EXPECT_FALSE(analog.IsMidPlusSide(3));
    EXPECT_FALSE(analog.IsMidPlusSide(4));
    EXPECT_FALSE(analog.IsMidPlusSide(0xFFFFFFFF));
}

TEST_F(SectionsTest, EveryMaskGetterReadsOneBitOfItsOwnByte)
{
    const std::vector<MaskGetter> masks = MaskGetters();
    for (const MaskGetter& mask : masks)
    {
        for (uint32_t channel = 0; channel < 8; ++channel)
        {
            // Only one bit of one getter's byte is set, and every getter is checked on every
            // channel. A reader on the wrong byte or bit therefore reads true where it should not.
            Load(BlockBuilder().Byte(mask.offset, static_cast<uint8_t>(1u << channel)));
            for (const MaskGetter& reader : masks)
                for (uint32_t other = 0; other < 8; ++other)
                    EXPECT_EQ(reader.read(other), reader.offset == mask.offset && other == channel)
                        << reader.name << " channel " << other << " with " << mask.name << " bit " << channel;
        }
        // Every bit of the mask is set, yet no channel beyond 7 exists; large channels must not shift out.
        Load(BlockBuilder().Byte(mask.offset, 0xFF));
        // The values include 32 and 64, shift counts at and past 32 bits, as well as 0xFFFFFFFF.
        for (uint32_t channel : {8u, 31u, 32u, 64u, 0xFFFFFFFFu})
            EXPECT_FALSE(mask.read(channel)) << mask.name << " channel " << channel;
    }
}

TEST_F(SectionsTest, EveryLevelGetterStaysInsideItsArray)
{
    // Each getter gets a fresh block, so an earlier array's values cannot leak into its check.
    for (const LevelGetter& level : LevelGetters())
    {
        // Every byte around the array is set, so an index past its end would read a nonzero word.
        BlockBuilder crafted;
        for (size_t offset = 0; offset < Halvex::StateBlockLayout::Size; ++offset)
            crafted.Byte(offset, 0xFF);
        // Each index gets a distinct nonzero word, from 0x1101 for index 0 up to 0x8808 for index
        // 7, so reading a neighbour's word shows as a mismatch.
        const auto value = [](uint32_t index) { return static_cast<uint16_t>(0x1101 * (index + 1)); };
        for (uint32_t index = 0; index < level.count; ++index)
            crafted.Word(level.offset + 2 * index, value(index));
        Load(crafted);
        for (uint32_t index = 0; index < level.count; ++index)
            EXPECT_EQ(level.read(index), value(index)) << level.name << " " << index;
        // Indices count, count + 1 and 0xFFFFFFFF must read 0, even though the bytes after the
        // array are all 0xFF.
        for (uint32_t index : {level.count, level.count + 1, 0xFFFFFFFFu})
            EXPECT_EQ(level.read(index), 0) << level.name << " " << index;
    }
}

TEST_F(SectionsTest, AnalogInputRecordsLowAndHigh)
{
    // Channels 0 to 3 have their records in the analog input section, and channels 4 to 7 in the
    // block's tail at AnalogInputHigh, as record (channel - 4). Each four-byte record holds the
    // flags, the mic gain, the instrument gain and a byte read as the filter.
    Load(BlockBuilder()
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 2,
                   0x3A) // input 2: instrument, phase, phantom, pad
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 2 + 1,
                   40)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 2 + 2,
                   12)
             .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 2 + 3,
                   0xFE)
             .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1,
                   0x05) // input 5: microphone, detect bit
             .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 1, 55)
             .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 2, 99)
             .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 3, 0x01)
             .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 3,
                   0x13)); // input 7: type 3 bits, phantom
    // 0x3A is 0x20 | 0x10 | 0x08 | 0x02: pad, phantom, phase, and input type 2 from the low bits.
    // Byte 3's 0xFE reads as filter 2.
    EXPECT_EQ(analog.GetInputType(2), 2);
    EXPECT_TRUE(analog.IsPhaseReversed(2));
    EXPECT_TRUE(analog.IsPhantomPower(2));
    EXPECT_TRUE(analog.IsPad(2));
    // Mic and instrument gain are bytes 1 and 2 of the record, here 40 and 12.
    EXPECT_EQ(analog.GetMicGain(2), 40);
    EXPECT_EQ(analog.GetInstGain(2), 12);
    EXPECT_EQ(analog.GetFilter(2), 2);

    // Channel 5 is record 1 of AnalogInputHigh. Its 0x05 gives type 1 plus the detect bit, and its
    // instrument-gain byte, 99, is ignored.
    EXPECT_EQ(analog.GetInputType(5), 1);
    EXPECT_FALSE(analog.IsPhaseReversed(5));
    EXPECT_EQ(analog.GetMicGain(5), 55);
    EXPECT_EQ(analog.GetInstGain(5), 0) << "inputs 5 to 8 have no instrument gain";
    EXPECT_EQ(analog.GetFilter(5), 1);

    EXPECT_EQ(analog.GetInputType(7), 3);
    EXPECT_TRUE(analog.IsPhantomPower(7));

    // Channels from 8 up, including 0xFFFFFFFF, read zero or false in every field.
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
    Load(
        BlockBuilder()
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 3, 0x01)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 3 + 1,
                  31)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 3 + 2,
                  32)
            .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 3 + 3,
                  0x01)
            .Word(Layout::AnalogInput + Layout::AnalogInputField::Levels, 0xFFFF)
            .Word(Layout::AnalogInput + Layout::AnalogInputField::Levels + 2 * 1, 0xFFFF)
            .Byte(Layout::AnalogInputHigh, 0x02)
            .Byte(Layout::AnalogInputHigh + 1, 41)
            .Byte(Layout::AnalogInputHigh + 2, 42)
            .Byte(Layout::AnalogInputHigh + 3, 0x02)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 3, 0x01)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 3 + 1, 71)
            .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 3 + 2, 72)
            .Word(Layout::AnalogInputHigh + Layout::InputRecordSize * 4, 0xFFFF));
    // Channel 3 is the last record of the low table, read just before the 0xFFFF level words.
    EXPECT_EQ(analog.GetInputType(3), 1);
    EXPECT_EQ(analog.GetMicGain(3), 31);
    EXPECT_EQ(analog.GetInstGain(3), 32);
    EXPECT_EQ(analog.GetFilter(3), 1);

    // Channel 4 opens AnalogInputHigh. Its flags 0x02 give type 2 and its mic gain is 41, while
    // byte 2's 42 is not read as instrument gain.
    EXPECT_EQ(analog.GetInputType(4), 2);
    EXPECT_EQ(analog.GetMicGain(4), 41);
    EXPECT_EQ(analog.GetInstGain(4), 0) << "inputs 5 to 8 have no instrument gain";
    EXPECT_EQ(analog.GetFilter(4), 2);

    // Channel 7's filter byte is left at 0 while the word just past its record is 0xFFFF, so
    // filter 0 shows it reads its own record.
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
        bool detect, phase, phantom, pad;
    };
    // Bits 0x04, 0x08, 0x10 and 0x20 are detect, phase, phantom and pad. 0x37 sets all of them
    // except phase, plus type bits 0x03, which change none of the flags.
    const Case cases[] = {
        {0x04, true, false, false, false}, {0x08, false, true, false, false},
        {0x10, false, false, true, false}, {0x20, false, false, false, true},
        {0x37, true, false, true, true},
    };
    for (const Case& c : cases)
    {
        // The same byte goes into channel 0's record and channel 5's, so both halves of the record
        // table must decode the flags alike.
        Load(BlockBuilder()
                 .Byte(Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 0,
                       c.record)
                 .Byte(Layout::AnalogInputHigh + Layout::InputRecordSize * 1, c.record));
        // Channel 8 lies past both record tables and reads no detect bit, whatever the flags.
        EXPECT_FALSE(analog.IsInputDetect(8));
        for (uint32_t channel : {0u, 5u})
        {
            EXPECT_EQ(analog.IsInputDetect(channel), c.detect) << int(c.record) << " channel " << channel;
            EXPECT_EQ(analog.IsPhaseReversed(channel), c.phase) << int(c.record) << " channel " << channel;
            EXPECT_EQ(analog.IsPhantomPower(channel), c.phantom) << int(c.record) << " channel " << channel;
            EXPECT_EQ(analog.IsPad(channel), c.pad) << int(c.record) << " channel " << channel;
        }
    }
}

TEST_F(SectionsTest, AnalogOutputCurrentAndOlderLayout)
{
    // 0x14 in the current layout: four outputs, right headphone overload on, left off.
    Load(BlockBuilder().Firmware(1, 3, 0).Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x14),
         1);
    // In the current layout the low nibble of 0x14 gives 4 outputs and bit 4 gives the right
    // headphone overload. Index 2 names no headphone.
    EXPECT_EQ(analog.GetOutputCount(), 4);
    EXPECT_FALSE(analog.IsHeadphoneOverload(0));
    EXPECT_TRUE(analog.IsHeadphoneOverload(1));
    EXPECT_FALSE(analog.IsHeadphoneOverload(2));

    // 0x0C in the older layout: four outputs and left headphone overload on.
    Load(BlockBuilder().Firmware(1, 2, 9).Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x0C),
         1);
    // Firmware 1.2.9 on model 1 selects the older layout, where 0x0C reads as 4 outputs with bit 3
    // as the left overload. The 1.3.0 case above used the current layout.
    EXPECT_EQ(analog.GetOutputCount(), 4);
    EXPECT_TRUE(analog.IsHeadphoneOverload(0));
    EXPECT_FALSE(analog.IsHeadphoneOverload(1));
}

TEST_F(SectionsTest, OlderLayoutAppliesToModelsOneAndTwoOnly)
{
    // 0x8C: current layout reads twelve outputs and the left overload from bit 7; the older one four
    // outputs and the left overload from bit 3.
    for (ModelCode code = Model::Bootloader; code <= Model::Highest; ++code)
    {
        // Every model code from Bootloader to Highest runs with the same firmware, 1.2.0, so only
        // the model decides the layout.
        Load(BlockBuilder().Firmware(1, 2, 0).Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count,
                                                   0x8C),
             code);
        // Only Nimbra1 and Nimbra2 switch to the older layout on this firmware. Every other code
        // reads 0x8C as 12 outputs.
        const bool legacy = code == Model::Nimbra1 || code == Model::Nimbra2;
        EXPECT_EQ(analog.GetOutputCount(), legacy ? 4 : 12) << "model " << code;
        EXPECT_TRUE(analog.IsHeadphoneOverload(0)) << "model " << code;

        Load(BlockBuilder().Firmware(1, 2, 0).Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count,
                                                   0x0C),
             code);
        // 0x0C has bit 3 set but not bit 7, so only the older layout sees a left overload.
        EXPECT_EQ(analog.IsHeadphoneOverload(0), legacy) << "model " << code;
    }
}

TEST_F(SectionsTest, DigitalSettingsWord)
{
    Load(BlockBuilder()
             .Word(Layout::Digital + Layout::DigitalField::Word, 0x935B)
             .Byte(Layout::Digital + Layout::DigitalField::Overload, 0x09));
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

    // Word 0x0004 clears the input type, async and volume-assigned readings that 0x935B set.
    Load(BlockBuilder().Word(Layout::Digital + Layout::DigitalField::Word, 0x0004));
    EXPECT_FALSE(digital.IsDigitalInAsync());
    EXPECT_EQ(digital.GetDigitalInType(), 0);
    EXPECT_FALSE(digital.IsDigitalOutVolumeAssigned());
}

TEST_F(SectionsTest, AdatStatusByte)
{
    // In both status bytes the low nibble is the count: 0x18 gives 8 and 0x24 gives 4.
    Load(BlockBuilder().Byte(Layout::Adat + Layout::AdatField::Count, 0x18));
    EXPECT_EQ(adat.GetAdatCount(), 8);
    EXPECT_TRUE(adat.IsAdatLocked());
    EXPECT_TRUE(adat.IsAdatAsync());

    Load(BlockBuilder().Byte(Layout::Adat + Layout::AdatField::Count, 0x24));
    EXPECT_EQ(adat.GetAdatCount(), 4);
    EXPECT_FALSE(adat.IsAdatLocked());
    EXPECT_FALSE(adat.IsAdatAsync());
}

TEST_F(SectionsTest, EverySetterSendsItsMessage)
{
    // Analog requests start with 2, digital with 3 and ADAT with 5. Then come the setter's code,
    // 0, the channel (0 for digital settings), 0 and the value, e.g. SetMicGain(6, 60) sends 2, 9,
    // 0, 6, 0, 60.
    const SetterCase cases[] = {
        {"input type", [this] { return analog.SetInputType(3, 3); }, {2, 2, 0, 3, 0, 3}},
        {"clipshield", [this] { return analog.SetClipshield(1, 1); }, {2, 3, 0, 1, 0, 1}},
        {"phase", [this] { return analog.SetPhaseReversed(7, 1); }, {2, 4, 0, 7, 0, 1}},
        {"phantom", [this] { return analog.SetPhantomPower(0, 0); }, {2, 5, 0, 0, 0, 0}},
        {"filter", [this] { return analog.SetFilter(4, 2); }, {2, 6, 0, 4, 0, 2}},
        {"mid plus side", [this] { return analog.SetMidPlusSide(2, 1); }, {2, 7, 0, 2, 0, 1}},
        {"pad", [this] { return analog.SetPad(5, 1); }, {2, 8, 0, 5, 0, 1}},
        {"mic gain", [this] { return analog.SetMicGain(6, 60); }, {2, 9, 0, 6, 0, 60}},
        {"inst gain", [this] { return analog.SetInstGain(3, 33); }, {2, 10, 0, 3, 0, 33}},
        {"line in pro", [this] { return analog.SetLineInPro(2, 1); }, {2, 11, 0, 2, 0, 1}},
        {"line out pro", [this] { return analog.SetLineOutPro(1, 1); }, {2, 12, 0, 1, 0, 1}},
        {"output volume", [this] { return analog.SetOutputVolumeAssigned(0, 1); }, {2, 13, 0, 0, 0, 1}},
        {"digital in type", [this] { return digital.SetDigitalInType(1); }, {3, 1, 0, 0, 0, 1}},
        {"digital out type", [this] { return digital.SetDigitalOutType(1); }, {3, 2, 0, 0, 0, 1}},
        {"digital bit depth", [this] { return digital.SetDigitalOutBitDepth(5); }, {3, 3, 0, 0, 0, 5}},
        {"digital rate", [this] { return digital.SetDigitalOutRate(4); }, {3, 4, 0, 0, 0, 4}},
        {"digital sync", [this] { return digital.SetDigitalOutSync(3); }, {3, 5, 0, 0, 0, 3}},
        {"digital volume", [this] { return digital.SetDigitalOutVolumeAssigned(1); }, {3, 6, 0, 0, 0, 1}},
        {"adat volume", [this] { return adat.SetAdatVolumeAssigned(7, 1); }, {5, 1, 0, 7, 0, 1}},
    };
    for (const SetterCase& c : cases)
    {
        port.sent.clear();
        port.accept = true;
        EXPECT_TRUE(c.call()) << c.name;
        ASSERT_EQ(port.sent.size(), 1u) << c.name;
        EXPECT_EQ(port.sent[0], c.expected) << c.name;

        // A refusing port still receives the one request, and the setter passes the port's false
        // back to its caller.
        port.sent.clear();
        port.accept = false;
        EXPECT_FALSE(c.call()) << c.name << " reports the refusal";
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
        // The pair goes in the fourth byte, the same place as an input channel.
        EXPECT_EQ(port.sent[0], (Bytes{2, 7, 0, static_cast<uint8_t>(pair), 0, 0})) << pair;
    }
}

TEST_F(SectionsTest, SetterWithChannelOutOfRangeSendsNothing)
{
    // 256 and 0x10000 would become 0 if cut to 8 or 16 bits, yet both are refused, as is every
    // channel or pair from 8 up.
    const SetterCase cases[] = {
        {"input type 8", [this] { return analog.SetInputType(8, 1); }, {}},
        {"pad 256", [this] { return analog.SetPad(256, 1); }, {}},
        {"mic gain max", [this] { return analog.SetMicGain(0xFFFFFFFF, 1); }, {}},
        {"line out pro 8", [this] { return analog.SetLineOutPro(8, 1); }, {}},
        {"mid plus side pair 8", [this] { return analog.SetMidPlusSide(8, 1); }, {}},
        {"mid plus side pair 0x10000", [this] { return analog.SetMidPlusSide(0x10000, 1); }, {}},
        {"adat volume 8", [this] { return adat.SetAdatVolumeAssigned(8, 1); }, {}},
    };
    for (const SetterCase& c : cases)
    {
        // A refused call returns false without sending anything, unlike a call that the port
        // refuses.
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_TRUE(port.sent.empty()) << c.name;
    }
}

} // namespace
