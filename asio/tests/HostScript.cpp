/*
 * Runs a scenario script in asiohost.exe and reads back the JSON-lines log it wrote. Every
 * temporary file's path is recorded in files_ and deleted by the destructor, and the test process
 * id in each name keeps concurrent test processes apart. Run writes the script, sets the
 * environment variable for the run and clears it again, and Log then parses whatever the last run
 * wrote.
 */
#include "HostScript.h"

#include <asiohost/DriverRegistration.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace asio_test
{

using namespace Vorq;

namespace
{

std::wstring TempPath(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    // GetTempPathW returns the folder with a trailing backslash, so the name can be appended
    // directly.
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vq-halvex-asio-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

} // namespace

HostScript::HostScript() : logFile_(TempPath(L"log.jsonl"))
{
    // The log file is recorded from the start so that it is deleted even if no run ever writes it.
    files_.push_back(logFile_);
}

HostScript::~HostScript()
{
    // A file that was never created, or was already deleted, only makes DeleteFileW fail, which is
    // ignored.
    for (const std::wstring& file : files_)
        DeleteFileW(file.c_str());
}

std::wstring HostScript::TempFile(const wchar_t* name, const std::string& text)
{
    const std::wstring path = TempPath(name);
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
    files_.push_back(path);
    return path;
}

AsioHost::HostProcessResult HostScript::Run(const std::string& script, const wchar_t* variable,
                                            const std::wstring& value)
{
    const std::wstring scriptFile = TempFile(L"script.txt", script);
    SetEnvironmentVariableW(variable, value.c_str());
    AsioHost::HostProcessResult result = AsioHost::RunHostProcess(
        AsioHost::ProgramFolder(), L"--script \"" + scriptFile + L"\" --log \"" + logFile_ + L"\"");
    // Passing nullptr deletes the variable, so later tests in this process do not inherit it.
    SetEnvironmentVariableW(variable, nullptr);
    return result;
}

std::optional<AsioHost::HostLog> HostScript::Log(std::string* error) const
{
    std::ifstream file(std::filesystem::path(logFile_), std::ios::binary);
    std::ostringstream text;
    // If the file could not be opened, nothing is copied and FromJsonLines receives empty text.
    text << file.rdbuf();
    return AsioHost::HostLog::FromJsonLines(text.str(), error);
}

} // namespace asio_test
