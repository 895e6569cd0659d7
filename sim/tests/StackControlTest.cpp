// The stack's control commands as the control pipe runs them: one JSON line in, one JSON line out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <halvex/StateBlockLayout.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/Hex.h>
#include <vq/sim/StackControl.h>

namespace
{

namespace Layout = Halvex::StateBlockLayout;

using nlohmann::json;

// Drives the control commands through the same text entry point the pipe uses, against the
// process-wide Stack. Resetting in both SetUp and TearDown means each test starts empty and leaves
// nothing plugged for the next, since every test shares that one instance.
class StackControlTest : public ::testing::Test
{
protected:
    void SetUp() override { stack.Reset(); }
    void TearDown() override { stack.Reset(); }

    // Serialises the command to one JSON line and parses the one-line reply, so each test goes
    // through the pipe's text form.
    json Run(const json& command) { return json::parse(vq::sim::RunControlCommand(stack, command.dump())); }

    // Fails the test when "ok" is not true and shows the command and reply. It still returns the
    // reply, so callers can read fields from it.
    json Ok(const json& command)
    {
        json reply = Run(command);
        EXPECT_EQ(reply["ok"], true) << command.dump() << " -> " << reply.dump();
        return reply;
    }

    // A reference to the singleton, not an owned stack: whatever a test leaves behind outlives the
    // fixture unless Reset clears it.
    vq::sim::Stack& stack = vq::sim::Stack::Instance();
};

TEST_F(StackControlTest, PlugListUnplugReplugAndRemove)
{
    // The plug reply reports the name and the new device-interface path, which later steps compare
    // against.
    const json plugged = Ok(
        {{"command", "plug"},
         {"interface", {{"name", "desk"}, {"preset", "ombrel"}, {"serial", "00300"}, {"adatChannels", 4}}}});
    EXPECT_EQ(plugged["name"], "desk");
    const std::string path = plugged["path"];
    // Plugging publishes exactly one UAC2 interface path, the same one the reply named.
    EXPECT_EQ(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE), std::vector<std::string>{path});
    // "adatChannels" writes the ADAT count into the live state block at plug time.
    EXPECT_EQ(stack.Find("desk")->StateBlock()[Layout::Adat + Layout::AdatField::Count], 4);

    json listed = Ok({{"command", "list"}});
    // The list entry carries the product and serial from the plug and counts enumerations, 1 after
    // the first plug.
    EXPECT_EQ(listed["interfaces"], json::array({{{"name", "desk"},
                                                  {"plugged", true},
                                                  {"path", path},
                                                  {"productId", 263},
                                                  {"serial", "00300"},
                                                  {"enumerations", 1}}}));
    Ok({{"command", "unplug"}, {"name", "desk"}});
    EXPECT_TRUE(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE).empty());
    // An unplugged interface stays listed but with an empty path.
    EXPECT_EQ(Ok({{"command", "list"}})["interfaces"][0]["path"], "");
    // Replug restores the same path, not a new one.
    EXPECT_EQ(Ok({{"command", "replug"}, {"name", "desk"}})["path"], path);
    Ok({{"command", "remove"}, {"name", "desk"}});
    EXPECT_TRUE(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE).empty());
    // Remove drops the interface from the list entirely, unlike unplug.
    EXPECT_EQ(Ok({{"command", "list"}})["interfaces"], json::array());
    // "load" takes a whole scenario. "desk" can be reused here because remove freed the name.
    Ok({{"command", "load"}, {"scenario", {{"interfaces", {{{"name", "desk"}, {"preset", "sefira"}}}}}}});
    EXPECT_EQ(stack.Find("desk")->Description().productId, 0x0108);
}

