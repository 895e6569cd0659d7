#pragma once
// Runs a program with its standard output and error on one pipe of the caller's and gives back what it
// wrote and how it ended: for the tests and test hosts that judge a program by its output.
#include <windows.h>

#include <string>

namespace common_test
{

struct CapturedRun
{
    bool started = false;
    // It ended within the time allowed.
    bool ended = false;
    // STILL_ACTIVE when it had not ended; 0xFFFFFFFF when it did not start.
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// The program inherits the caller's environment and standard input. Reading lasts until the program
// and every process that inherited the pipe have let go of it; the wait for its end after that lasts
// at most timeoutMs.
inline CapturedRun RunCapturingOutput(std::wstring commandLine, DWORD timeoutMs)
{
    CapturedRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    run.started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != FALSE;
    // The child has its own copy of the write end; ours must go for the read to see the end of the output.
    CloseHandle(writeEnd);
    if (run.started)
    {
        CloseHandle(process.hThread);
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
            run.output.append(buffer, read);
        run.ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

} // namespace common_test
