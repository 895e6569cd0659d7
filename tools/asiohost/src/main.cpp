// asiohost: runs a scenario against an ASIO driver and writes what happened as JSON lines.
//   asiohost --list
//   asiohost --script <file> [--log <file>]
// Exit code: 0 the scenario ran to its end, 1 it ended early, 2 bad command line or script.
#include <asiohost/DriverList.h>
#include <asiohost/Host.h>
#include <asiohost/ScriptRunner.h>

#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

using namespace Vorq::AsioHost;

int Usage()
{
    std::fputs("usage: asiohost --list | --script <file> [--log <file>]\n", stderr);
    return 2;
}

// Prints each registered driver's name and its braced class id, tab-separated, one per line, with
// COM initialised around the listing.
int List()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const DriverEntry& driver : ListAsioDrivers())
    {
        wchar_t classId[40] = {};
        StringFromGUID2(driver.classId, classId, 40);
        std::wprintf(L"%ls\t%ls\n", driver.name.c_str(), classId);
    }
    CoUninitialize();
    return 0;
}

// Reads the whole file in binary, so the parser sees \r\n and strips the \r itself.
bool ReadFile(const std::filesystem::path& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::filesystem::path script;
    std::filesystem::path logFile;
    for (int i = 1; i < argc; ++i)
    {
        const std::wstring arg = argv[i];
        // --list is honoured only as the sole argument; repeated --script or --log keep the last
        // value, and anything else prints usage.
        if (arg == L"--list" && argc == 2)
            return List();
        if (arg == L"--script" && i + 1 < argc)
            script = argv[++i];
        else if (arg == L"--log" && i + 1 < argc)
            logFile = argv[++i];
        else
            return Usage();
    }
    if (script.empty())
        return Usage();

    std::string text;
    if (!ReadFile(script, text))
    {
        std::fprintf(stderr, "asiohost: cannot read %ls\n", script.c_str());
        return 2;
    }
    const ParsedScript parsed = ParseScript(text);
    if (!parsed.Ok())
    {
        std::fprintf(stderr, "asiohost: %s\n", parsed.error.c_str());
        return 2;
    }

    RunResult result;
    std::string log;
    {
        // The host lives only inside this block, so it is destroyed before the log is written;
        // Close runs even when the script stopped early, before the log is turned into text.
        Host host;
        result = RunScript(host, parsed.steps);
        host.Close();
        log = host.Log().ToJsonLines();
    }
    if (logFile.empty())
    {
        std::fwrite(log.data(), 1, log.size(), stdout);
    }
    else
    {
        std::ofstream out(logFile, std::ios::binary);
        out << log;
        // A log that cannot be written ends with 1 even when the scenario ran to its end.
        if (!out)
        {
            std::fprintf(stderr, "asiohost: cannot write %ls\n", logFile.c_str());
            return 1;
        }
    }
    // The log is written before the run error is reported, so a failed run still leaves its log.
    if (!result.ok)
        std::fprintf(stderr, "asiohost: %s\n", result.error.c_str());
    return result.ok ? 0 : 1;
}
