// The interface's state block: what each vendor OUT request changes in it, byte-exact, the mode
// request, and the blocks that the family's presets start with.
#include <gtest/gtest.h>

#include <map>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/InterfaceState.h>
#include <vq/sim/Uac2Device.h>

namespace
{

using Bytes = std::vector<uint8_t>;
using vq::sim::ApplyVendorSetting;

struct SettingCase
{
    const char* name;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    Bytes data;
    uint8_t fill; // every byte of the block before the request
    std::map<size_t, uint8_t> changed;
};

const SettingCase SettingCases[] = {
    {"sync source", 1, 2, 0, {3}, 0x00, {{8, 0x30}}},
    {"sync source cleared", 1, 2, 0, {0}, 0xFF, {{8, 0x8F}}},
    {"sample-rate converter", 1, 3, 0, {2}, 0x00, {{11, 0x20}}},
    {"clock output", 1, 4, 0, {2}, 0x00, {{10, 0x40}}},
    {"front-panel meters", 1, 5, 0, {3}, 0x00, {{11, 0xC0}}},
    {"identify", 1, 6, 0, {1}, 0x00, {{8, 0x80}}},
    {"master volume", 1, 7, 0, {25}, 0x00, {{9, 25}}},
    {"master volume beyond the table", 1, 7, 0, {30}, 0x00, {}},
    {"master mute", 1, 8, 0, {1}, 0x00, {{9, 0x40}}},
    {"master mute off", 1, 8, 0, {0}, 0xFF, {{9, 0xBF}}},
    {"master lock", 1, 9, 0, {1}, 0x00, {{9, 0x80}}},
    {"LED brightness", 1, 10, 0, {15}, 0x00, {{11, 0x0F}}},
    {"store settings", 1, 14, 0, {}, 0x00, {}},
    {"input type microphone, input 2", 2, 2, 1, {1}, 0x00, {{28, 0x01}}},
    {"input type line clears detect", 2, 2, 0, {0}, 0xFF, {{24, 0xF8}}},
    {"input type detect, input 6", 2, 2, 5, {3}, 0x00, {{1044, 0x04}}},
    {"Clipshield", 2, 3, 2, {1}, 0x00, {{19, 0x04}}},
    {"phase", 2, 4, 3, {1}, 0x00, {{36, 0x08}}},
    {"phantom power, input 7", 2, 5, 6, {1}, 0x00, {{1048, 0x10}}},
    {"filter", 2, 6, 0, {2}, 0x00, {{27, 0x02}}},
    {"mid plus side, pair 2", 2, 7, 2, {1}, 0x00, {{16, 0x40}}},
    {"pad, input 5", 2, 8, 4, {1}, 0x00, {{1040, 0x20}}},
    {"microphone gain, input 6", 2, 9, 5, {0x2A}, 0x00, {{1045, 0x2A}}},
    {"instrument gain", 2, 10, 1, {0x11}, 0x00, {{30, 0x11}}},
    {"line input level", 2, 11, 7, {1}, 0x00, {{18, 0x80}}},
    {"line output level", 2, 12, 0, {1}, 0x00, {{59, 0x01}}},
    {"output follows the master volume", 2, 13, 3, {1}, 0x00, {{100, 0x08}}},
    {"Kestrum", 2, 14, 0, {1}, 0x00, {{1014, 0x01}}},
    {"analogue channel 8", 2, 5, 8, {1}, 0x00, {}},
    {"mid plus side of pair 4", 2, 7, 4, {1}, 0x00, {}},
    {"digital input type", 3, 1, 0, {1}, 0x00, {{102, 0x01}}},
    {"digital output type", 3, 2, 0, {1}, 0x00, {{102, 0x08}}},
    {"digital word length", 3, 3, 0, {5}, 0x00, {{102, 0x50}}},
    {"digital output rate", 3, 4, 0, {5}, 0x00, {{103, 0x05}}},
    {"digital output rate beyond 192 kHz", 3, 4, 0, {6}, 0x00, {}},
    {"digital output sync", 3, 5, 0, {3}, 0x00, {{103, 0x18}}},
    {"digital output follows the master volume", 3, 6, 0, {1}, 0x00, {{103, 0x80}}},
    {"ADAT output follows the master volume", 5, 1, 6, {1}, 0x00, {{139, 0x40}}},
    {"route gain, record 3", 4, 1, 0xFF03, {0x00, 0xFF}, 0x00, {{426, 0x00}, {427, 0xFF}}},
    {"source gain, slot 19 of record 0", 4, 1, 0x1300, {0x00, 0xFF}, 0x00, {{256, 0x00}, {257, 0xFF}}},
    {"gain without its second byte", 4, 1, 0xFF00, {0x05}, 0x00, {}},
    {"source solo, slot 2 of record 1", 4, 2, 0x0201, {1}, 0x00, {{270, 0x80}}},
    {"route mute, record 3", 4, 3, 0xFF03, {1}, 0x00, {{429, 0x08}}},
    {"source mute, slot 0 of record 0", 4, 3, 0x0000, {1}, 0x00, {{178, 0x40}}},
    {"mixer defeated, record 9", 4, 4, 0xFF09, {1}, 0x00, {{933, 0x10}}},
    {"source pan", 4, 5, 0x0100, {40}, 0x00, {{183, 0x28}}},
    {"source pan beyond right", 4, 5, 0x0100, {41}, 0x00, {}},
    {"pair balance, pair 9", 4, 6, 0x0900, {20}, 0x00, {{251, 0x14}}},
    {"pair linked, pair 9", 4, 7, 0x0900, {1}, 0x00, {{251, 0x40}}},
    {"monitored, record 2", 4, 8, 0xFF02, {1}, 0x00, {{345, 0x20}}},
    {"route follows record 4", 4, 9, 0x0007, {4}, 0x00, {{764, 0x04}}},
    {"route follows record 2 over other header bits", 4, 9, 0x0007, {2}, 0xFF, {{764, 0xC2}}},
    {"route follows record 10", 4, 9, 0x0007, {10}, 0x00, {}},
    {"record 10", 4, 3, 0xFF0A, {1}, 0x00, {}},
    {"slot 20", 4, 3, 0x1400, {1}, 0x00, {}},
    {"pair 10", 4, 7, 0x0A00, {1}, 0x00, {}},
    {"an unknown request", 7, 1, 0, {1}, 0x00, {}},
};

TEST(InterfaceStateTest, EveryVendorSettingChangesExactlyItsOwnBits)
{
    for (const SettingCase& c : SettingCases)
    {
        Bytes block(vq::sim::StateBlockSize, c.fill);
        Bytes expected = block;
        for (auto [offset, byte] : c.changed)
            expected[offset] = byte;
        auto outcome = ApplyVendorSetting(block, c.request, c.value, c.index, c.data.data(), c.data.size());
        EXPECT_FALSE(outcome.reenumerate) << c.name;
        for (size_t offset = 0; offset < block.size(); ++offset)
            ASSERT_EQ(block[offset], expected[offset]) << c.name << ", byte " << offset;
    }
}

TEST(InterfaceStateTest, ASettingBeyondAShortBlockIsDropped)
{
    Bytes block(20, 0);
    uint8_t on = 1;
    ApplyVendorSetting(block, 2, 14, 0, &on, 1);
    ApplyVendorSetting(block, 3, 6, 0, &on, 1);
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
    for (Case c : {Case{0, true, 0}, Case{1, true, 1}, Case{2, true, 2}, Case{0xFF, true, std::nullopt},
                   Case{3, false, std::nullopt}})
    {
        Bytes block(vq::sim::StateBlockSize, 0);
        auto outcome = ApplyVendorSetting(block, 1, 11, 0, &c.data, 1);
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
    std::vector<int> slots;
};

uint16_t Word(const Bytes& block, size_t offset)
{
    return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

Routes RoutesOf(const Bytes& block)
{
    Routes routes;
    for (int record = 0; record < 10; ++record)
    {
        uint16_t header = Word(block, 176 + 84 * record);
        if ((header & 0x8000) == 0)
            continue;
        EXPECT_EQ(header & 0x3F, record);
        routes.records.emplace_back(record, header >> 6 & 0x1F);
        if (routes.records.size() == 1)
            for (int slot = 0; slot < 20; ++slot)
                if ((Word(block, 178 + 84 * record + 4 * slot) & 0x8000) != 0)
                    routes.slots.push_back(slot);
    }
    return routes;
}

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
        ASSERT_EQ(block.size(), vq::sim::StateBlockSize) << c.model;
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), Bytes(c.firmware.begin(), c.firmware.end()))
            << c.model;
        EXPECT_EQ(block[16], c.inputs) << c.model;
        EXPECT_EQ(block[56], c.outputs) << c.model;
        EXPECT_EQ(block[120], c.adat) << c.model;
        EXPECT_EQ(block[24], c.inputType) << c.model;
        EXPECT_EQ(block[9], 29) << c.model;             // 0 dB
        EXPECT_EQ(block[11], 8) << c.model;             // LED "Bright"
        EXPECT_EQ(block[14], 1) << c.model;             // box number
        EXPECT_EQ(Word(block, 102), 0x0150) << c.model; // 24 bit, 48 kHz
        auto routes = RoutesOf(block);
        EXPECT_EQ(routes.records, c.records) << c.model;
        EXPECT_EQ(routes.slots, c.slots) << c.model;
        EXPECT_EQ(description.identity, c.identity) << c.model;
    }
}

