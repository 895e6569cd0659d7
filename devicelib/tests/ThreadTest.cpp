/*
 * Checks Vorq::Thread. A null target starts nothing, and a started thread's exit code is the
 * target's Run result. The stored id is already set when Run begins, and ClearId drops the id but
 * keeps the handle. One Thread object can start again after its first run has ended. Each test
 * closes the handle it reads from GetHandle.
 */
#include <devicelib/Thread.h>

#include <atomic>
#include <gtest/gtest.h>

namespace
{

// This target returns a fixed code and records the id of the thread Run executes on. ranOn is
// atomic because the new thread writes it and the test's thread reads it.
class ReturnsCode final : public Vorq::Thread::Target
{
public:
    explicit ReturnsCode(uint32_t code) : code(code) {}
    uint32_t Run() override
    {
        ranOn = GetCurrentThreadId();
        return code;
    }
    uint32_t code;
    std::atomic<DWORD> ranOn{0};
};

// Waits up to five seconds for the thread to end, then returns its exit code. On a timeout the
// expectation fails, and the value returned is whatever GetExitCodeThread reports.
DWORD WaitAndGetExitCode(HANDLE thread)
{
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    return exitCode;
}

TEST(Thread, NullTargetStartsNothing)
{
    Vorq::Thread thread;
    EXPECT_FALSE(thread.Start(nullptr));
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_EQ(thread.GetHandle(), nullptr);
    EXPECT_FALSE(thread.IsStarted());
}

TEST(Thread, RunResultIsTheExitCode)
{
    ReturnsCode target(0xC0FFEE);
    Vorq::Thread thread;
    ASSERT_TRUE(thread.Start(&target));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_EQ(WaitAndGetExitCode(thread.GetHandle()), 0xC0FFEEu);
    // Run executed on the started thread, whose id GetId reports, and not on the test's own
    // thread.
    EXPECT_EQ(target.ranOn.load(), thread.GetId());
    EXPECT_NE(target.ranOn.load(), GetCurrentThreadId());

    thread.ClearId();
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_TRUE(thread.IsStarted()) << "clearing the id leaves the handle";
    CloseHandle(thread.GetHandle());
}

// Reads its own thread's stored id first thing, as an engine refusing calls made on its own thread
// does.
class ReadsStoredId final : public Vorq::Thread::Target
{
public:
    explicit ReadsStoredId(const Vorq::Thread& thread) : thread(thread) {}
    uint32_t Run() override
    {
        storedId = thread.GetId();
        ranOn = GetCurrentThreadId();
        return 0;
    }
    const Vorq::Thread& thread;
    std::atomic<uint32_t> storedId{0};
    std::atomic<DWORD> ranOn{0};
};

TEST(Thread, IdIsStoredBeforeRunBegins)
{
    // The check repeats 100 times because a race between storing the id and Run reading it would
    // show up only on some starts.
    for (int start = 0; start < 100; ++start)
    {
        Vorq::Thread thread;
        ReadsStoredId target(thread);
        ASSERT_TRUE(thread.Start(&target));
        EXPECT_EQ(WaitAndGetExitCode(thread.GetHandle()), 0u);
        EXPECT_NE(target.storedId.load(), 0u) << "start " << start;
        // The id read inside Run must equal the running thread's own id, so Start must store it
        // before Run can read it.
        EXPECT_EQ(target.storedId.load(), target.ranOn.load()) << "start " << start;
        EXPECT_EQ(thread.GetId(), target.ranOn.load()) << "start " << start;
        CloseHandle(thread.GetHandle());
    }
}

TEST(Thread, StartsAgainAfterTheFirstEnded)
{
    ReturnsCode first(1);
    ReturnsCode second(2);
    Vorq::Thread thread;
    ASSERT_TRUE(thread.Start(&first));
    EXPECT_EQ(WaitAndGetExitCode(thread.GetHandle()), 1u);
    // The first handle is closed before the restart, because GetHandle is read again after the
    // second Start.
    CloseHandle(thread.GetHandle());
    ASSERT_TRUE(thread.Start(&second));
    EXPECT_EQ(WaitAndGetExitCode(thread.GetHandle()), 2u);
    CloseHandle(thread.GetHandle());
}

} // namespace
