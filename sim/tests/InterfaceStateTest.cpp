// The interface's state block: what each vendor OUT request changes in it, byte-exact, the mode
// request, and the blocks that the family's presets start with.
#include <gtest/gtest.h>

#include <map>

#include <halvex/StateBlockLayout.h>
#include <halvex/VendorRequestCodes.h>
#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/InterfaceState.h>
#include <vq/sim/Uac2Device.h>

namespace
{

using Bytes = std::vector<uint8_t>;
using Halvex::VendorRequestCode;
using vq::sim::ApplyVendorSetting;
namespace Layout = Halvex::StateBlockLayout;
namespace Field = Halvex::StateBlockLayout::RouteField;
namespace AdatValue = Halvex::AdatValue;
namespace AnalogValue = Halvex::AnalogValue;
namespace DigitalValue = Halvex::DigitalValue;
namespace GlobalValue = Halvex::GlobalValue;
namespace MixerValue = Halvex::MixerValue;

// One vendor OUT request, given as bRequest, wValue, wIndex and data, together with the block it
// meets and the bytes it must change.
struct SettingCase
{
    const char* name;
    VendorRequestCode request;
    uint16_t value;
    uint16_t index;
    Bytes data;
    uint8_t fill; // every byte of the block before the request
    // Maps an offset to the byte expected there after the request; every other byte must still
    // equal fill, so an empty map means the request is dropped.
    std::map<size_t, uint8_t> changed;
};

// A fill of 0xFF shows which bits a field owns: clearing sync source turns 0xFF into 0x8F, so the
// field is bits 4 to 6, and value 3 lands as 0x30. For per-input Analog settings wIndex is the
// channel: channels 0 to 3 sit after AnalogInput's Records, and channels 4 to 7 sit at
// AnalogInputHigh, InputRecordSize apart. For most Mixer requests the low byte of wValue is the
// record and the high byte is the slot or pair, with 0xFF meaning the route itself, so 0x1300 is
// slot 19 of record 0 and pair 9 is slot 18.
const SettingCase SettingCases[] = {
    {"sync source",
     VendorRequestCode::Global,
     GlobalValue::SyncSource,
     0,
     {3},
     0x00,
     {{Layout::SyncSource, 0x30}}},
    {"sync source cleared",
     VendorRequestCode::Global,
     GlobalValue::SyncSource,
     0,
     {0},
     0xFF,
     {{Layout::SyncSource, 0x8F}}},
    {"sample-rate converter",
     VendorRequestCode::Global,
     GlobalValue::Src,
     0,
     {2},
     0x00,
     {{Layout::Src, 0x20}}},
    {"clock output",
     VendorRequestCode::Global,
     GlobalValue::ClockOut,
     0,
     {2},
     0x00,
     {{Layout::ClockOut, 0x40}}},
    {"front-panel meters",
     VendorRequestCode::Global,
     GlobalValue::FpMeters,
     0,
     {3},
     0x00,
     {{Layout::FpMeters, 0xC0}}},
    {"identify", VendorRequestCode::Global, GlobalValue::Identify, 0, {1}, 0x00, {{Layout::Identify, 0x80}}},
    {"master volume",
     VendorRequestCode::Global,
     GlobalValue::MasterVolume,
     0,
     {25},
     0x00,
     {{Layout::MasterVolume, 25}}},
    {"master volume beyond the table",
     VendorRequestCode::Global,
     GlobalValue::MasterVolume,
     0,
     {30},
     0x00,
     {}},
    {"master mute",
     VendorRequestCode::Global,
     GlobalValue::MasterMute,
     0,
     {1},
     0x00,
     {{Layout::MasterMute, 0x40}}},
    {"master mute off",
     VendorRequestCode::Global,
     GlobalValue::MasterMute,
     0,
     {0},
     0xFF,
     {{Layout::MasterMute, 0xBF}}},
    {"master lock",
     VendorRequestCode::Global,
     GlobalValue::MasterLock,
     0,
     {1},
     0x00,
     {{Layout::MasterLock, 0x80}}},
    {"LED brightness",
     VendorRequestCode::Global,
     GlobalValue::LedBrightness,
     0,
     {15},
     0x00,
     {{Layout::LedBrightness, 0x0F}}},
    {"store settings", VendorRequestCode::Global, GlobalValue::SaveSettings, 0, {}, 0x00, {}},
    {"input type microphone, input 2",
     VendorRequestCode::Analog,
     AnalogValue::InputType,
     1,
     {1},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1, 0x01}}},
    {"input type line clears detect",
     VendorRequestCode::Analog,
     AnalogValue::InputType,
     0,
     {0},
     0xFF,
     {{Layout::AnalogInput + Layout::AnalogInputField::Records, 0xF8}}},
    {"input type detect, input 6",
     VendorRequestCode::Analog,
     AnalogValue::InputType,
     5,
     {3},
     0x00,
     {{Layout::AnalogInputHigh + Layout::InputRecordSize * 1, 0x04}}},
    {"Clipshield",
     VendorRequestCode::Analog,
     AnalogValue::Clipshield,
     2,
     {1},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Clipshield, 0x04}}},
    {"phase",
     VendorRequestCode::Analog,
     AnalogValue::PhaseReverse,
     3,
     {1},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 3, 0x08}}},
    {"phantom power, input 7",
     VendorRequestCode::Analog,
     AnalogValue::PhantomPower,
     6,
     {1},
     0x00,
     {{Layout::AnalogInputHigh + Layout::InputRecordSize * 2, 0x10}}},
    {"filter",
     VendorRequestCode::Analog,
     AnalogValue::Filter,
     0,
     {2},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Records + 3, 0x02}}},
    {"mid plus side, pair 2",
     VendorRequestCode::Analog,
     AnalogValue::MidPlusSide,
     2,
     {1},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Count, 0x40}}},
    {"pad, input 5",
     VendorRequestCode::Analog,
     AnalogValue::Pad,
     4,
     {1},
     0x00,
     {{Layout::AnalogInputHigh, 0x20}}},
    {"microphone gain, input 6",
     VendorRequestCode::Analog,
     AnalogValue::MicGain,
     5,
     {0x2A},
     0x00,
     {{Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 1, 0x2A}}},
    {"instrument gain",
     VendorRequestCode::Analog,
     AnalogValue::InstGain,
     1,
     {0x11},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1 + 2, 0x11}}},
    {"line input level",
     VendorRequestCode::Analog,
     AnalogValue::LineInPro,
     7,
     {1},
     0x00,
     {{Layout::AnalogInput + Layout::AnalogInputField::LineInPro, 0x80}}},
    {"line output level",
     VendorRequestCode::Analog,
     AnalogValue::LineOutPro,
     0,
     {1},
     0x00,
     {{Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro, 0x01}}},
    {"output follows the master volume",
     VendorRequestCode::Analog,
     AnalogValue::OutputVolumeAssigned,
     3,
     {1},
     0x00,
     {{Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned, 0x08}}},
    {"Kestrum", VendorRequestCode::Analog, AnalogValue::Kestrum, 0, {1}, 0x00, {{Layout::Kestrum, 0x01}}},
    {"analogue channel 8", VendorRequestCode::Analog, AnalogValue::PhantomPower, 8, {1}, 0x00, {}},
    {"mid plus side of pair 4", VendorRequestCode::Analog, AnalogValue::MidPlusSide, 4, {1}, 0x00, {}},
    {"digital input type",
     VendorRequestCode::Digital,
     DigitalValue::InType,
     0,
     {1},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word, 0x01}}},
    {"digital output type",
     VendorRequestCode::Digital,
     DigitalValue::OutType,
     0,
     {1},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word, 0x08}}},
    {"digital word length",
     VendorRequestCode::Digital,
     DigitalValue::OutBitDepth,
     0,
     {5},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word, 0x50}}},
    {"digital output rate",
     VendorRequestCode::Digital,
     DigitalValue::OutRate,
     0,
     {5},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word + 1, 0x05}}},
    {"digital output rate beyond 192 kHz",
     VendorRequestCode::Digital,
     DigitalValue::OutRate,
     0,
     {6},
     0x00,
     {}},
    {"digital output sync",
     VendorRequestCode::Digital,
     DigitalValue::OutSync,
     0,
     {3},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word + 1, 0x18}}},
    {"digital output follows the master volume",
     VendorRequestCode::Digital,
     DigitalValue::OutVolumeAssigned,
     0,
     {1},
     0x00,
     {{Layout::Digital + Layout::DigitalField::Word + 1, 0x80}}},
    {"ADAT output follows the master volume",
     VendorRequestCode::Adat,
     AdatValue::VolumeAssigned,
     6,
     {1},
     0x00,
     {{Layout::Adat + Layout::AdatField::VolumeAssigned, 0x40}}},
    {"route gain, record 3",
     VendorRequestCode::Mixer,
     MixerValue::Gain,
     0xFF03,
     {0x00, 0xFF},
     0x00,
     {{Layout::RouteRecord(3), 0x00}, {Layout::RouteRecord(3) + 1, 0xFF}}},
    {"source gain, slot 19 of record 0",
     VendorRequestCode::Mixer,
     MixerValue::Gain,
     0x1300,
     {0x00, 0xFF},
     0x00,
     {{Layout::SlotGain(0, 19), 0x00}, {Layout::SlotGain(0, 19) + 1, 0xFF}}},
    {"gain without its second byte", VendorRequestCode::Mixer, MixerValue::Gain, 0xFF00, {0x05}, 0x00, {}},
    {"source solo, slot 2 of record 1",
     VendorRequestCode::Mixer,
     MixerValue::Solo,
     0x0201,
     {1},
     0x00,
     {{Layout::SlotFlags(1, 2), 0x80}}},
    {"route mute, record 3",
     VendorRequestCode::Mixer,
     MixerValue::Mute,
     0xFF03,
     {1},
     0x00,
     {{Layout::RouteRecord(3) + Layout::RouteField::Header + 1, 0x08}}},
    {"source mute, slot 0 of record 0",
     VendorRequestCode::Mixer,
     MixerValue::Mute,
     0x0000,
     {1},
     0x00,
     {{Layout::SlotFlags(0, 0), 0x40}}},
    {"mixer defeated, record 9",
     VendorRequestCode::Mixer,
     MixerValue::Defeated,
     0xFF09,
     {1},
     0x00,
     {{Layout::RouteRecord(9) + Layout::RouteField::Header + 1, 0x10}}},
    {"source pan",
     VendorRequestCode::Mixer,
     MixerValue::Pan,
     0x0100,
     {40},
     0x00,
     {{Layout::SlotFlags(0, 1) + 1, 0x28}}},
    {"source pan beyond right", VendorRequestCode::Mixer, MixerValue::Pan, 0x0100, {41}, 0x00, {}},
    {"pair balance, pair 9",
     VendorRequestCode::Mixer,
     MixerValue::Balance,
     0x0900,
     {20},
     0x00,
     {{Layout::SlotFlags(0, 18) + 1, 0x14}}},
    {"pair linked, pair 9",
     VendorRequestCode::Mixer,
     MixerValue::PairLinked,
     0x0900,
     {1},
     0x00,
     {{Layout::SlotFlags(0, 18) + 1, 0x40}}},
    {"monitored, record 2",
     VendorRequestCode::Mixer,
     MixerValue::Monitored,
     0xFF02,
     {1},
     0x00,
     {{Layout::RouteRecord(2) + Layout::RouteField::Header + 1, 0x20}}},
    {"route follows record 4",
     VendorRequestCode::Mixer,
     MixerValue::Follow,
     0x0007,
     {4},
     0x00,
     {{Layout::RouteRecord(7) + Layout::RouteField::Header, 0x04}}},
    {"route follows record 2 over other header bits",
     VendorRequestCode::Mixer,
     MixerValue::Follow,
     0x0007,
     {2},
     0xFF,
     {{Layout::RouteRecord(7) + Layout::RouteField::Header, 0xC2}}},
    {"route follows record 10", VendorRequestCode::Mixer, MixerValue::Follow, 0x0007, {10}, 0x00, {}},
    {"record 10", VendorRequestCode::Mixer, MixerValue::Mute, 0xFF0A, {1}, 0x00, {}},
    {"slot 20", VendorRequestCode::Mixer, MixerValue::Mute, 0x1400, {1}, 0x00, {}},
    {"pair 10", VendorRequestCode::Mixer, MixerValue::PairLinked, 0x0A00, {1}, 0x00, {}},
    {"an unknown request", static_cast<VendorRequestCode>(7), 1, 0, {1}, 0x00, {}},
};

