// The test build of the driver on the real kernel driver in a host process of its own: asiohost.exe
// runs a scenario script, and its simulated stack comes from the scenario file that VQ_SIM_SCENARIO
// names, as it would for any program that loads vq_simstack.dll.
#include "../DriverDlls.h"
#include "../HostScript.h"
#include "../RealTimeRun.h"
#include "SimHostFixture.h"
#include "SimStack.h"

#include <vq/sim/SimStackApi.h>

#include <asio/Asio.h>
#include <asiohost/DriverRegistration.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using namespace asio_test;
using namespace Vorq::AsioHost;

// On the registration that every test of this program shares (SimHostFixture.h).
class SimHostProcess : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SimBuildRegistration().Result(), S_OK); }

    HostScript host;
};

TEST_F(SimHostProcess, AScenarioStreamsThroughTheRealKernelDriverInItsOwnProcess)
{
    // The host's process streams on a stack of its own; the machine is measured on this process's,
    // with the same desk streaming.
    const DeskSetup desk;
    ASSERT_TRUE(LoadScenario(DeskScenario(desk)));
    const std::optional<std::string> busy = TooBusyForRealTime();
    VqSimReset();
    if (busy)
        GTEST_SKIP() << *busy;
    const std::wstring scenario = host.TempFile(L"scenario.json", DeskScenario(desk));
    const HostProcessResult run = host.Run("load Halvex USB Audio Class 2.0\n"
                                           "init\n"
                                           "getChannels\n"
                                           "createBuffers inputs=all outputs=all size=preferred\n"
                                           "start\n"
                                           "waitBuffers 200\n"
                                           "getSamplePosition\n"
                                           "loopback\n"
                                           "stop\n"
                                           "disposeBuffers\n"
                                           "release\n",
                                           L"VQ_SIM_SCENARIO", scenario);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    std::string error;
    const std::optional<HostLog> log = host.Log(&error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->Named("init")[0].result, ASIOTrue);
    EXPECT_EQ(log->Named("getChannels")[0].Value("inputs"), 8);
    EXPECT_EQ(log->Named("createBuffers")[0].result, ASE_OK);
    const auto switches = log->Named("bufferSwitchTimeInfo");
    ASSERT_GE(switches.size(), 200u);
    EXPECT_EQ(switches[0].Value("index"), 0);
    EXPECT_EQ(switches[1].Value("samplePosition"), 768);
    EXPECT_GE(log->Named("getSamplePosition")[0].ValueOr("samplePosition", 0), 199 * 768);
    const auto loopback = log->Named("loopback");
    ASSERT_EQ(loopback.size(), 8u);
    // Every sample of every input at one round trip, within a millisecond of the latencies, but for
    // the host's output of the cycle before at a switch the host's log shows past its pump. The bus
    // clock of the host's process cannot be read from here: its switches' lateness is the run's figure.
    const StreamGeometry geometry{768, 48000, desk.framesPerUrb};
    const RunFigures figures{geometry, TimeSwitches(geometry, *log), {}};
    std::vector<LoopbackChecker::Channel> heard;
    for (const LogEntry& input : loopback)
    {
        EXPECT_EQ(input.Value("locked"), 1) << input.ValueOr("input", -1);
        EXPECT_EQ(input.Value("source"), input.Value("input"));
        EXPECT_GE(input.ValueOr("frames", 0), 190 * 768);
        heard.push_back(HeardIn(input));
    }
    const Attribution attribution = Attribute(figures, heard);
    ASSERT_NO_FATAL_FAILURE(ExpectAttributed(figures, attribution));
    if (IsSkipped())
        return;
    for (const LogEntry& input : loopback)
    {
        if (attribution.unexplained.empty() && attribution.staleAtLateSwitches.empty())
        {
            EXPECT_EQ(input.ValueOr("inPhase", 0), input.ValueOr("frames", -1)) << input.ValueOr("input", -1);
        }
        const int64_t latencies = 818 + 1920;
        EXPECT_LE(std::llabs(input.ValueOr("prevailing", 0) - latencies), 48);
    }
}

} // namespace