TEST(InterfaceStateTest, ARouteRecordStartsDefeatedWithThePlaybackPairLinked)
{
    const Bytes block = vq::sim::Preset("nimbra2").stateBlock;
    const Bytes record0(block.begin() + 174, block.begin() + 174 + 84);
    Bytes expected(84, 0);
    expected[3] = 0x90; // present, mixer defeated, output code 0, follows itself
    for (int slot : {0, 1, 8, 9})
    {
        expected[4 + 4 * slot + 1] = 0x94; // present, pan 20
        expected[6 + 4 * slot + 1] = 0x80; // -128 dB
    }
    expected[4 + 4 * 18 + 1] = 0xD4; // linked, balance 20
    expected[4 + 4 * 19 + 1] = 0x94;
    for (int slot = 10; slot < 18; ++slot)
    {
        expected[4 + 4 * slot + 1] = 0x14; // the ADAT sources, absent without ADAT channels
        expected[6 + 4 * slot + 1] = 0x80;
    }
    EXPECT_EQ(record0, expected);
    EXPECT_EQ(Word(block, 176 + 84 * 7), 0x9000 | 18 << 6 | 7);
    EXPECT_EQ(Word(block, 176 + 84 * 3), 0x1000 | 10 << 6 | 3); // ADAT 1/2, absent
}