// Each case gets a fresh block of StateBlockSize bytes, all set to fill, and no case may ask for a
// re-enumeration. The dropped cases are out-of-range values, channels, records, slots and pairs, a
// one-byte gain and an unknown request. ASSERT_EQ inside the loop ends the whole test at the first
// wrong byte and names the case and offset.
TEST(InterfaceStateTest, EveryVendorSettingChangesExactlyItsOwnBits)
{
    for (const SettingCase& c : SettingCases)
    {
        Bytes block(vq::sim::StateBlockSize, c.fill);
        Bytes expected = block;
        for (auto [offset, byte] : c.changed)
            expected[offset] = byte;
        auto outcome = ApplyVendorSetting(block, static_cast<uint8_t>(c.request), c.value, c.index,
                                          c.data.data(), c.data.size());
        EXPECT_FALSE(outcome.reenumerate) << c.name;
        for (size_t offset = 0; offset < block.size(); ++offset)
            ASSERT_EQ(block[offset], expected[offset]) << c.name << ", byte " << offset;
    }
}

TEST(InterfaceStateTest, ASettingBeyondAShortBlockIsDropped)
{
    // Both the Kestrum setting and the digital volume-assigned bit are expected to be dropped
    // rather than written, so all 20 bytes stay zero.
    Bytes block(20, 0);
    uint8_t on = 1;
    ApplyVendorSetting(block, static_cast<uint8_t>(VendorRequestCode::Analog), AnalogValue::Kestrum, 0, &on,
                       1);
    ApplyVendorSetting(block, static_cast<uint8_t>(VendorRequestCode::Digital),
                       DigitalValue::OutVolumeAssigned, 0, &on, 1);
    EXPECT_EQ(block, Bytes(20, 0));
}

