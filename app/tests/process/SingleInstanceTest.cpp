// Brevant.exe started as a user would: the single-instance mutex, the "-show" hand-over to the
// running instance, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "BrevantProcess.h"

namespace brevant_test
{
namespace
{

// Every test starts from an empty scenario and no stored placement, so windows open where they
// would by default.
class SingleInstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UseScenario("");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvex\\Brevant");
    }
};

TEST_F(SingleInstanceTest, ASecondStartWithoutShowRunsBesideTheFirst)
{
    auto first = BrevantProcess::Start();
    ASSERT_NE(first, nullptr);
    const HWND firstManager = first->Manager();
    ASSERT_NE(firstManager, nullptr);
    // Without -show, a second start is a second full instance with its own manager window.
    auto second = BrevantProcess::Start();
    ASSERT_NE(second, nullptr);
    const HWND secondManager = second->Manager();
    ASSERT_NE(secondManager, nullptr);
    EXPECT_NE(firstManager, secondManager);
    EXPECT_TRUE(IsWindowVisible(secondManager));
    // Closed in reverse order of start; each Close waits only for its own process.
    EXPECT_EQ(second->Close(), 0u);
    EXPECT_EQ(first->Close(), 0u);
}

TEST_F(SingleInstanceTest, ShowHandsOverToTheRunningInstance)
{
    auto first = BrevantProcess::Start();
    ASSERT_NE(first, nullptr);
    const HWND manager = first->Manager();
    ASSERT_NE(manager, nullptr);
    // Minimized first, so the hand-over can be seen restoring and raising the existing window.
    ShowWindow(manager, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(manager));

    auto second = BrevantProcess::Start(L"-show");
    ASSERT_NE(second, nullptr);
    DWORD code = ~0u;
    // The second process must end on its own within 5 seconds, with code 0 and no top-level window
    // left behind.
    ASSERT_TRUE(second->WaitForExit(5000, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(second->Windows().empty());
    EXPECT_FALSE(IsIconic(manager));
    EXPECT_TRUE(IsWindowVisible(manager));
    EXPECT_EQ(GetForegroundWindow(), manager);
    EXPECT_EQ(first->Close(), 0u);
}

TEST_F(SingleInstanceTest, ShowWithoutARunningInstanceIsANormalStart)
{
    auto only = BrevantProcess::Start(L"-show");
    ASSERT_NE(only, nullptr);
    ASSERT_NE(only->Manager(), nullptr);
    EXPECT_EQ(only->Close(), 0u);
}

// Only an argument that is "-show" asks for the hand-over: not the program's own path that holds the
// text, nor a longer argument.
TEST_F(SingleInstanceTest, ShowInsideThePathOrAnotherArgumentIsNoHandOver)
{
    namespace fs = std::filesystem;
    const fs::path program(SimProgram());
    // The copy lives in a folder named brevant-show, so the text -show appears in the program's
    // path and must not count as the argument.
    const fs::path copy = program.parent_path().parent_path() / L"brevant-show" / L"Brevant.exe";
    fs::create_directories(copy.parent_path());
    ASSERT_TRUE(CopyFileW(program.c_str(), copy.c_str(), FALSE));
    // The DLL from the program's folder is copied beside the copy so it can load.
    ASSERT_TRUE(CopyFileW((program.parent_path() / L"vq_simstack.dll").c_str(),
                          (copy.parent_path() / L"vq_simstack.dll").c_str(), FALSE));

    auto first = BrevantProcess::Start();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Manager(), nullptr);
    // A manager window from each of these starts shows they ran as new instances instead of
    // handing over.
    auto fromPath = BrevantProcess::Start(L"", copy.wstring());
    ASSERT_NE(fromPath, nullptr);
    EXPECT_NE(fromPath->Manager(), nullptr);
    auto longer = BrevantProcess::Start(L"-showall");
    ASSERT_NE(longer, nullptr);
    EXPECT_NE(longer->Manager(), nullptr);
    EXPECT_EQ(longer->Close(), 0u);
    EXPECT_EQ(fromPath->Close(), 0u);
    EXPECT_EQ(first->Close(), 0u);
}

} // namespace
} // namespace brevant_test
