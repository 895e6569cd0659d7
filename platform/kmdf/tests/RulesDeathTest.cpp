// Breaches of the kernel's rules end the process with a message naming the rule.
#include "Fixture.h"

#include <cerrno>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <wdm.h>

namespace
{

// Runs driver control codes that break a kernel or framework rule and uses gtest death tests to
// check that the process ends with a message naming that rule. The threadsafe death-test style
// re-runs the test binary for each death test. Run opens a file and sends one control code with no
// input and a 4-byte output buffer. The last test runs without the fixture and checks a thread's
// niceness after its first raise to DISPATCH_LEVEL.
class RulesDeathTest : public KmdfTest
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    void Run(uint32_t code)
    {
        auto file = Open();
        std::vector<uint8_t> output(4);
        Call(file, code, {}, output);
    }
};

TEST_F(RulesDeathTest, CompletingARequestTwice)
{
    // The second completion finds the request already gone.
    EXPECT_DEATH(Run(kmdf_test::CompleteTwice), "not a live framework object");
}

TEST_F(RulesDeathTest, WaitLockAtDispatchLevel)
{
    // The driver takes its spin lock, which raises to DISPATCH_LEVEL, and then asks for a wait
    // lock.
    EXPECT_DEATH(Run(kmdf_test::WaitLockAtDispatch), "IRQL_NOT_LESS_OR_EQUAL: WdfWaitLockAcquire");
}

TEST_F(RulesDeathTest, SynchronousControlTransferAtDispatchLevel)
{
    EXPECT_DEATH(Run(kmdf_test::ControlTransferAtDispatch),
                 "IRQL_NOT_LESS_OR_EQUAL: WdfUsbTargetDeviceSendControlTransferSynchronously");
}

TEST_F(RulesDeathTest, CompletingARequestStillMarkedCancelable)
{
    // The driver marks the request cancelable and completes it without unmarking.
    EXPECT_DEATH(Run(kmdf_test::CompleteCancelable), "still marked cancelable");
}

TEST_F(RulesDeathTest, UsingACompletedRequest)
{
    EXPECT_DEATH(Run(kmdf_test::UseCompletedRequest), "WdfRequestSetInformation: handle .* is not a live");
}

TEST_F(RulesDeathTest, FreeingPoolWithAnotherTag)
{
    EXPECT_DEATH(Run(kmdf_test::FreeWithWrongTag), "BAD_POOL_CALLER");
}

TEST_F(RulesDeathTest, AReplyClaimingMoreThanTheOutputBuffer)
{
    // A Status reply with words 0 and 3: success, claiming 3 bytes against a 2-byte buffer.
    EXPECT_DEATH(
        {
            auto file = Open();
            std::vector<uint8_t> output(2);
            Call(file, kmdf_test::Status, Words({0, 3}), output);
        },
        "claims 3 bytes but the caller's output buffer holds 2");
}

TEST_F(RulesDeathTest, EvtIoStopThatNeitherCompletesNorAcknowledges)
{
    // ignoreStop makes EvtIoStop return without acting on the pended request when the device
    // powers down.
    EXPECT_DEATH(
        {
            kmdf_test::Settings().ignoreStop = true;
            auto file = Open(true);
            Completion pended;
            std::vector<uint8_t> output(4);
            Call(file, kmdf_test::PendPlain, {}, output, &pended);
            bus.PowerDown(function);
        },
        "EvtIoStop neither completed nor acknowledged");
}

TEST_F(RulesDeathTest, ARequestStillOutstandingWhenTheDeviceGoes)
{
    // The request is acknowledged on stop and kept by the driver, so it is still held when the
    // device object goes after the last close.
    EXPECT_DEATH(
        {
            kmdf_test::Settings().stopCompletes = false;
            auto file = Open(true);
            Completion pended;
            std::vector<uint8_t> output(4);
            Call(file, kmdf_test::PendPlain, {}, output, &pended);
            bus.Unplug(function);
            bus.Io().Close(file);
            bus.WaitForPnp();
        },
        "still outstanding");
}

// The first thread of a process to enter DISPATCH_LEVEL, before any thread has learnt which place the
// machine grants, returns to its own niceness as it leaves (a process of its own, without a bus).
TEST(ServingLevelDeathTest, TheFirstRaiseOfAProcessReturnsToTheThreadsOwnNiceness)
{
    // No fixture here, so this raise is the first one in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto self = static_cast<id_t>(syscall(SYS_gettid));
            setpriority(PRIO_PROCESS, self, 3);
            KIRQL passive;
            KeRaiseIrql(DISPATCH_LEVEL, &passive);
            KeLowerIrql(passive);
            errno = 0;
            const int after = getpriority(PRIO_PROCESS, self);
            std::exit(errno == 0 && after == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