TEST(InterfaceStateTest, TheModeRequestAsksForAReenumeration)
{
    struct Case
    {
        uint8_t data;
        bool reenumerate;
        std::optional<uint8_t> mode;
    };
    // Data 0, 1 and 2 ask for a re-enumeration into that ADAT mode, 0xFF asks for one with no
    // mode, and 3 is refused. The block never changes, because a mode takes effect only at the
    // next enumeration.
    for (Case c : {Case{0, true, 0}, Case{1, true, 1}, Case{2, true, 2}, Case{0xFF, true, std::nullopt},
                   Case{3, false, std::nullopt}})
    {
        Bytes block(vq::sim::StateBlockSize, 0);
        auto outcome = ApplyVendorSetting(block, static_cast<uint8_t>(VendorRequestCode::Global),
                                          GlobalValue::Mode, 0, &c.data, 1);
        EXPECT_EQ(outcome.reenumerate, c.reenumerate) << int(c.data);
        EXPECT_EQ(outcome.adatMode, c.mode) << int(c.data);
        EXPECT_EQ(block, Bytes(vq::sim::StateBlockSize, 0));
    }
}

// The route records of a block as the device access library reads them: present records with their
// output codes, and the present source slots of the first one.
struct Routes
{
    std::vector<std::pair<int, int>> records; // (record index, output code)
    // Slot indices of the first present record only.
    std::vector<int> slots;
};

