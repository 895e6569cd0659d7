// The simulated stack of another process, driven through its control pipe: a program of its own runs the
// stack (sim_control_child), and this test plugs and unplugs interfaces, changes state blocks and reads
// the request log while that program sees the notices on its GUI thread and talks to the interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

#include "ChildProcess.h"

namespace
{

using sim_test::ChildProcess;
using vq::sim::RemoteStack;

// Each test gets its own pipe name, child program and client; the fields are built in the order
// declared, so `pipe` holds its unique name before `child` and `stack` are given it.
class RemoteStackTest : public ::testing::Test
{
protected:
    // The child's "ready" line comes before Connect, so the pipe is served when the client opens
    // it; a failed assertion here stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "ready");
        const vq::sim::RemoteResult connected = stack.Connect();
        ASSERT_TRUE(connected) << connected.error;
    }

    // Falls back to an empty string when the reply carries no "path", so a failed plug shows up as
    // a failed comparison further on.
    std::string Path(const vq::sim::RemoteResult& plugged)
    {
        return plugged.reply.value("path", std::string());
    }

    const std::wstring pipe = RemoteStack::UniqueName();
    // The child learns the pipe name under RemoteStack::ControlVariable, which is how it serves
    // the same pipe that `stack` connects to.
    ChildProcess child{L"sim_control_child.exe", RemoteStack::ControlVariable, pipe};
    RemoteStack stack{pipe};
};

// Every plug, unplug, replug, remove, load and reset makes the child print one line. The lines are
// read in order, so a line left unread would shift every later comparison.
TEST_F(RemoteStackTest, PlugsAndUnplugsReachTheProgramsDeviceChangePathOnItsGuiThread)
{
    const auto plugged = stack.Plug({{"name", "desk"}, {"preset", "morvane"}, {"serial", "00007"}});
    ASSERT_TRUE(plugged) << plugged.error;
    const std::string path = Path(plugged);
    // The product id in the path matches the product=0x0106 that the child reports for the morvane
    // preset.
    EXPECT_NE(path.find("pid_0106"), std::string::npos) << path;
    EXPECT_EQ(child.ReadLine(), "arrival " + path + " product=0x0106 interfaces=1 gui");

    const auto listed = stack.List();
    ASSERT_TRUE(listed) << listed.error;
    ASSERT_EQ(listed.reply["interfaces"].size(), 1u);
    EXPECT_EQ(listed.reply["interfaces"][0]["serial"], "00007");
    EXPECT_EQ(listed.reply["interfaces"][0]["plugged"], true);

    ASSERT_TRUE(stack.Unplug("desk"));
    EXPECT_EQ(child.ReadLine(), "removal " + path + " interfaces=0 gui");
    // Unplugging a name that is already unplugged is refused with text. Replug then brings back
    // the same path.
    const auto unplugTwice = stack.Unplug("desk");
    EXPECT_EQ(unplugTwice.error, "\"desk\" is not plugged");
    ASSERT_TRUE(stack.Replug("desk"));
    EXPECT_EQ(child.ReadLine(), "arrival " + path + " product=0x0106 interfaces=1 gui");

    // A name freed by removal takes another model; a second interface joins the first.
    ASSERT_TRUE(stack.Remove("desk"));
    EXPECT_EQ(child.ReadLine(), "removal " + path + " interfaces=0 gui");
    const auto loader = stack.Plug({{"name", "desk"}, {"preset", "bootloader"}, {"serial", "00007"}});
    ASSERT_TRUE(loader) << loader.error;
    EXPECT_EQ(child.ReadLine(), "arrival " + Path(loader) + " product=0x0100 interfaces=1 gui");
    ASSERT_TRUE(
        stack.Load({{"interfaces", {{{"name", "rack"}, {"preset", "sefira"}, {"serial", "00011"}}}}}));
    // The rack joins desk, so the count is two; only the tail is checked because the rack's path
    // is not known here.
    const auto rack = child.ReadLine();
    EXPECT_NE(rack.value_or("").find("product=0x0108 interfaces=2 gui"), std::string::npos)
        << rack.value_or("");

    // With two interfaces plugged, Reset gives two removal lines: the first must begin with
    // "removal " (rfind at 0 gives 0 only for a prefix) and the second must leave none.
    ASSERT_TRUE(stack.Reset());
    EXPECT_EQ(child.ReadLine().value_or("").rfind("removal ", 0), 0u);
    EXPECT_NE(child.ReadLine().value_or("").find("interfaces=0 gui"), std::string::npos);
}

