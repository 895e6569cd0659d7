// One process per automation client: an embedded instance ends when its client releases the object;
// the user's own instance serves no client and keeps running.
#include "AutomationFixture.h"

namespace automation_test
{

namespace
{

class LifetimeTest : public AutomationFixture
{
};

TEST_F(LifetimeTest, AnEmbeddedInstanceEndsWhenItsClientReleasesTheObject)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    const HANDLE process = server.OpenProcessHandle();
    ASSERT_NE(process, nullptr);
    // Closing the device manager of an instance that serves a client only hides it.
    const HWND manager = ManagerWindowOf(GetProcessId(process));
    ASSERT_NE(manager, nullptr);
    SendMessageW(manager, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(IsWindow(manager));
    EXPECT_EQ(server.Get(L"SerialNumber").Long(), 42);

    server.Release();
    EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = ~0u;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
}

TEST_F(LifetimeTest, EachClientGetsItsOwnProcessAndTheUsersInstanceIsNotTouched)
{
    brevant_test::UseScenario(OneInterface);
    auto user = brevant_test::BrevantProcess::Start(L"", ServerProgram());
    ASSERT_NE(user, nullptr);
    ASSERT_NE(user->Manager(), nullptr);

    HANDLE first = nullptr;
    {
        Server server(OneInterface);
        ASSERT_NE(server.Object(), nullptr);
        first = server.OpenProcessHandle(user->Id());
        ASSERT_NE(first, nullptr);
        EXPECT_NE(GetProcessId(first), user->Id());
        Server second(OneInterface);
        ASSERT_NE(second.Object(), nullptr);
        // The first server made its one object: the second client has a process of its own.
        EXPECT_TRUE(second.Stack().Connected());
        EXPECT_EQ(second.Get(L"IsConnected").hr, S_OK);
    }
    EXPECT_EQ(WaitForSingleObject(first, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(first);

    DWORD code = 0;
    EXPECT_FALSE(user->WaitForExit(500, code));
    EXPECT_NE(user->Manager(0), nullptr);
    EXPECT_EQ(user->Close(), 0u);
}

} // namespace

} // namespace automation_test
