/*
 * Checks ParseScenario, which reads a scenario's JSON text into a Scenario holding the clock mode,
 * named driver parameters and a list of interfaces. Each interface begins as a copy of a preset,
 * which is a default one when no "preset" is named, and the JSON's own keys then override that
 * preset's fields. The parser also derives some fields, such as the eight identity bytes from
 * serial and product. Bootloader contents and level motion are parsed in the same pass. On
 * malformed text it returns false and leaves a reason in the error string.
 */
#include <gtest/gtest.h>

#include <vq/sim/Scenario.h>

namespace
{

TEST(ScenarioTest, InterfacesStartFromTheirPresetAndTakeOverrides)
{
    vq::sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(vq::sim::ParseScenario(R"({
        "clock": "realtime",
        "parameters": {"FramesPerUrb": 3},
        "interfaces": [
            {"name": "desk", "loopback": true, "loopbackDelay": 20},
            {"name": "rack", "preset": "sefira", "serial": "00007", "rates": [[44100, 48000, 0]],
             "identity": "0700000800000000", "quirks": {"clockSelector": false, "bInterval": 4,
             "rawConfiguration": "09 02 09 00 00 01 00 80 fa"}}
        ]})",
                                       scenario, error))
        << error;
    // The clock word "realtime" selects BusClock's RealTime mode. "stepped" is the only other word
    // the refusal messages allow.
    EXPECT_EQ(scenario.clock, vq::kmdf::BusClock::Mode::RealTime);
    // Parameters land in a name-keyed map, so at() throws if the key were dropped rather than
    // reading a default.
    EXPECT_EQ(scenario.parameters.at("FramesPerUrb"), 3u);
    ASSERT_EQ(scenario.interfaces.size(), 2u);
    // "desk" names no preset yet gets product 0x0102, which is the default preset's value.
    EXPECT_EQ(scenario.interfaces[0].productId, 0x0102);
    EXPECT_EQ(scenario.interfaces[0].name, "desk");
    EXPECT_TRUE(scenario.interfaces[0].loopback);
    EXPECT_EQ(scenario.interfaces[0].loopbackDelay, 20u);
    // Keys left out keep the preset's value: no loopback, and a delay of 64 as shown next.
    EXPECT_FALSE(scenario.interfaces[1].loopback);
    EXPECT_EQ(scenario.interfaces[1].loopbackDelay, 64u);
    const auto& rack = scenario.interfaces[1];
    EXPECT_EQ(rack.productId, 0x0108);
    EXPECT_EQ(rack.serial, "00007");
    ASSERT_EQ(rack.rates.size(), 1u);
    // Each rate is a [min, max, res] triple. [44100, 48000, 0] gives max 48000.
    EXPECT_EQ(rack.rates[0].max, 48000u);
    // A given "identity" hex string is used as is rather than derived. Its first byte, 07, reads
    // back as 7.
    EXPECT_EQ(rack.identity[0], 7);
    EXPECT_FALSE(rack.quirks.clockSelector);
    EXPECT_EQ(rack.quirks.bInterval, 4);
    // rawConfiguration is optional and is filled here from nine space-separated hex bytes.
    EXPECT_EQ(rack.quirks.rawConfiguration->size(), 9u);
}