class RecordingPort final : public vq::kmdf::UsbPort
{
public:
    void Reenumerate() override { ++reenumerations; }
    vq::kmdf::BusClock& Clock() override { return clock; }
    int reenumerations = 0;
    vq::kmdf::BusClock clock;
};

vq::kmdf::ControlOutcome VendorWrite(vq::sim::Uac2Device& device, uint8_t request, uint16_t value,
                                     uint16_t index, Bytes data)
{
    vq::kmdf::SetupPacket setup{0x41, request, value, index, static_cast<uint16_t>(data.size())};
    return device.Control(setup, data.data());
}

TEST(InterfaceStateTest, ASettingShowsInTheNextStateBlockRead)
{
    RecordingPort port;
    vq::sim::Uac2Device device(vq::sim::Preset("quorvel"));
    device.Attach(&port);
    EXPECT_EQ(VendorWrite(device, 1, 7, 0, {12}).status, vq::nt::Success);
    EXPECT_EQ(VendorWrite(device, 4, 1, 0x0305, {0x00, 0xFE}).transferred, 2u);
    Bytes block(1060);
    vq::kmdf::SetupPacket read{0xC1, 1, 0, 0, 1060};
    EXPECT_EQ(device.Control(read, block.data()).transferred, 1060u);
    EXPECT_EQ(block[9], 12);
    EXPECT_EQ(Word(block, 174 + 84 * 5 + 6 + 4 * 3), 0xFE00);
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
    for (Case c : {Case{"nimbra2", 2, 8, 8}, Case{"nimbra2", 1, 4, 6}, Case{"morvane", 0, 0, 6},
                   Case{"quorvel", 2, 0, 6}})
    {
        RecordingPort port;
        vq::sim::Uac2Device device(vq::sim::Preset(c.model));
        device.Attach(&port);
        const Bytes before = device.StateBlock();
        EXPECT_EQ(VendorWrite(device, 1, 11, 0, {c.mode}).status, vq::nt::Success);
        EXPECT_EQ(port.reenumerations, 1) << c.model;
        EXPECT_EQ(device.StateBlock(), before) << c.model;
        device.Attach(nullptr);
        device.Attach(&port);
        const Bytes after = device.StateBlock();
        EXPECT_EQ(after[120], c.adat) << c.model;
        EXPECT_EQ(RoutesOf(after).records.size(), c.routes) << c.model;
        EXPECT_EQ(RoutesOf(after).slots.size(), RoutesOf(before).slots.size() + c.adat - before[120])
            << c.model;
    }
}

TEST(InterfaceStateTest, SettingsOutliveAReenumeration)
{
    RecordingPort port;
    vq::sim::Uac2Device device(vq::sim::Preset("nimbra2"));
    device.Attach(&port);
    VendorWrite(device, 1, 8, 0, {1});
    VendorWrite(device, 1, 11, 0, {0xFF});
    device.Attach(nullptr);
    device.Attach(&port);
    EXPECT_EQ(device.StateBlock()[9], 0x40 | 29);
    EXPECT_EQ(device.StateBlock()[120], 0);
}

} // namespace