// Sets state bytes with and without a mask, then checks the request log. Only bits set in the mask
// come from the data: "ff" under "80" changes bit 7 alone and byte 8 reads 0x80. An offset may be
// a hex string: "0x18" is byte 24.
TEST_F(StackControlTest, StateBytesThroughAMaskAndTheRequestLog)
{
    Ok({{"command", "plug"}, {"interface", {{"name", "desk"}}}});
    Ok({{"command", "setStateBytes"}, {"name", "desk"}, {"offset", 8}, {"data", "ff"}, {"mask", "80"}});
    Ok({{"command", "setStateBytes"}, {"name", "desk"}, {"offset", "0x18"}, {"data", "3412"}});
    const auto block = stack.Find("desk")->StateBlock();
    EXPECT_EQ(block[Layout::SyncSource], 0x80);
    // "3412" lands at offsets 24 and 25 in the order written, so the field reads 0x1234
    // little-endian.
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Records], 0x34);
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Records + 1], 0x12);
    // The dump uses two hex digits per byte, so characters 16 to 23 are bytes 8 to 11: the masked
    // 0x80 followed by three preset bytes.
    EXPECT_EQ(
        Ok({{"command", "stateBlock"}, {"name", "desk"}})["stateBlock"].get<std::string>().substr(16, 8),
        "801d0008");

    // Opens the device through Io directly, as the driver's client would, rather than by a control
    // command.
    auto paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    vq::kmdf::FileId file;
    ASSERT_EQ(stack.Io().Open(paths.at(0), false, file), vq::nt::Success);
    // Emptying the log first leaves only the next vendor write to inspect.
    Ok({{"command", "clearRequests"}});
    const uint8_t message[] = {1, 10, 0, 0, 0, 5};
    stack.Io().DeviceIoControl(file, IOCTL_VENDOR_WRITE, message, sizeof message, nullptr, 0, nullptr);
    stack.Io().Close(file);
    const json requests = Ok({{"command", "requests"}, {"name", "desk"}, {"clear", true}})["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["interface"], "desk");
    // The eight setup bytes come from the message: bRequest 1 and wValue 10 (0x000a), then wIndex
    // 0 and a length of one for the trailing data byte 5. Status is rendered as 0x-prefixed hex.
    EXPECT_EQ(requests[0]["setup"], "41010a0000000100");
    EXPECT_EQ(requests[0]["data"], "05");
    EXPECT_EQ(requests[0]["status"], "0x00000000");
    // "clear" emptied the log after the previous read, and a "requests" with no name still finds
    // nothing.
    EXPECT_EQ(Ok({{"command", "requests"}})["requests"], json::array());
}

TEST_F(StackControlTest, InjectedFailuresAndTheSteppedClock)
{
    Ok({{"command", "plug"}, {"interface", {{"name", "desk"}}}});
    // The match picks the vendor read of wValue 0x0031; the header at 545 sends exactly that. A
    // count of -1 keeps failing until cleared.
    Ok({{"command", "fail"},
        {"name", "desk"},
        {"match", {{"bRequest", 0}, {"wValue", "0x0031"}}},
        {"status", "0xC0000001"},
        {"usbdStatus", "0xC0000004"},
        {"count", -1}});
    auto paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    vq::kmdf::FileId file;
    ASSERT_EQ(stack.Io().Open(paths.at(0), false, file), vq::nt::Success);
    uint8_t header[5] = {0, 0x31, 0, 0x40, 0};
    uint8_t identity[8];
    // The injected 0xC0000001 comes back as the request's Unsuccessful status.
    EXPECT_EQ(stack.Io().DeviceIoControl(file, IOCTL_VENDOR_READ, header, 5, identity, 8, nullptr).status,
              vq::nt::Unsuccessful);
    Ok({{"command", "clearFailures"}, {"name", "desk"}});
    EXPECT_EQ(stack.Io().DeviceIoControl(file, IOCTL_VENDOR_READ, header, 5, identity, 8, nullptr).status,
              vq::nt::Success);
    stack.Io().Close(file);

    // The interface is plugged with no clock setting, so the clock is stepped and moves only when
    // told. Advancing 80 then lands exactly 80 on.
    const uint64_t before = Ok({{"command", "clock"}})["microframe"];
    EXPECT_EQ(Ok({{"command", "clock"}})["mode"], "stepped");
    EXPECT_EQ(Ok({{"command", "advance"}, {"microframes", 80}})["microframe"], before + 80);
}