// Reads the little-endian 16-bit word at offset; the caller must keep offset + 1 inside the block.
uint16_t Word(const Bytes& block, size_t offset)
{
    return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

// A record is present when bit 15 of its header word is set. Its output code is bits 6 to 10, and
// its low six bits, the record it follows, must equal its own index. Slots are read only from the
// first present record, and a slot counts when bit 15 of its flags word is set.
Routes RoutesOf(const Bytes& block)
{
    Routes routes;
    for (uint32_t record = 0; record < Layout::RouteRecordCount; ++record)
    {
        uint16_t header = Word(block, Layout::RouteRecord(record) + Layout::RouteField::Header);
        if ((header & 0x8000) == 0)
            continue;
        EXPECT_EQ(header & 0x3Fu, record);
        routes.records.emplace_back(static_cast<int>(record), header >> 6 & 0x1F);
        if (routes.records.size() == 1)
            for (uint32_t slot = 0; slot < Layout::RouteSlotCount; ++slot)
                if ((Word(block, Layout::SlotFlags(record, slot)) & 0x8000) != 0)
                    routes.slots.push_back(static_cast<int>(slot));
    }
    return routes;
}

// What each preset must start with: the first eight block bytes, the channel counts, the type byte
// of the first analogue input, the present route records and slots, and the eight identity bytes
// of its description.
struct PresetCase
{
    const char* model;
    std::array<uint8_t, 8> firmware;
    uint8_t inputs;
    uint8_t outputs;
    uint8_t adat;
    uint8_t inputType;
    std::vector<std::pair<int, int>> records;
    std::vector<int> slots;
    std::array<uint8_t, 8> identity;
};

// Every two ADAT channels add one route record and two slots among 10 to 17. morvane, with 8, has
// records 5 to 8 and slots 10 to 17; ombrel, with 4, has records 5 and 6 and slots 10 to 13; in
// both, output 18 moves to record 9. nimbra2 carries output 18 at record 7, where nimbra1 uses
// record 3.
const PresetCase PresetCases[] = {
    {"nimbra1",
     {1, 0, 2, 0, 7, 0, 0, 0},
     2,
     4,
     0,
     0,
     {{0, 0}, {1, 2}, {2, 8}, {3, 18}},
     {0, 1, 8, 9, 18, 19},
     {42, 0, 0, 1, 0, 0, 0, 0}},
    {"nimbra2",
     {1, 0, 6, 0, 2, 0, 0, 0},
     2,
     4,
     0,
     0,
     {{0, 0}, {1, 2}, {2, 8}, {7, 18}},
     {0, 1, 8, 9, 18, 19},
     {42, 0, 0, 2, 0, 0, 0, 0}},
    {"quorvel",
     {2, 0, 1, 0, 4, 0, 0, 0},
     8,
     8,
     0,
     1,
     {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 18}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19},
     {42, 0, 0, 5, 0, 0, 0, 0}},
    {"morvane",
     {2, 0, 3, 0, 1, 0, 0, 0},
     8,
     8,
     8,
     1,
     {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}, {6, 12}, {7, 14}, {8, 16}, {9, 18}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
     {42, 0, 0, 6, 0, 0, 0, 0}},
    {"ombrel",
     {2, 0, 0, 0, 9, 0, 0, 0},
     8,
     8,
     4,
     1,
     {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}, {6, 12}, {9, 18}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19},
     {42, 0, 0, 7, 0, 0, 0, 0}},
    {"sefira",
     {1, 0, 0, 0, 5, 0, 0, 0},
     2,
     2,
     0,
     0,
     {{0, 0}, {1, 8}, {2, 18}},
     {0, 1, 8, 9, 18, 19},
     {42, 0, 0, 8, 0, 0, 0, 0}},
};

