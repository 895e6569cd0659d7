// The reset scenarios (ResetScenarios.h) on the fake kernel: a host streams the test build of the driver
// on its real-time clock with the loopback on, and the control application reaches the same kernel.
#include "DriverDllFixture.h"
#include "HostChecks.h"
#include "ResetCodes.h"
#include "ResetScenarios.h"

#include <devicelib/Device.h>

namespace
{

using namespace Vorq;
using namespace asio_test;
using namespace Vorq::AsioHost;

class HostReset : public StreamingHostTest,
                  public ResetStand,
                  public testing::WithParamInterface<ResetScenario>
{
protected:
    void SetUp() override
    {
        StreamingHostTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadAndStart());
        ASSERT_TRUE(host.WaitForBufferSwitches(20, 5000));
    }

    const Values& StandValues() const override
    {
        // The fake kernel ends a removed client's waits, never its attachment alone.
        static const Values values{96000, 256, 384, {5, Vorq::HalfRefusedCode}, 100, 40};
        return values;
    }
    Host& StreamingHost() override { return host; }
    void LoadAndStart() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadAndInit(host));
        ASSERT_EQ(host.CreateBuffers(EveryChannel()), ASE_OK);
        ASSERT_EQ(host.Start(), ASE_OK);
    }
    std::unique_ptr<Device> ControlDevice() override
    {
        return std::make_unique<Device>(setup.path.c_str(), Kernel());
    }
    void Unplug() override { Kernel().Unplug(setup.path); }
    void Replug() override { Kernel().Plug(setup); }
    void ExpectAudioIntact(long) override { EXPECT_EQ(host.Loopback(0).errors, 0u); }

    Host host;
};

TEST_P(HostReset, Scenario)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
}

INSTANTIATE_TEST_SUITE_P(OnTheFakeKernel, HostReset, testing::ValuesIn(ResetScenarios()),
                         [](const testing::TestParamInfo<ResetScenario>& info) { return info.param.name; });

} // namespace