TEST_F(RemoteStackTest, StateBlockChangesAndTheRequestLogCrossTheProcessByteForByte)
{
    ASSERT_TRUE(stack.Plug({{"name", "desk"}, {"preset", "nimbra2"}}));
    ASSERT_TRUE(child.ReadLine());
    ASSERT_TRUE(stack.ClearRequests("desk"));

    // The identify light (byte 8 bit 7) alone, and the ADAT channel count as a whole byte.
    ASSERT_TRUE(stack.SetStateBytes("desk", 8, {0xFF}, {0x80}));
    ASSERT_TRUE(stack.SetStateBytes("desk", 120, {0x04}));
    child.Send("state 8 4");
    EXPECT_EQ(child.ReadLine(), "state 801d0008");
    child.Send("state 120 1");
    EXPECT_EQ(child.ReadLine(), "state 04");

    child.Send("write 010a00000005"); // LED brightness 5
    EXPECT_EQ(child.ReadLine(), "write ok");
    std::vector<vq::sim::ControlRecord> records;
    // Passing true empties the log as it reads, so the next Requests call finds no records.
    ASSERT_TRUE(stack.Requests("desk", records, true));
    // Each "state" query by the child reads the whole block (wLength 0x0424 = 1060), so the two
    // queries and the write make three records.
    ASSERT_EQ(records.size(), 3u);
    using Setup = std::array<uint8_t, 8>;
    EXPECT_EQ(records[0].setup, (Setup{0xC1, 0x01, 0, 0, 0, 0, 0x24, 0x04}));
    EXPECT_EQ(records[0].data.size(), 1060u);
    EXPECT_EQ(records[0].data[8], 0x80);
    EXPECT_EQ(records[2].setup, (Setup{0x41, 0x01, 0x0A, 0, 0, 0, 1, 0}));
    EXPECT_EQ(records[2].data, std::vector<uint8_t>{5});
    EXPECT_EQ(records[2].sequence, records[1].sequence + 1);
    ASSERT_TRUE(stack.Requests("desk", records));
    EXPECT_TRUE(records.empty());

    std::vector<uint8_t> block;
    ASSERT_TRUE(stack.StateBlock("desk", block));
    ASSERT_EQ(block.size(), 1060u);
    // The write of brightness 5 has reached the block: the low four bits of byte 11 read 5.
    EXPECT_EQ(block[11] & 0x0F, 5);
    block[9] = 0x40; // master mute, volume step 0
    ASSERT_TRUE(stack.SetStateBlock("desk", block));
    child.Send("state 9 1");
    EXPECT_EQ(child.ReadLine(), "state 40");

    // The block's last index is 1059, so two bytes from there overrun by one, and the whole call
    // is refused.
    const auto outside = stack.SetStateBytes("desk", 1059, {1, 2});
    EXPECT_EQ(outside.error, "bytes 1059 to 1060 lie outside the 1060-byte state block");
}

TEST_F(RemoteStackTest, MetersMoveWithTheBusClockAndHoldWhereSet)
{
    ASSERT_TRUE(stack.Plug(
        {{"name", "desk"}, {"preset", "nimbra2"}, {"levels", {{"shape", "ramp"}, {"period", 100}}}}));
    ASSERT_TRUE(child.ReadLine());
    const auto motion = stack.SetLevelMotion("desk", {{"floor", -40}});
    ASSERT_TRUE(motion) << motion.error;
    EXPECT_EQ(motion.reply["shape"], "ramp");
    const uint64_t now = stack.Call({{"command", "clock"}}).reply["microframe"];
    // At 8 microframes a millisecond, a period of 100 ms is 800 microframes. The advance ends 792
    // into a period, whatever the clock reads: from 1234 it advances 800-434+792 = 1158 to 2392,
    // which is 8 short of 2400.
    ASSERT_TRUE(stack.Advance(800 - now % 800 + 792)); // 0.99 of a period: -0.4 dB on input 1
    child.Send("state 16 4");
    EXPECT_EQ(child.ReadLine(), "state 02010000"); // two inputs, input 1 overloads
    child.Send("state 40 2");
    // The meter word is read low byte first: 79 f4 is 0xF479 = 62585.
    EXPECT_EQ(child.ReadLine(), "state 79f4"); // 62585
    ASSERT_TRUE(stack.HoldLevel("desk", "input", 0, 0x1234, false));
    child.Send("state 16 2");
    EXPECT_EQ(child.ReadLine(), "state 0200");
    child.Send("state 40 2");
    // Holding input 0 at 0x1234 with no overload clears the lamp in byte 17 and puts 34 12 in the
    // word.
    EXPECT_EQ(child.ReadLine(), "state 3412");
    ASSERT_TRUE(stack.ReleaseLevels("desk"));
    ASSERT_TRUE(stack.SetLevelMotion("desk", {{"shape", "off"}}));
    child.Send("state 40 2");
    // With the hold released and the motion off, the meter shows the block's own value, 0.
    EXPECT_EQ(child.ReadLine(), "state 0000");
    EXPECT_EQ(stack.HoldLevel("desk", "volume", 0, 1).error, "level not held: no meter \"volume\"");
}

