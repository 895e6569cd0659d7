// Reset requests: a rate change asks the host for one reset, and the host sets the stream up again
// on its own thread the way hosts do.
#include "FakeAsioDriver.h"
#include "FakeDriverFixture.h"
#include "HostLogAnalysis.h"

#include <asiohost/Host.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using namespace Vorq::AsioHost;
using namespace asiohost_test;

// Every test starts with the fake loaded, initialised and holding buffers for all inputs and
// outputs, but not streaming.
class HostReset : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps gtest from running the test body, so no test runs
        // against a half-built host.
        ASSERT_EQ(registration.Result(), S_OK);
        ASSERT_TRUE(host.Load(FakeAsioName));
        ASSERT_EQ(host.Init(), ASIOTrue);
        request.inputs.all = true;
        request.outputs.all = true;
        ASSERT_EQ(host.CreateBuffers(request), ASE_OK);
    }
    void TearDown() override
    {
        // The rate lives in the (fake) hardware; leave it as the next test expects it.
        host.Close();
        // Close drops the driver, so it is loaded again by class id only to put the rate back; if
        // this load fails, the rate stays changed for later tests.
        ASSERT_TRUE(host.LoadClass(FakeAsioClass));
        host.SetSampleRate(FakeAsioDefaultRate);
    }

    // Calls that began once the first entry of that name had begun.
    std::vector<std::string> CallsSince(const std::string& marker)
    {
        // Takes a copy of the entries so that a driver thread still logging cannot change the list
        // while it is searched.
        const std::vector<LogEntry> entries = host.Log().Entries();
        // Only the first entry with the marker's name counts. If there is none, at stays at end
        // and the result is empty; that is what NothingHappensWithoutAPendingRequest relies on.
        const auto at =
            std::find_if(entries.begin(), entries.end(), [&](const LogEntry& e) { return e.name == marker; });
        std::vector<std::string> names;
        for (const LogEntry& entry : entries)
            if (at != entries.end() && entry.kind == EntryKind::Call && entry.start >= at->start)
                names.push_back(entry.name);
        return names;
    }

    // Members are destroyed in reverse order, so host goes before registration and the fake is
    // still registered while the host shuts down.
    FakeDriverRegistration registration;
    Host host;
    BufferRequest request;
};

// Changing the rate while streaming must produce exactly one reset request. The driver also
// announces it through asioMessage with kAsioResetRequest. A Reload then brings the stream up
// again at the new rate.
TEST_F(HostReset, RateChangeWhileStreamingAsksOnceAndReloadStreamsAtTheNewRate)
{
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(10, 5000));
    EXPECT_EQ(host.SetSampleRate(44100), ASE_OK);
    // The request comes in on the driver's thread, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE(host.WaitForResetRequest(5000));
    EXPECT_EQ(host.ResetRequests(), 1u);
    const std::vector<LogEntry> messages = host.Log().Named("asioMessage");
    ASSERT_EQ(messages.back().Value("selector"), kAsioResetRequest);
    EXPECT_EQ(messages.back().Value("value"), 258);

    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    EXPECT_FALSE(host.ResetPending());
    const std::vector<std::string> reload{"stop",        "disposeBuffers", "release",       "init",
                                          "getChannels", "getBufferSize",  "createBuffers", "start"};
    EXPECT_EQ(CallsSince("handleReset"), reload);
    // Reload releases the driver object and creates a new one, so createInstance is logged twice:
    // once in SetUp and once in the reset.
    EXPECT_EQ(host.Log().Count("createInstance"), 2u);

    const std::size_t before = BufferSwitches(host.Log()).size();
    ASSERT_TRUE(host.WaitForBufferSwitches(60, 5000));
    host.Stop();
    std::vector<LogEntry> after = BufferSwitches(host.Log());
    // Removes the switches of the old stream, leaving only those after the reset; the new stream
    // must start again at position 0 and index 0.
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_GE(after.size(), 60u);
    EXPECT_EQ(after.front().Value("samplePosition"), 0);
    EXPECT_EQ(after.front().Value("index"), 0);
    EXPECT_EQ(after.front().Value("sampleRate"), 44100);
    // 256 frames at 44100 Hz give about 5.805 ms per period. The 5% tolerance allows about 0.29 ms
    // either way.
    const double period = 256 * 1000.0 / 44100;
    EXPECT_NEAR(MeanPeriodMs(host.Log(), after), period, period * 0.05);
    // The reload itself must not cause a second reset request.
    EXPECT_EQ(host.ResetRequests(), 1u);
    EXPECT_EQ(host.Loopback(0).errors, 0u);
}

// Rebuild keeps the same driver object: the call list has no release or init, only buffer teardown
// and setup around the stream.
TEST_F(HostReset, RebuildKeepsTheDriverObject)
{
    ASSERT_EQ(host.Start(), ASE_OK);
    ASSERT_TRUE(host.WaitForBufferSwitches(5, 5000));
    host.SetSampleRate(96000);
    ASSERT_TRUE(host.WaitForResetRequest(5000));
    ASSERT_TRUE(host.HandleReset(ResetMode::Rebuild));
    const std::vector<std::string> rebuild{"stop",          "disposeBuffers", "getChannels",
                                           "getBufferSize", "createBuffers",  "start"};
    EXPECT_EQ(CallsSince("handleReset"), rebuild);
    ASSERT_TRUE(host.WaitForBufferSwitches(5, 5000));
}

// With buffers but no running stream, the reset builds the buffers again and stops there: no stop,
// no start, and createBuffers is the last call.
TEST_F(HostReset, RateChangeWithBuffersButNoStreamSetsUpWithoutStarting)
{
    EXPECT_EQ(host.SetSampleRate(44100), ASE_OK);
    ASSERT_TRUE(host.WaitForResetRequest(1000));
    ASSERT_TRUE(host.HandleReset(ResetMode::Reload));
    const std::vector<std::string> calls = CallsSince("handleReset");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 0);
    EXPECT_EQ(calls.back(), "createBuffers");
}

TEST_F(HostReset, NothingHappensWithoutAPendingRequest)
{
    EXPECT_FALSE(host.WaitForResetRequest(50));
    // Setting the rate that is already in force raises no reset request.
    EXPECT_EQ(host.SetSampleRate(FakeAsioDefaultRate), ASE_OK); // the rate in force: no reset
    EXPECT_FALSE(host.HandleReset(ResetMode::Reload));
    // Nothing was called after a handleReset marker, because with no pending request nothing was
    // set up again.
    EXPECT_EQ(CallsSince("handleReset"), std::vector<std::string>{});
    EXPECT_EQ(host.ResetRequests(), 0u);
}

} // namespace
