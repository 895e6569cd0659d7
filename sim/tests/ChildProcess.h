#pragma once
// A program of the test run started with its stdin and stdout on pipes of the test, and an environment
// variable of the test's choice: the test writes command lines and reads the lines it answers with.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sim_test
{

class ChildProcess
{
public:
    // Starts `program` (a file of the working directory) with `variable` set to `value`.
    ChildProcess(const std::wstring& program, const std::wstring& variable, const std::wstring& value);
    // Closes its stdin and waits (up to 10 s) for it to end.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    void Send(const std::string& line);
    // The next line it wrote, without its line end; empty when none came in time or it ended.
    std::optional<std::string> ReadLine(DWORD timeoutMs = 10000);
    // Closes its stdin, waits for it to end and returns its exit code (STILL_ACTIVE when it did not).
    DWORD Finish(DWORD timeoutMs = 10000);

private:
    void Read();

    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

} // namespace sim_test
