/*
 * Runs a program with its stdin and stdout on anonymous pipes and collects its output on a reader
 * thread. Read splits what arrives into lines and queues them under mutex_, waking ReadLine
 * through arrived_. Finish closes the child's stdin so it sees end of input, then waits for it to
 * exit. The destructor calls Finish and terminates a child still running, so the output pipe
 * breaks and the reader can be joined before the handles are closed.
 */
#include "ChildProcess.h"

#include <chrono>

namespace sim_test
{

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& variable,
                           const std::wstring& value)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    // On a pipe failure the constructor returns with no process and no reader thread, so Started
    // is false.
    if (!CreatePipe(&childInput, &input_, &inherit, 0) || !CreatePipe(&output_, &childOutput, &inherit, 0))
        return;
    // The test's own ends must not be inherited: a child holding the write end of its own stdin
    // would never see end of input.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + program + L"\"";
    // The child inherits the test's environment with the variable set.
    SetEnvironmentVariableW(variable.c_str(), value.c_str());
    CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    // With the child's ends closed here, the output pipe breaks once the child exits, and that
    // ends Read's loop.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    reader_ = std::thread([this] { Read(); });
}

ChildProcess::~ChildProcess()
{
    // Terminating a child that is still running lets the reader thread, blocked in ReadFile,
    // return before the join.
    if (Finish() == STILL_ACTIVE && process_.hProcess != nullptr)
        TerminateProcess(process_.hProcess, 1);
    if (reader_.joinable())
        reader_.join();
    if (output_ != nullptr)
        CloseHandle(output_);
    if (process_.hProcess != nullptr)
    {
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

bool ChildProcess::Started() const
{
    return process_.hProcess != nullptr;
}

void ChildProcess::Send(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    if (input_ != nullptr)
        WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::optional<std::string> ChildProcess::ReadLine(DWORD timeoutMs)
{
    std::unique_lock lock(mutex_);
    // Lines queued before the end are still handed out after it; nullopt comes only on a timeout
    // or an ended, empty queue.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !lines_.empty() || ended_; });
    if (lines_.empty())
        return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

DWORD ChildProcess::Finish(DWORD timeoutMs)
{
    if (input_ != nullptr)
    {
        CloseHandle(input_);
        input_ = nullptr;
    }
    DWORD code = STILL_ACTIVE;
    if (process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

void ChildProcess::Read()
{
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    // ReadFile fails or reads zero once every write end is closed. A partial line may span several
    // reads, so pending keeps the text after the last newline.
    while (output_ != nullptr && ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read > 0)
    {
        pending.append(buffer, read);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos)
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
            arrived_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

} // namespace sim_test