// Derivation as traced below. Serial "00300" is 300 = 0x012C, written low byte first into bytes 0
// and 1. Byte 3 follows the product's low byte: 2 under nimbra2, and 7 once productId 263 (0x0107)
// overrides it.
TEST(ScenarioTest, TheIdentityFollowsTheSerialAndProductUnlessGiven)
{
    vq::sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(vq::sim::ParseScenario(R"({"interfaces": [
            {"name": "a", "preset": "nimbra2", "serial": "00300"},
            {"name": "b", "preset": "nimbra2", "productId": 263},
            {"name": "c", "preset": "bootloader", "serial": "00005"},
            {"name": "d", "preset": "morvane", "adatChannels": 4, "adatPorts": false}
        ]})",
                                       scenario, error))
        << error;
    using Identity = std::array<uint8_t, 8>;
    EXPECT_EQ(scenario.interfaces[0].identity, (Identity{0x2C, 0x01, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(scenario.interfaces[1].identity, (Identity{42, 0, 0, 7, 0, 0, 0, 0}));
    // The bootloader preset with serial "00005" likewise puts 5 in byte 0 and 2 in byte 3.
    EXPECT_EQ(scenario.interfaces[2].identity, (Identity{5, 0, 0, 2, 0, 0, 0, 0}));
    // "adatChannels" is written into the state block itself, at offset 120, rather than kept as a
    // separate field.
    EXPECT_EQ(scenario.interfaces[3].stateBlock[120], 4);
    EXPECT_FALSE(scenario.interfaces[3].adatPorts);
}

// The modules map is keyed by selector, written in decimal ("2") or hex ("0x100"). A module is
// given either as named fields or as raw hex of 56 bytes.
TEST(ScenarioTest, ABootloaderTakesItsFirmwareModulesAndFaults)
{
    vq::sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(
        vq::sim::ParseScenario(R"({"interfaces": [{"name": "boot", "preset": "bootloader", "bootloader": {
            "firmware": {"name": "Quorvel", "timestamp": "0xffffffffffffffff", "versionMajor": 2, "imageCount": 3},
            "modules": {"2": {"name": "Lanyo AD8", "boardId": 26, "reserved": "0102030405060708"},
                        "0x100": "0000000000000000000000000000000000000000000000000000000000001a00000000000000000000000000000000000000000000000000"},
            "faults": [{"step": "block", "mode": "fail", "skip": 2, "count": -1},
                       {"step": "launch", "status": "0xC0000001", "usbdStatus": 0}]}}]})",
                               scenario, error))
        << error;
    const auto& boot = *scenario.interfaces[0].bootloader;
    EXPECT_EQ(vq::sim::FirmwareName(boot.firmware), "Quorvel");
    // An all-ones timestamp counts as uninitialised, so HoldsFirmware reports no image even though
    // a name and version are set.
    EXPECT_EQ(boot.firmware.timestamp, FirmwareHeader::UninitialisedTimestamp);
    EXPECT_FALSE(vq::sim::HoldsFirmware(boot.firmware));
    EXPECT_EQ(boot.firmware.versionMajor, 2);
    // Firmware fields left out stay zero: versionMinor was never given.
    EXPECT_EQ(boot.firmware.versionMinor, 0);
    EXPECT_EQ(boot.firmware.imageCount, 3u);
    ASSERT_EQ(boot.modules.size(), 2u);
    EXPECT_EQ(boot.modules.at(2).header.boardId, 26);
    EXPECT_EQ(boot.modules.at(2).reserved[7], 8);
    // The 0x100 module came as raw bytes, so its boardId and timestamp are read out of that byte
    // image rather than set by key.
    EXPECT_EQ(boot.modules.at(0x100).header.boardId, 0x1A);
    EXPECT_EQ(boot.modules.at(0x100).header.timestamp, 0u);
    ASSERT_EQ(boot.faults.size(), 2u);
    EXPECT_EQ(boot.faults[0].step, vq::sim::BootStep::Block);
    // Mode "fail" stands for the fixed FailureStatus; the other accepted mode is "refuse".
    EXPECT_EQ(boot.faults[0].status, vq::sim::BootFault::FailureStatus);
    EXPECT_EQ(boot.faults[0].skip, 2);
    // A count of -1 is kept as given, meaning the fault never runs out.
    EXPECT_EQ(boot.faults[0].count, -1);
    EXPECT_EQ(boot.faults[1].step, vq::sim::BootStep::Launch);
    EXPECT_EQ(boot.faults[1].usbdStatus, 0u);
    // A fault with no "count" fires once.
    EXPECT_EQ(boot.faults[1].count, 1);
}