TEST(InterfaceStateTest, EachPresetReportsItsModelsStateAndIdentity)
{
    for (const PresetCase& c : PresetCases)
    {
        auto description = vq::sim::Preset(c.model);
        const Bytes& block = description.stateBlock;
        // Every preset's block has the same length as the 1060-byte vendor state read returns.
        ASSERT_EQ(block.size(), vq::sim::StateBlockSize) << c.model;
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), Bytes(c.firmware.begin(), c.firmware.end()))
            << c.model;
        EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Count], c.inputs) << c.model;
        EXPECT_EQ(block[Layout::AnalogOutput + Layout::AnalogOutputField::Count], c.outputs) << c.model;
        EXPECT_EQ(block[Layout::Adat + Layout::AdatField::Count], c.adat) << c.model;
        EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Records], c.inputType) << c.model;
        EXPECT_EQ(block[Layout::MasterVolume], 29) << c.model; // 0 dB
        EXPECT_EQ(block[Layout::LedBrightness], 8) << c.model; // LED "Bright"
        EXPECT_EQ(block[Layout::BoxNumber], 1) << c.model;     // box number
        // This matches the digital setting cases: word-length code 5 shifted left by 4 gives 0x50
        // in the low byte, and rate code 1 sits in the high byte.
        EXPECT_EQ(Word(block, Layout::Digital + Layout::DigitalField::Word), 0x0150)
            << c.model; // 24 bit, 48 kHz
        // RoutesOf also checks that every present record follows itself.
        auto routes = RoutesOf(block);
        EXPECT_EQ(routes.records, c.records) << c.model;
        EXPECT_EQ(routes.slots, c.slots) << c.model;
        EXPECT_EQ(description.identity, c.identity) << c.model;
    }
}

