// The reset scenarios (../ResetScenarios.h) on the real kernel driver: a host streams the test build of
// the driver on the simulated desk in real time, its outputs looped to its inputs, and the control path
// is a device object of the control application on the same interface.
#include "../ResetScenarios.h"
#include "ResetCodes.h"
#include "SimHostFixture.h"

#include <devicelib/Device.h>
#include <vq/sim/SimStackApi.h>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

class SimHostChanges : public SimHostTest,
                       public ResetStand,
                       public testing::WithParamInterface<ResetScenario>
{
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        if (HasFatalFailure())
            return;
        if (const auto busy = TooBusyForRealTime())
            GTEST_SKIP() << *busy;
        ASSERT_NO_FATAL_FAILURE(LoadAndStart());
        ASSERT_TRUE(host.WaitForBufferSwitches(20, 5000));
    }

    void TearDown() override
    {
        host.Close();
        SimHostTest::TearDown();
    }

    const Values& StandValues() const override
    {
        static const Values values{44100, 768, 1024, {5, Vorq::ClientEndedCode, Vorq::HalfRefusedCode},
                                   200,   60};
        return values;
    }
    Host& StreamingHost() override { return host; }
    void LoadAndStart() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
        ASSERT_NO_FATAL_FAILURE(CreateAllAndStart(host));
    }
    std::unique_ptr<Device> ControlDevice() override { return std::make_unique<Device>(path.c_str()); }
    void Unplug() override { ASSERT_TRUE(VqSimUnplug(DeskName)); }
    void Replug() override
    {
        ASSERT_TRUE(VqSimReplug(DeskName));
        ASSERT_TRUE(WaitForInterface(2000));
    }
    void ExpectAudioIntact(long bufferSize) override
    {
        ASSERT_NO_FATAL_FAILURE(ExpectLoopback(host, 8, 50 * static_cast<uint64_t>(bufferSize)));
    }

    Host host;
};

TEST_P(SimHostChanges, Scenario)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
}

INSTANTIATE_TEST_SUITE_P(OnTheSimulatedStack, SimHostChanges, testing::ValuesIn(ResetScenarios()),
                         [](const testing::TestParamInfo<ResetScenario>& info) { return info.param.name; });

} // namespace
