/*
 * Checks that CriticalSectionGuard holds a critical section for exactly its scope. A critical
 * section can be re-entered by its owning thread, so a TryEnter from that thread would succeed
 * even while it is held. The fixture therefore probes from a fresh thread, and a failed try there
 * means the section is held.
 */
#include <devicelib/CriticalSectionGuard.h>

#include <gtest/gtest.h>
#include <thread>

namespace
{

class CriticalSectionGuardTest : public ::testing::Test
{
protected:
    CriticalSectionGuardTest() { InitializeCriticalSection(&section); }
    ~CriticalSectionGuardTest() override { DeleteCriticalSection(&section); }

    // Whether another thread could take the section right now.
    bool FreeForOtherThreads()
    {
        bool entered = false;
        // The probe runs on another thread, because the owning thread's own TryEnter would succeed
        // by recursion.
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section) != FALSE;
            if (entered)
                LeaveCriticalSection(&section);
        });
        other.join();
        return entered;
    }

    CRITICAL_SECTION section;
};

TEST_F(CriticalSectionGuardTest, HoldsForItsScope)
{
    {
        CriticalSectionGuard guard(&section);
        EXPECT_FALSE(FreeForOtherThreads());
    }
    EXPECT_TRUE(FreeForOtherThreads());
}

TEST_F(CriticalSectionGuardTest, NestsOnOneThread)
{
    {
        CriticalSectionGuard outer(&section);
        {
            CriticalSectionGuard inner(&section);
        }
        // Leaving the inner guard only lowers the recursion count; the section stays held until
        // the outer guard leaves.
        EXPECT_FALSE(FreeForOtherThreads()) << "the outer guard still holds it";
    }
    EXPECT_TRUE(FreeForOtherThreads());
}

TEST_F(CriticalSectionGuardTest, NullSectionIsLeftAlone)
{
    {
        // A null section must be neither entered nor left, and the fixture's section stays free.
        CriticalSectionGuard guard(nullptr);
    }
    EXPECT_TRUE(FreeForOtherThreads());
}

} // namespace