TEST(InterfaceStateTest, ARouteRecordStartsDefeatedWithThePlaybackPairLinked)
{
    // In record 0, slots 0, 1, 8, 9, 18 and 19 are present, and slots 10 to 17 carry pan 20 and a
    // 0x8000 gain without the present bit. Each word is little-endian, so its high byte sits at
    // offset + 1.
    const Bytes block = vq::sim::Preset("nimbra2").stateBlock;
    const Bytes record0(block.begin() + Layout::RouteRecord(0), block.begin() + Layout::RouteRecord(1));
    Bytes expected(Layout::RouteRecordSize, 0);
    expected[Layout::RouteField::Header + 1] = 0x90; // present, mixer defeated, output code 0, follows itself
    for (int slot : {0, 1, 8, 9})
    {
        expected[Field::SlotFlags + Field::SlotSize * slot + 1] = 0x94; // present, pan 20
        expected[Field::SlotGain + Field::SlotSize * slot + 1] = 0x80;  // -128 dB
    }
    expected[Field::SlotFlags + Field::SlotSize * 18 + 1] = 0xD4; // linked, balance 20
    expected[Field::SlotFlags + Field::SlotSize * 19 + 1] = 0x94;
    for (int slot = 10; slot < 18; ++slot)
    {
        expected[Field::SlotFlags + Field::SlotSize * slot + 1] =
            0x14; // the ADAT sources, absent without ADAT channels
        expected[Field::SlotGain + Field::SlotSize * slot + 1] = 0x80;
    }
    EXPECT_EQ(record0, expected);
    // 0x9000 is the present and defeated bits, 18 << 6 puts output code 18 in bits 6 to 10, and
    // the low bits hold the record's own index 7; record 3 below lacks 0x8000.
    EXPECT_EQ(Word(block, Layout::RouteRecord(7) + Layout::RouteField::Header), 0x9000 | 18 << 6 | 7);
    EXPECT_EQ(Word(block, Layout::RouteRecord(3) + Layout::RouteField::Header),
              0x1000 | 10 << 6 | 3); // ADAT 1/2, absent
}

// Counts re-enumeration requests and supplies the bus clock for the devices built in the tests
// below.
class RecordingPort final : public vq::kmdf::UsbPort
{
public:
    void Reenumerate() override { ++reenumerations; }
    vq::kmdf::BusClock& Clock() override { return clock; }
    int reenumerations = 0;
    vq::kmdf::BusClock clock;
};

// Sends a vendor OUT request to an interface (0x41) with wLength equal to the payload size; data
// is taken by value, so the buffer lives through the call.
vq::kmdf::ControlOutcome VendorWrite(vq::sim::Uac2Device& device, VendorRequestCode request, uint16_t value,
                                     uint16_t index, Bytes data)
{
    vq::kmdf::SetupPacket setup{0x41, static_cast<uint8_t>(request), value, index,
                                static_cast<uint16_t>(data.size())};
    return device.Control(setup, data.data());
}

