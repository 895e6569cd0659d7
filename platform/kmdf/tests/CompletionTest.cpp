// Synchronous and overlapped completion, CancelIo and CancelIoEx, and requests held while powered down.
#include <algorithm>
#include <thread>

#include "Fixture.h"

namespace
{

using CompletionTest = KmdfTest;
using namespace std::chrono_literals;

// The caller and the completer use two separate synchronous handles, so the main thread can
// complete the request while the caller's thread is still blocked in its own call.
TEST_F(CompletionTest, SynchronousCallerWaitsForAPendedRequest)
{
    auto waiter = Open();
    auto completer = Open();
    std::vector<uint8_t> output(4, 0);
    vq::kmdf::IoResult result{};
    std::atomic<bool> returned = false;
    // The synchronous Call runs on its own thread because it does not return until the pended
    // request completes; the `returned` flag tells the main loop when to stop.
    std::thread caller([&] {
        result = Call(waiter, kmdf_test::PendPlain, {}, output);
        returned = true;
    });
    // The caller stays blocked until the request is completed, however long it takes to reach the driver.
    std::vector<uint8_t> none;
    // Each try asks the driver to complete its pending request with information 3. Every try must
    // succeed, even one sent before the caller's request has reached the driver. The loop runs
    // every 10 ms and stops once the caller returns or after 500 tries, about 5 s.
    for (int tries = 0; !returned && tries < 500; ++tries)
    {
        EXPECT_EQ(Call(completer, kmdf_test::CompletePending, Words({3}), none).status, vq::nt::Success);
        std::this_thread::sleep_for(10ms);
    }
    caller.join();
    EXPECT_EQ(result.status, vq::nt::Success);
    // The information word 3 given to CompletePending comes back to the blocked caller as its byte
    // count.
    EXPECT_EQ(result.information, 3u);
}

TEST_F(CompletionTest, OverlappedRequestPendsAndCompletesOnce)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4, 0);
    // On an overlapped handle the call returns Pending at once, and the completion has not fired
    // yet, so its count is 0.
    EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, output, &pended).status, vq::nt::Pending);
    EXPECT_EQ(pended.Count(), 0);
    Completion other;
    std::vector<uint8_t> none;
    // A second request on the same file completes the first one with information 2. It carries its
    // own Completion because an overlapped call without one is refused.
    EXPECT_EQ(Call(file, kmdf_test::CompletePending, Words({2}), none, &other).status, vq::nt::Success);
    ASSERT_TRUE(pended.Wait());
    // A count of 1 shows the pended request was reported exactly once.
    EXPECT_EQ(pended.Count(), 1);
    EXPECT_EQ(pended.Status(), vq::nt::Success);
    EXPECT_EQ(pended.Information(), 2u);
}

TEST_F(CompletionTest, OverlappedImmediateSuccessIsReportedButImmediateErrorIsNot)
{
    auto file = Open(true);
    std::vector<uint8_t> output(4);
    Completion success;
    // The two words are the status to complete with and the information. Status 0 succeeds with
    // information 1, reported both in the return value and through the completion.
    EXPECT_EQ(Call(file, kmdf_test::Status, Words({0, 1}), output, &success).status, vq::nt::Success);
    EXPECT_EQ(success.Count(), 1);
    EXPECT_EQ(success.Information(), 1u);
    Completion failure;
    EXPECT_EQ(Call(file, kmdf_test::Status, Words({vq::nt::Unsuccessful, 0}), output, &failure).status,
              vq::nt::Unsuccessful);
    // An immediate error is only returned; the completion is never signalled, so its count stays
    // 0.
    EXPECT_EQ(failure.Count(), 0);
}

TEST_F(CompletionTest, OverlappedFileNeedsACompletion)
{
    auto file = Open(true);
    std::vector<uint8_t> output(4);
    // An overlapped handle called without a Completion pointer is refused with InvalidParameter.
    EXPECT_EQ(Call(file, kmdf_test::Status, Words({0, 0}), output).status, vq::nt::InvalidParameter);
}

