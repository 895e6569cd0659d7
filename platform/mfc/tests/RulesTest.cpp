// Each rule the stand-in enforces ends a process that breaks it, with exit code 3 and a message that
// names the fault.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>

#include <CapturedRun.h>

namespace
{

common_test::CapturedRun RunProbe(const std::string& rule)
{
    return common_test::RunCapturingOutput(L"mfc_rules_probe.exe " + std::wstring(rule.begin(), rule.end()),
                                           10000);
}

TEST(RulesTest, EachBreachEndsTheProcessNamingIt)
{
    const struct
    {
        const char* rule;
        const char* message;
    } cases[] = {
        {"second-create", "Create on a CWnd that already has window"},
        {"shared-window", "already belongs to another CWnd"},
        {"map-miss", "which has no CWnd"},
        {"profile-without-key", "before SetRegistryKey"},
        {"ddx-missing-control", "has no control with id 4711"},
    };
    for (const auto& c : cases)
    {
        const common_test::CapturedRun outcome = RunProbe(c.rule);
        EXPECT_EQ(outcome.exitCode, 3u) << c.rule;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << c.rule << ": " << outcome.output;
    }
    EXPECT_EQ(RunProbe("none").exitCode, 0u);
}

} // namespace