TEST(InterfaceStateTest, ASettingShowsInTheNextStateBlockRead)
{
    RecordingPort port;
    // quorvel has route records 0 to 5, so record 5, written below, is present.
    vq::sim::Uac2Device device(vq::sim::Preset("quorvel"));
    device.Attach(&port);
    EXPECT_EQ(VendorWrite(device, VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {12}).status,
              vq::nt::Success);
    EXPECT_EQ(
        VendorWrite(device, VendorRequestCode::Mixer, MixerValue::Gain, 0x0305, {0x00, 0xFE}).transferred,
        2u);
    Bytes block(1060);
    // The vendor state read, request 1 with wLength 1060, must return exactly what StateBlock()
    // holds.
    vq::kmdf::SetupPacket read{0xC1, 1, 0, 0, 1060};
    EXPECT_EQ(device.Control(read, block.data()).transferred, 1060u);
    EXPECT_EQ(block[Layout::MasterVolume], 12);
    EXPECT_EQ(Word(block, Layout::SlotGain(5, 3)), 0xFE00);
    EXPECT_EQ(device.StateBlock(), block);
}

TEST(InterfaceStateTest, ANewModeShowsAfterTheReenumeration)
{
    struct Case
    {
        const char* model;
        uint8_t mode;
        uint8_t adat;
        size_t routes;
    };
    // nimbra2 starts with no ADAT channels, 4 records and 6 slots: mode 2 brings 8 ADAT channels
    // and 8 records, and mode 1 brings 4 channels and 6 records. morvane in mode 0 drops from 8
    // channels and 10 records to none and 6. quorvel stays at 0 in mode 2.
    for (Case c : {Case{"nimbra2", 2, 8, 8}, Case{"nimbra2", 1, 4, 6}, Case{"morvane", 0, 0, 6},
                   Case{"quorvel", 2, 0, 6}})
    {
        RecordingPort port;
        vq::sim::Uac2Device device(vq::sim::Preset(c.model));
        device.Attach(&port);
        const Bytes before = device.StateBlock();
        EXPECT_EQ(VendorWrite(device, VendorRequestCode::Global, GlobalValue::Mode, 0, {c.mode}).status,
                  vq::nt::Success);
        // The write only asks the port to re-enumerate; the block stays as it was until the detach
        // and re-attach below build the block for the new mode.
        EXPECT_EQ(port.reenumerations, 1) << c.model;
        EXPECT_EQ(device.StateBlock(), before) << c.model;
        device.Attach(nullptr);
        // Attach after Attach(nullptr) is a new enumeration, and that is where the staged mode is
        // applied.
        device.Attach(&port);
        const Bytes after = device.StateBlock();
        EXPECT_EQ(after[Layout::Adat + Layout::AdatField::Count], c.adat) << c.model;
        EXPECT_EQ(RoutesOf(after).records.size(), c.routes) << c.model;
        // The slot count moves by exactly the change in ADAT channels, so nimbra2 in mode 2 goes
        // from 6 to 6 + 8 − 0 = 14.
        EXPECT_EQ(RoutesOf(after).slots.size(),
                  RoutesOf(before).slots.size() + c.adat - before[Layout::Adat + Layout::AdatField::Count])
            << c.model;
    }
}

TEST(InterfaceStateTest, SettingsOutliveAReenumeration)
{
    RecordingPort port;
    vq::sim::Uac2Device device(vq::sim::Preset("nimbra2"));
    device.Attach(&port);
    // Mute is set, then mode 0xFF re-enumerates without choosing a mode.
    VendorWrite(device, VendorRequestCode::Global, GlobalValue::MasterMute, 0, {1});
    VendorWrite(device, VendorRequestCode::Global, GlobalValue::Mode, 0, {0xFF});
    device.Attach(nullptr);
    device.Attach(&port);
    // The mute bit 0x40 reads back in the master volume byte beside the preset's 29, so that byte
    // holds both settings and survives the re-attach; the ADAT count stays 0 because no mode was
    // chosen.
    EXPECT_EQ(device.StateBlock()[Layout::MasterVolume], 0x40 | 29);
    EXPECT_EQ(device.StateBlock()[Layout::Adat + Layout::AdatField::Count], 0);
}

} // namespace