TEST_F(CompletionTest, CancelIoRunsTheCancelRoutineOfTheCallingThreadsRequests)
{
    auto file = Open(true);
    Completion mine;
    Completion theirs;
    std::vector<uint8_t> output(4);
    EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, output, &mine).status, vq::nt::Pending);
    std::atomic<bool> issued = false;
    // The other thread waits on its own completion, so its request stays in flight while CancelIo
    // runs. Only the later CancelIoEx lets it finish and join.
    std::thread other([&] {
        std::vector<uint8_t> out(4);
        EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, out, &theirs).status, vq::nt::Pending);
        issued = true;
        ASSERT_TRUE(theirs.Wait());
    });
    // The main thread spins until the other thread's request has pended, so CancelIo runs with
    // both requests outstanding.
    while (!issued)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(bus.Io().CancelIo(file), vq::nt::Success);
    ASSERT_TRUE(mine.Wait());
    EXPECT_EQ(mine.Status(), vq::nt::Cancelled);
    EXPECT_EQ(theirs.Count(), 0);
    // CancelIoEx names the other thread's completion, so it cancels that request even though a
    // different thread issued it.
    EXPECT_EQ(bus.Io().CancelIoEx(file, &theirs), vq::nt::Success);
    other.join();
    EXPECT_EQ(theirs.Status(), vq::nt::Cancelled);
    EXPECT_EQ(vq::nt::Win32ErrorFromStatus(theirs.Status()), 995u);
}

TEST_F(CompletionTest, CancelIoExFindsNothingOnceAllIsDone)
{
    auto file = Open(true);
    // With a null completion CancelIoEx looks at all of the file's requests. Here none are in
    // flight, so it reports NotFound.
    EXPECT_EQ(bus.Io().CancelIoEx(file, nullptr), vq::nt::NotFound);
}

TEST_F(CompletionTest, ARequestThatIsNotCancelableCompletesWhenTheDriverDecides)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4);
    EXPECT_EQ(Call(file, kmdf_test::PendPlain, {}, output, &pended).status, vq::nt::Pending);
    // PendPlain keeps the request without a cancel routine. CancelIoEx still returns Success, but
    // nothing completes within 20 ms.
    EXPECT_EQ(bus.Io().CancelIoEx(file, &pended), vq::nt::Success);
    EXPECT_FALSE(pended.Wait(20ms));
    Completion done;
    std::vector<uint8_t> none;
    // The return value is not checked; the outcome is asserted through `pended`. The request ends
    // with Success, not Cancelled.
    Call(file, kmdf_test::CompletePending, Words({0}), none, &done);
    ASSERT_TRUE(pended.Wait());
    EXPECT_EQ(pended.Status(), vq::nt::Success);
}

TEST_F(CompletionTest, ClosingAFileCancelsItsRequests)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4);
    EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, output, &pended).status, vq::nt::Pending);
    EXPECT_EQ(bus.Io().Close(file), vq::nt::Success);
    ASSERT_TRUE(pended.Wait());
    EXPECT_EQ(pended.Status(), vq::nt::Cancelled);
    // The first Close cancelled the pending request and retired the handle, so closing it again
    // gives InvalidHandle.
    EXPECT_EQ(bus.Io().Close(file), vq::nt::InvalidHandle);
}

TEST_F(CompletionTest, RequestsWaitWhilePoweredDownAndRunAtPowerUp)
{
    auto file = Open(true);
    bus.PowerDown(function);
    Completion held;
    std::vector<uint8_t> output(4);
    // While the function is powered down, Fill is held and returns Pending instead of completing
    // at once.
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({2}), output, &held).status, vq::nt::Pending);
    EXPECT_FALSE(held.Wait(20ms));
    bus.PowerUp(function);
    ASSERT_TRUE(held.Wait());
    EXPECT_EQ(held.Status(), vq::nt::Success);
    // The output byte is written only after PowerUp, which shows the held request ran against the
    // caller's buffer then.
    EXPECT_EQ(output[1], 0x11);
}