TEST_F(StackControlTest, TheBootloaderShowsWhatItHoldsAndTakesFirmwareModulesAndFaults)
{
    // The bootloader preset already holds a named image. Its hex is 96 digits, one 48-byte header,
    // and it starts with no modules and no images.
    Ok({{"command", "plug"}, {"interface", {{"name", "boot"}, {"preset", "bootloader"}}}});
    json held = Ok({{"command", "bootloader"}, {"name", "boot"}});
    EXPECT_EQ(held["firmware"]["name"], "Nimbra 2");
    EXPECT_EQ(held["firmware"]["timestamp"], 1700000000);
    EXPECT_EQ(held["firmware"]["hex"].get<std::string>().size(), 96u);
    EXPECT_EQ(held["modules"], json::object());
    EXPECT_EQ(held["images"], json::array());

    Ok({{"command", "setBootloader"},
        {"name", "boot"},
        {"firmware", {{"name", "Morvane"}, {"timestamp", 1}, {"versionMajor", 2}}},
        {"modules", {{"2", {{"name", "Lanyo"}, {"boardId", 26}}}}}});
    held = Ok({{"command", "bootloader"}, {"name", "boot"}});
    EXPECT_EQ(held["firmware"]["name"], "Morvane");
    EXPECT_EQ(held["modules"]["2"]["boardId"], 26);
    // Unset module fields default to zero, here eight reserved bytes as 16 digits.
    EXPECT_EQ(held["modules"]["2"]["reserved"], "0000000000000000");
    // A null module value deletes that selector.
    Ok({{"command", "setBootloader"}, {"name", "boot"}, {"modules", {{"2", nullptr}}}});
    EXPECT_EQ(Ok({{"command", "bootloader"}, {"name", "boot"}})["modules"], json::object());

    // A refused launch, then one that restarts the interface as the model its firmware names.
    Ok({{"command", "bootFault"}, {"name", "boot"}, {"step", "launch"}});
    auto paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    vq::kmdf::FileId file;
    ASSERT_EQ(stack.Io().Open(paths.at(0), false, file), vq::nt::Success);
    // One vendor write sent twice. The launch fault, lacking a count, fails only the first.
    const uint8_t launch[5] = {0, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(stack.Io().DeviceIoControl(file, IOCTL_VENDOR_WRITE, launch, 5, nullptr, 0, nullptr).status,
              vq::nt::Unsuccessful);
    EXPECT_EQ(stack.Io().DeviceIoControl(file, IOCTL_VENDOR_WRITE, launch, 5, nullptr, 0, nullptr).status,
              vq::nt::Success);
    stack.Io().Close(file);
    // The relaunch re-enumerates the device asynchronously, so the test waits for Plug and Play
    // before listing.
    stack.Bus().WaitForPnp();
    const json listed = Ok({{"command", "list"}})["interfaces"][0];
    EXPECT_EQ(listed["productId"], 0x0106);
    // The restart counts as a second enumeration.
    EXPECT_EQ(listed["enumerations"], 2);
    // After launch the interface is no longer a bootloader, so bootloader commands are refused.
    EXPECT_EQ(Run({{"command", "bootloader"}, {"name", "boot"}})["error"], "\"boot\" has no bootloader");
    EXPECT_EQ(Run({{"command", "clearBootFaults"}, {"name", "boot"}})["error"], "\"boot\" has no bootloader");
}

// Drives level motion from bus time, then holds and clears levels. A 100 ms period is 800
// microframes at eight per millisecond.
TEST_F(StackControlTest, LevelsMoveInBusTimeAndHoldWhereSet)
{
    Ok({{"command", "plug"}, {"interface", {{"name", "desk"}, {"preset", "morvane"}}}});
    EXPECT_EQ(
        Ok({{"command", "levels"}, {"name", "desk"}, {"shape", "ramp"}, {"period", 100}, {"floor", -40}}),
        (json{{"ok", true}, {"shape", "ramp"}, {"period", 100}, {"floor", -40.0}, {"overloadAbove", -0.5}}));
    const uint64_t now = Ok({{"command", "clock"}})["microframe"];
    // Stepping to the next multiple of 800 aligns with a period start. 792 more is 0.99 of the
    // period, where the ramp from -40 dB has climbed to -0.4 dB.
    Ok({{"command", "advance"}, {"microframes", 800 - now % 800 + 792}}); // 0.99 of a period: -0.4 dB
    std::vector<uint8_t> block =
        vq::sim::ParseHex(Ok({{"command", "stateBlock"}, {"name", "desk"}})["stateBlock"].get<std::string>());
    // << binds tighter than |, so this reads the two bytes as a little-endian word.
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Levels] |
                  block[Layout::AnalogInput + Layout::AnalogInputField::Levels + 1] << 8,
              62585);
    // -0.4 dB lies above the -0.5 dB threshold, so channel 0's overload bit is set.
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0x01);

    // A held level overrides the motion for that channel: input 0 reads 100 with no overload.
    Ok({{"command", "setLevel"},
        {"name", "desk"},
        {"meter", "input"},
        {"channel", 0},
        {"level", 100},
        {"overload", false}});
    block =
        vq::sim::ParseHex(Ok({{"command", "stateBlock"}, {"name", "desk"}})["stateBlock"].get<std::string>());
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Levels] |
                  block[Layout::AnalogInput + Layout::AnalogInputField::Levels + 1] << 8,
              100);
    EXPECT_EQ(block[Layout::AnalogInput + Layout::AnalogInputField::Overload], 0x00);
    Ok({{"command", "clearLevels"}, {"name", "desk"}});
    EXPECT_EQ(Ok({{"command", "levels"}, {"name", "desk"}, {"shape", "off"}})["shape"], "off");
    block =
        vq::sim::ParseHex(Ok({{"command", "stateBlock"}, {"name", "desk"}})["stateBlock"].get<std::string>());
    // With holds cleared and motion off, the block returns byte for byte to the preset's.
    EXPECT_EQ(block, vq::sim::Preset("morvane").stateBlock);
}

