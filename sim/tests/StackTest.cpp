// The process-wide stack: a scenario file named by the environment, and the request log file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/kmdf/NtStatus.h>
#include <vq/sim/Stack.h>

namespace
{

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The scenario and log paths are read from the environment, so both variables are set before the
// first call to Instance in this test, and the scenario file is complete before that call.
TEST(StackTest, TheEnvironmentNamesTheScenarioAndTheRequestLog)
{
    // The process id in the folder name keeps test processes running at the same time from sharing
    // files.
    auto folder = std::filesystem::temp_directory_path() / ("vq_sim_stack_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto scenario = folder / "scenario.json";
    auto log = folder / "requests.jsonl";
    // The temporary ofstream is destroyed at the end of this statement, so the scenario is flushed
    // and closed before the stack can read it: one interface named desk, with FramesPerUrb set to
    // 3.
    std::ofstream(scenario) << R"({"parameters": {"FramesPerUrb": 3},
        "interfaces": [{"name": "desk", "preset": "ombrel", "serial": "00009"}]})";
    ::setenv("VQ_SIM_SCENARIO", scenario.c_str(), 1);
    ::setenv("VQ_SIM_REQUEST_LOG", log.c_str(), 1);

    auto& stack = vq::sim::Stack::Instance();
    auto paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    ASSERT_EQ(paths.size(), 1u);
    vq::kmdf::FileId file;
    ASSERT_EQ(stack.Io().Open(paths[0], false, file), vq::nt::Success);
    uint8_t settings[2] = {};
    // The first byte of the reply is the scenario's FramesPerUrb, 3, which shows the parameters
    // block reached the interface.
    auto result = stack.Io().DeviceIoControl(file, IOCTL_GET_URB_SETTINGS, nullptr, 0, settings, 2, nullptr);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(settings[0], 3);
    uint8_t state[16];
    // Only the logged request matters here: its setup c1 01 0000 0000 1000 carries wLength 0x0010,
    // which is 16 bytes, the size of the state buffer.
    stack.Io().DeviceIoControl(file, IOCTL_READ_STATE_BLOCK, nullptr, 0, state, sizeof state, nullptr);
    stack.Io().Close(file);

    // The file named by VQ_SIM_REQUEST_LOG already holds the requests before any explicit write.
    std::string text = ReadFile(log);
    EXPECT_NE(text.find(R"({"interface":"desk","sequence":)"), std::string::npos);
    EXPECT_NE(text.find(R"("setup":"c101000000001000")"), std::string::npos) << text;
    // WriteRequestLog must write the same lines to another path, byte for byte.
    ASSERT_TRUE(stack.WriteRequestLog((folder / "copy.jsonl").string()));
    EXPECT_EQ(ReadFile(folder / "copy.jsonl"), text);

    EXPECT_TRUE(stack.Unplug("desk"));
    EXPECT_TRUE(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE).empty());
    EXPECT_TRUE(stack.Replug("desk"));
    EXPECT_EQ(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE).size(), 1u);
    std::string error;
    // After the replug, desk exists again, so a second scenario that names it is refused with an
    // error.
    EXPECT_FALSE(stack.LoadScenario(R"({"interfaces": [{"name": "desk"}]})", error));
    EXPECT_NE(error.find("exists already"), std::string::npos);
    // Reset leaves the process-wide stack with no interfaces, so the next test starts empty and
    // loads its own scenario.
    stack.Reset();
    EXPECT_TRUE(stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE).empty());
    std::filesystem::remove_all(folder);
}

TEST(StackTest, InjectedFailuresReachTheNamedInterface)
{
    auto& stack = vq::sim::Stack::Instance();
    std::string error;
    ASSERT_TRUE(stack.LoadScenario(R"({"interfaces": [{"name": "inject", "preset": "nimbra2"}]})", error))
        << error;
    EXPECT_FALSE(stack.InjectFailure("nobody", {}, vq::nt::EndOfFile, 1, 0));
    ASSERT_TRUE(
        stack.InjectFailure("inject", {.bmRequestType = 0xC1, .bRequest = 1}, vq::nt::EndOfFile, 1, 0));
    auto paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    ASSERT_EQ(paths.size(), 1u);
    vq::kmdf::FileId file;
    ASSERT_EQ(stack.Io().Open(paths[0], false, file), vq::nt::Success);
    std::vector<uint8_t> state(1060);
    // The driver answers an end of file with the mode request and its one-byte success.
    auto result =
        stack.Io().DeviceIoControl(file, IOCTL_READ_STATE_BLOCK, nullptr, 0, state.data(), 1060, nullptr);
    EXPECT_EQ(result.status, vq::nt::Success);
    EXPECT_EQ(result.information, 1u);
    stack.Io().Close(file);
    stack.Bus().WaitForPnp();
    EXPECT_EQ(stack.Bus().Report(*stack.Find("inject")).enumerations, 2u);

    ASSERT_TRUE(
        stack.InjectFailure("inject", {.bRequest = 0}, vq::nt::Unsuccessful, -1, vq::nt::UsbdStallPid));
    EXPECT_TRUE(stack.ClearFailures("inject"));
    paths = stack.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    ASSERT_EQ(stack.Io().Open(paths.at(0), false, file), vq::nt::Success);
    uint8_t header[5] = {0, 0x31, 0, 0x40, 0};
    uint8_t identity[8] = {};
    result = stack.Io().DeviceIoControl(file, IOCTL_VENDOR_READ, header, 5, identity, 8, nullptr);
    EXPECT_EQ(result.information, 8u);
    EXPECT_EQ(identity[3], 2);
    stack.Io().Close(file);
    stack.Reset();
}

} // namespace