TEST_F(RemoteStackTest, InjectedFailuresAndErrorsAnswerWithTheirText)
{
    ASSERT_TRUE(stack.Plug({{"name", "desk"}}));
    ASSERT_TRUE(child.ReadLine());
    // One failure is injected, so only the first matching write fails and the second goes through.
    ASSERT_TRUE(stack.InjectFailure("desk", {.bRequest = 1, .wValue = 10}, 0xC0000001, 1, 0xC0000004));
    child.Send("write 010a00000005");
    EXPECT_EQ(child.ReadLine(), "write error 31"); // ERROR_GEN_FAILURE
    child.Send("write 010a00000005");
    EXPECT_EQ(child.ReadLine(), "write ok");

    EXPECT_EQ(stack.Unplug("nobody").error, "no interface named \"nobody\"");
    EXPECT_EQ(stack.Call({{"command", "fly"}}).error, "unknown command \"fly\"");
    EXPECT_EQ(stack.Plug({{"name", "desk"}}).error,
              "interface not plugged: an interface named desk exists already");
    // The child is new for each test, so its clock reads 8 after the first advance of 8.
    EXPECT_EQ(stack.Advance(8).reply["microframe"], 8);
    // The connection stays usable after every refusal.
    EXPECT_TRUE(stack.Ping());
}

TEST_F(RemoteStackTest, ABootloaderLaunchedFromTheProgramComesBackAsItsModel)
{
    const auto plugged = stack.Plug({{"name", "boot"}, {"preset", "bootloader"}, {"serial", "00031"}});
    ASSERT_TRUE(plugged);
    EXPECT_EQ(child.ReadLine(), "arrival " + Path(plugged) + " product=0x0100 interfaces=1 gui");
    ASSERT_TRUE(
        stack.SetBootloader("boot", {{"firmware", {{"name", "Quorvel"}, {"timestamp", 1770000000}}}}));
    // With a fault on the launch step, the first launch write times out and the second goes
    // through. The bootloader then leaves, and the launched model arrives with the same serial and
    // no bootloader of its own.
    ASSERT_TRUE(stack.AddBootFault("boot", {{"step", "launch"}, {"mode", "fail"}}));
    child.Send("write 0000ffffff");
    EXPECT_EQ(child.ReadLine(), "write error 121"); // ERROR_SEM_TIMEOUT: the interface did not answer
    child.Send("write 0000ffffff");
    EXPECT_EQ(child.ReadLine(), "write ok");
    EXPECT_EQ(child.ReadLine(), "removal " + Path(plugged) + " interfaces=0 gui");
    const auto arrival = child.ReadLine();
    ASSERT_TRUE(arrival);
    EXPECT_NE(arrival->find("pid_0105#00031#"), std::string::npos) << *arrival;
    EXPECT_NE(arrival->find(" product=0x0105 interfaces=1 gui"), std::string::npos) << *arrival;
    EXPECT_EQ(stack.Bootloader("boot").error, "\"boot\" has no bootloader");
}

TEST_F(RemoteStackTest, SeveralClientsAtOnceAndTheEndOfTheProcess)
{
    // A second client on the same pipe shares the child's interfaces, and disconnecting it leaves
    // the first client connected.
    RemoteStack second(pipe);
    ASSERT_TRUE(second.Connect());
    ASSERT_TRUE(second.Plug({{"name", "desk"}}));
    ASSERT_TRUE(stack.List());
    EXPECT_EQ(stack.List().reply["interfaces"].size(), 1u);
    second.Disconnect();
    EXPECT_TRUE(stack.Ping());

    child.Send("quit");
    // The first line after "quit" is read but left unchecked; "bye" and a zero exit code follow.
    // After that, the client reports the pipe closed and cannot connect again.
    EXPECT_TRUE(child.ReadLine());
    EXPECT_EQ(child.ReadLine(), "bye");
    EXPECT_EQ(child.Finish(), 0u);
    EXPECT_EQ(stack.Ping().error, "the process under test closed the control pipe");
    EXPECT_FALSE(stack.Connected());
    EXPECT_NE(stack.Connect(200).error.find("no control pipe \\\\.\\pipe\\vq-sim-"), std::string::npos);
}

} // namespace
