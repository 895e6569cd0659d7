// The test build of the driver in a separate host process, asiohost.exe, as a scenario file runs it.
#include "DriverDllFixture.h"
#include "HostScript.h"

namespace
{

using namespace asio_test;
using namespace Vorq::AsioHost;

// asiohost.exe with the fake kernel of its own process set up by VQ_FAKE_UAC.
constexpr wchar_t FakeKernelVariable[] = L"VQ_FAKE_UAC";
// HostScript::Run sets this variable only around the one run and removes it afterwards, so the
// fake kernel's setup reaches asiohost.exe without lasting in the test process.
constexpr wchar_t FakeKernelSetup[] = L"plug,loopback,realtime,patient";

using HostProcess = HostScriptTest<TestBuildDll>;

// The script streams twice, 200 buffers and then 50, so the log must hold at least 250
// bufferSwitchTimeInfo entries across both rounds.
TEST_F(HostProcess, AScenarioStreamsThroughTheDriverInItsOwnProcess)
{
    const HostProcessResult run = host.Run("load Halvex USB Audio Class 2.0\n"
                                           "init\n"
                                           "getDriverName\n"
                                           "getChannelInfo all\n"
                                           "createBuffers inputs=all outputs=all size=preferred\n"
                                           "start\n"
                                           "waitBuffers 200\n"
                                           "getSamplePosition\n"
                                           "stop\n"
                                           "start\n"
                                           "waitBuffers 50\n"
                                           "stop\n"
                                           "disposeBuffers\n"
                                           "release\n",
                                           FakeKernelVariable, FakeKernelSetup);
    // On a non-zero exit code the host process's output is printed with the failure.
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    std::string error;
    // A missing or unreadable log gives no value, and the reason comes back in error.
    const std::optional<HostLog> log = host.Log(&error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->Named("init")[0].result, ASIOTrue);
    EXPECT_EQ(log->Named("getDriverName")[0].text, "Halvex USB Audio Class 2.0");
    // One getChannelInfo entry per channel in each direction: 8 inputs and 8 outputs give 16.
    EXPECT_EQ(log->Named("getChannelInfo").size(), 16u);
    EXPECT_EQ(log->Named("createBuffers")[0].result, ASE_OK);
    const auto switches = log->Named("bufferSwitchTimeInfo");
    ASSERT_GE(switches.size(), 250u);
    // The first two switches name halves 0 and 1, and the second starts one 256-sample buffer on
    // from position 0.
    EXPECT_EQ(switches[0].Value("index"), 0);
    EXPECT_EQ(switches[1].Value("index"), 1);
    EXPECT_EQ(switches[1].Value("samplePosition"), 256);
    const auto position = log->Named("getSamplePosition");
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(position[0].result, ASE_OK);
    // The position of the switch just counted by the host may not have been advanced yet.
    EXPECT_GE(position[0].ValueOr("samplePosition", 0), 199 * 256);
    // The position is a whole number of buffers; for example 199 * 256 = 50944, and 50944 % 256 =
    // 0.
    EXPECT_EQ(position[0].ValueOr("samplePosition", 0) % 256, 0);
}

TEST_F(HostProcess, TheDriverIsListedUnderItsName)
{
    // The host lists each registered driver as its name, a tab and its class identifier, one per
    // line, so a substring search is enough.
    const HostProcessResult run = RunHostProcess(ProgramFolder(), L"--list");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.output.find("Halvex USB Audio Class 2.0\t{877CB412-747E-44C7-BC35-3AC22EE35642}"),
              std::string::npos)
        << run.output;
}

} // namespace
