// The host as its own process, as a test of the real driver runs it: a scenario file in, a JSON-lines
// log and an exit code out.
#include "FakeDriverFixture.h"
#include "HostLogAnalysis.h"

#include <asiohost/HostProcess.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using namespace Vorq::AsioHost;
using namespace asiohost_test;

// Starts the host program found in ProgramFolder() with this command line and hands back what
// RunHostProcess reports; the tests read its exit code and its printed output.
HostProcessResult RunHost(const std::wstring& arguments)
{
    return RunHostProcess(ProgramFolder(), arguments);
}

// Builds a path in the user's temp folder and puts the current process id in the name, so test
// runs in separate processes never write to the same script or log file.
std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vq-asiohost-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// Binary mode writes each "\n" unchanged, so the scenario reaches the host with exactly the line
// ends given here.
void WriteText(const std::wstring& path, const std::string& text)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
}

// Reads the whole file in binary mode; a log the host never wrote gives an empty string, and the
// JSON-lines parse below then fails with its own error.
std::string ReadText(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test gets its own script and log path; TearDown deletes both whether or not the test
// created them, and deleting a file that is not there only fails quietly.
class HostProcess : public testing::Test
{
protected:
    void TearDown() override
    {
        DeleteFileW(script.c_str());
        DeleteFileW(logFile.c_str());
    }

    std::wstring script = TempFile(L"script.txt");
    std::wstring logFile = TempFile(L"log.jsonl");
};

TEST_F(HostProcess, RunsAScenarioFileAndWritesItsLog)
{
    FakeDriverRegistration registration;
    ASSERT_EQ(registration.Result(), S_OK);
    WriteText(script, "load Vorq Fake ASIO\n"
                      "init\n"
                      "getDriverName\n"
                      "createBuffers inputs=all outputs=all size=preferred\n"
                      "start\n"
                      "waitBuffers 30\n"
                      "getSamplePosition\n"
                      "stop\n"
                      "disposeBuffers\n"
                      "release\n");
    // The paths are quoted because the temp folder can contain spaces.
    const HostProcessResult run = RunHost(L"--script \"" + script + L"\" --log \"" + logFile + L"\"");
    // The host's printed output is streamed into the failure message, so a nonzero exit shows why
    // it stopped.
    ASSERT_EQ(run.exitCode, 0u) << run.output;

    std::string error;
    const std::optional<HostLog> log = HostLog::FromJsonLines(ReadText(logFile), &error);
    ASSERT_TRUE(log) << error;
    // getChannels and getBufferSize are not in the script; they appear because creating buffers
    // makes the host query channel counts and sizes first, as HostTest shows.
    const std::vector<std::string> calls{
        "init",  "getDriverName",     "getChannels", "getBufferSize",  "createBuffers",
        "start", "getSamplePosition", "stop",        "disposeBuffers", "release"};
    EXPECT_EQ(Names(*log, EntryKind::Call), calls);
    EXPECT_EQ(log->Named("getDriverName")[0].text, "Vorq Fake ASIO");
    const std::vector<LogEntry> switches = BufferSwitches(*log);
    ASSERT_GE(switches.size(), 30u);
    // The second switch comes one buffer later; with the fake's 256-frame buffer its position is 1
    // × 256.
    EXPECT_EQ(switches[1].Value("samplePosition"), 256);
    // The log carries its clock rate, so tick stamps can be turned into time.
    EXPECT_GT(log->TicksPerSecond(), 0);
}

TEST_F(HostProcess, ListsTheDriversOfTheMachine)
{
    FakeDriverRegistration registration;
    // The registration has to be alive while the host enumerates the machine's drivers, or the
    // fake would not be listed; each driver is printed as its name, a tab and its class id.
    const HostProcessResult run = RunHost(L"--list");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.output.find("Vorq Fake ASIO\t{A92501D6-AA08-4382-B189-9D9273304A37}"), std::string::npos)
        << run.output;
}

// Exit code 2 means the scenario could not be taken in: an unknown command, an unknown option or a
// missing file. Exit code 1 means it parsed but stopped at a step that failed.
TEST_F(HostProcess, ExitCodeTellsABadScenarioFromOneThatEndedEarly)
{
    struct Case
    {
        std::string script;
        DWORD exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"init\nstrat\n", 2, "asiohost: line 2: unknown command 'strat'"},
        {"load Nobody\n", 1, "asiohost: line 1: load failed"},
    };
    for (const Case& c : cases)
    {
        WriteText(script, c.script);
        const HostProcessResult run = RunHost(L"--script \"" + script + L"\"");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_EQ(RunHost(L"--bogus").exitCode, 2u);
    EXPECT_EQ(RunHost(L"--script \"" + TempFile(L"missing.txt") + L"\"").exitCode, 2u);
}

} // namespace