// Each reply must equal exactly {ok: false, error}, so the wording of each reason is fixed. Errors
// passed up from parsing carry a prefix naming what was not done, such as "interface not
// plugged:".
TEST_F(StackControlTest, RefusalsNameTheirReason)
{
    Ok({{"command", "plug"}, {"interface", {{"name", "desk"}}}});
    struct Case
    {
        const char* command;
        const char* error;
    };
    for (const Case c : {
             // Raw text rather than Run, since some cases are not valid JSON or not objects.
             Case{R"(nonsense)", "not a JSON object"},
             Case{R"([1, 2])", "a command is a JSON object"},
             Case{R"({"name": "desk"})", "missing \"command\""},
             Case{R"({"command": 7})", "\"command\" must be a string"},
             Case{R"({"command": "fly"})", "unknown command \"fly\""},
             Case{R"({"command": "unplug"})", "missing \"name\""},
             Case{R"({"command": "unplug", "name": "rack"})", "no interface named \"rack\""},
             Case{R"({"command": "replug", "name": "desk"})", "\"desk\" is plugged already"},
             Case{R"({"command": "plug", "interface": {"name": "desk"}})",
                  "interface not plugged: an interface named desk exists already"},
             Case{R"({"command": "plug", "interface": {"name": "x", "identity": "01"}})",
                  "interface not plugged: identity must hold 8 bytes"},
             Case{R"({"command": "load", "scenario": {"clock": "fast"}})",
                  "scenario not loaded: clock is \"stepped\" or \"realtime\""},
             Case{R"({"command": "setStateBytes", "name": "desk", "offset": 1060, "data": "00"})",
                  "bytes 1060 to 1060 lie outside the 1060-byte state block"},
             Case{R"({"command": "setStateBytes", "name": "desk", "offset": -1, "data": "00"})",
                  "\"offset\" must be a whole number from 0 to 65535"},
             Case{R"({"command": "setStateBytes", "name": "desk", "offset": "0x1z", "data": "00"})",
                  "\"offset\" must be a whole number from 0 to 65535"},
             Case{R"({"command": "setStateBytes", "name": "desk", "offset": 0, "data": ""})",
                  "\"data\" must hold at least one byte"},
             Case{R"({"command": "setStateBytes", "name": "desk", "offset": 0, "data": "0"})",
                  "\"data\": odd number of hex digits: 0"},
             Case{
                 R"({"command": "setStateBytes", "name": "desk", "offset": 0, "data": "00", "mask": "ffff"})",
                 "\"mask\" must hold as many bytes as \"data\""},
             Case{R"({"command": "fail", "name": "desk", "status": 1, "count": 0})",
                  "\"count\" must be -1 (until cleared) or from 1 to 1000000"},
             Case{R"({"command": "fail", "name": "desk", "status": 4294967296})",
                  "\"status\" must be a whole number from 0 to 4294967295"},
             Case{R"({"command": "advance", "microframes": 1000001})",
                  "\"microframes\" must be a whole number from 0 to 1000000"},
             Case{R"({"command": "bootloader", "name": "desk"})", "\"desk\" has no bootloader"},
             Case{R"({"command": "levels", "name": "desk", "overloadAbove": "high"})",
                  "levels not changed: \"overloadAbove\" must be a level from -96 to 0 dB"},
             Case{R"({"command": "setLevel", "name": "desk", "meter": "input", "channel": 8, "level": 1})",
                  "level not held: \"channel\" must be a whole number from 0 to 7"},
             Case{
                 R"({"command": "setLevel", "name": "desk", "meter": "input", "channel": 0, "level": 65536})",
                 "level not held: \"level\" must be a whole number from 0 to 65535"},
             Case{R"({"command": "bootFault", "name": "desk", "step": "block"})",
                  "\"desk\" has no bootloader"},
             Case{R"({"command": "bootFault", "name": "desk", "step": "erase"})",
                  "no fault added: no bootloader step \"erase\""},
             Case{R"({"command": "setBootloader", "name": "desk", "firmware": "00"})",
                  "bootloader not changed: a firmware header must hold 48 bytes"},
         })
    {
        // The reply is parsed whole and compared, so any extra field in a refusal fails the case.
        const json reply = json::parse(vq::sim::RunControlCommand(stack, c.command));
        EXPECT_EQ(reply, (json{{"ok", false}, {"error", c.error}})) << c.command;
    }
}

} // namespace