TEST_F(CompletionTest, AHeldRequestCanBeCancelled)
{
    auto file = Open(true);
    bus.PowerDown(function);
    Completion held;
    std::vector<uint8_t> output(4);
    EXPECT_EQ(Call(file, kmdf_test::Fill, Words({2}), output, &held).status, vq::nt::Pending);
    // A request held for power can be cancelled without ever powering up.
    EXPECT_EQ(bus.Io().CancelIoEx(file, &held), vq::nt::Success);
    ASSERT_TRUE(held.Wait());
    EXPECT_EQ(held.Status(), vq::nt::Cancelled);
}

} // namespace

namespace
{

using HookTest = KmdfTest;

// The waiting thread gets the boost the driver named; a plain completion names none.
TEST_F(HookTest, TheCompletionReportsThePriorityBoost)
{
    auto file = Open(true);
    std::vector<uint8_t> output(4);
    Completion boosted;
    // CompleteBoosted's single word is the boost the completion reports.
    EXPECT_EQ(Call(file, kmdf_test::CompleteBoosted, Words({8}), output, &boosted).status, vq::nt::Success);
    EXPECT_EQ(boosted.Boost(), 8);
    Completion plain;
    EXPECT_EQ(Call(file, kmdf_test::Status, Words({0, 0}), output, &plain).status, vq::nt::Success);
    EXPECT_EQ(plain.Boost(), 0);

    Completion pended;
    EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, output, &pended).status, vq::nt::Pending);
    EXPECT_EQ(bus.Io().CancelIoEx(file, &pended), vq::nt::Success);
    ASSERT_TRUE(pended.Wait());
    // A cancelled request reports no boost.
    EXPECT_EQ(pended.Boost(), 0);

    auto synchronous = Open();
    // On a synchronous handle the boost is returned in the IoResult's priorityBoost field.
    EXPECT_EQ(Call(synchronous, kmdf_test::CompleteBoosted, Words({2}), output).priorityBoost, 2);
}

// A held cancel routine: the cancellation has claimed the request, so the driver can no longer unmark
// and complete it; the routine completes it, once, when the hold ends.
TEST_F(HookTest, AHeldCancelRoutineRunsWhenReleased)
{
    auto file = Open(true);
    Completion pended;
    std::vector<uint8_t> output(4);
    EXPECT_EQ(Call(file, kmdf_test::PendCancelable, {}, output, &pended).status, vq::nt::Pending);
    // While cancel routines are held, CancelIoEx still succeeds, but the cancel routine does not
    // run.
    bus.HoldCancelRoutines(true);
    EXPECT_EQ(bus.Io().CancelIoEx(file, &pended), vq::nt::Success);
    Completion other;
    std::vector<uint8_t> none;
    // This call succeeds, yet the pended request stays incomplete, because the cancellation has
    // already claimed it.
    EXPECT_EQ(Call(file, kmdf_test::CompletePending, Words({0}), none, &other).status, vq::nt::Success);
    EXPECT_FALSE(pended.Wait(20ms));
    const auto before = kmdf_test::Events();
    EXPECT_EQ(std::count(before.begin(), before.end(), "cancel"), 0);

    bus.HoldCancelRoutines(false);
    ASSERT_TRUE(pended.Wait());
    // After the release, a count of 1 with status Cancelled shows that only the cancel routine
    // completed the request, exactly once.
    EXPECT_EQ(pended.Count(), 1);
    EXPECT_EQ(pended.Status(), vq::nt::Cancelled);
    const auto after = kmdf_test::Events();
    EXPECT_EQ(std::count(after.begin(), after.end(), "cancel"), 1);
}

} // namespace