// Hex strings such as "0x8000" are accepted for a level. A null level means the meter is not held
// at any level while its overload flag is still held.
TEST(ScenarioTest, LevelsMoveAndHoldAsTheScenarioSays)
{
    vq::sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(vq::sim::ParseScenario(R"({"interfaces": [{"name": "desk", "levels": {
            "shape": "ramp", "period": 500, "floor": -60.5, "overloadAbove": -1,
            "hold": [{"meter": "adatOut", "channel": 7, "level": "0x8000", "overload": true},
                     {"meter": "headphone", "channel": 1, "overload": false, "level": null}]}}]})",
                                       scenario, error))
        << error;
    const auto& desk = scenario.interfaces[0];
    // The shape word maps to the enum; "period" is read as milliseconds and
    // "floor"/"overloadAbove" as dB.
    EXPECT_EQ(desk.levels.shape, vq::sim::LevelMotion::Shape::Ramp);
    EXPECT_EQ(desk.levels.periodMs, 500u);
    EXPECT_EQ(desk.levels.floorDb, -60.5);
    EXPECT_EQ(desk.levels.overloadDb, -1.0);
    ASSERT_EQ(desk.fixedLevels.size(), 2u);
    // Held levels are keyed by the (meter, channel) pair, so one meter can hold several channels.
    const auto& adat = desk.fixedLevels.at({vq::sim::Meter::AdatOut, 7});
    EXPECT_EQ(adat.level, 0x8000);
    EXPECT_EQ(adat.overload, true);
    const auto& headphone = desk.fixedLevels.at({vq::sim::Meter::Headphone, 1});
    // The level is optional and empty here because the JSON gave null.
    EXPECT_FALSE(headphone.level);
    EXPECT_EQ(headphone.overload, false);
    // Presets start with motion off, so levels only move when a scenario asks.
    EXPECT_EQ(vq::sim::Preset("nimbra2").levels.shape, vq::sim::LevelMotion::Shape::Off);
}

// Each case needs only the expected reason as a substring of the error, so surrounding context in
// the message is free to change.
TEST(ScenarioTest, MalformedScenariosAreRefusedWithAReason)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    // The table mixes syntax errors, bad words, wrong byte lengths and out-of-range numbers. For
    // instance, the 31-character firmware name exceeds the 30-byte limit by one.
    for (
        Case c :
        {Case{"{", "parse error"}, Case{R"({"clock": "fast"})", "clock"},
         Case{R"({"interfaces": [{"identity": "0102"}]})", "8 bytes"},
         Case{R"({"interfaces": [{"stateBlock": "zz"}]})", "hex"},
         Case{R"({"interfaces": [{"rates": [[1, 2]]}]})", "[min, max, res]"},
         Case{
             R"({"interfaces": [{"bootloader": {"firmware": {"name": "0123456789012345678901234567890"}}}]})",
             "a firmware name holds at most 30 bytes"},
         Case{R"({"interfaces": [{"bootloader": {"firmware": "00"}}]})",
              "a firmware header must hold 48 bytes"},
         Case{R"({"interfaces": [{"bootloader": {"modules": {"1": "00"}}}]})",
              "a module's information must hold 56 bytes"},
         Case{R"({"interfaces": [{"bootloader": {"modules": {"x": {}}}}]})",
              "\"selector\" must be a whole number from 0 to 16777215"},
         Case{R"({"interfaces": [{"bootloader": {"faults": [{"step": "erase"}]}}]})",
              "no bootloader step \"erase\""},
         Case{R"({"interfaces": [{"bootloader": {"faults": [{"step": "block", "mode": "explode"}]}}]})",
              "a fault's \"mode\" is \"refuse\" or \"fail\""},
         Case{R"({"interfaces": [{"bootloader": {"faults": [{"mode": "fail"}]}}]})", "missing \"step\""},
         Case{R"({"interfaces": [{"levels": {"shape": "square"}}]})",
              "a level \"shape\" is \"off\", \"sine\" or \"ramp\""},
         Case{R"({"interfaces": [{"levels": {"period": 0}}]})",
              "\"period\" must be a whole number from 1 to 3600000"},
         Case{R"({"interfaces": [{"levels": {"floor": 3}}]})", "\"floor\" must be a level from -96 to 0 dB"},
         Case{R"({"interfaces": [{"levels": {"hold": [{"meter": "volume", "channel": 0}]}}]})",
              "no meter \"volume\""},
         Case{R"({"interfaces": [{"levels": {"hold": [{"meter": "headphone", "channel": 2}]}}]})",
              "\"channel\" must be a whole number from 0 to 1"},
         Case{R"({"interfaces": [{"levels": {"hold": [{"meter": "input", "channel": 0, "overload": 1}]}}]})",
              "\"overload\" must be true, false or null"}})
    {
        // A fresh Scenario and error per case keeps one case's partial parse from leaking into the
        // next.
        vq::sim::Scenario scenario;
        std::string error;
        EXPECT_FALSE(vq::sim::ParseScenario(c.text, scenario, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
