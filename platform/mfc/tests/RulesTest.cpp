// Each rule the stand-in enforces ends a process that breaks it, with exit code 3 and a message that
// names the fault.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>

namespace
{

struct Outcome
{
    DWORD exitCode = 0;
    std::string output;
};

Outcome RunProbe(const std::string& rule)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    startup.hStdOutput = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string commandLine = "mfc_rules_probe.exe " + rule;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        outcome.exitCode = 0xFFFFFFFF;
        return outcome;
    }
    CloseHandle(writeEnd);
    char buffer[512];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        outcome.output.append(buffer, read);
    WaitForSingleObject(process.hProcess, 10000);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return outcome;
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
        const Outcome outcome = RunProbe(c.rule);
        EXPECT_EQ(outcome.exitCode, 3u) << c.rule;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << c.rule << ": " << outcome.output;
    }
    EXPECT_EQ(RunProbe("none").exitCode, 0u);
}

} // namespace
