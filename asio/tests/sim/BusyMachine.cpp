/*
 * Starts cpuload.exe from the test program's own folder to keep all usable processors but one
 * busy, passing the count and the time limit on its command line. The destructor terminates that
 * process, and Running reports whether it still runs. If the folder cannot be read or the process
 * fails to start, the object holds no process and Running is false.
 */
#include "BusyMachine.h"

#include <bit>
#include <string>

namespace asio_test
{

// Counts the set bits of the process affinity mask, so 0b1011 gives 3. A failed query or an empty
// mask counts as 1.
unsigned UsableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

// busy_ is one less than the usable processors, so one processor gives 0 and no process is
// started.
BusyMachine::BusyMachine(DWORD mostMilliseconds) : busy_(UsableProcessors() - 1)
{
    if (busy_ == 0)
        return;
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short.
    if (length == 0 || length == MAX_PATH)
        return;
    std::wstring folder(self, length);
    // Keeps everything up to and including the last separator.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    std::wstring command = L"\"" + folder + L"cpuload.exe\" " + std::to_wstring(busy_) + L" " +
                           std::to_wstring(mostMilliseconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // command.data() passes a writable buffer, which CreateProcessW requires for its command line.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return;
    // Only the process handle is kept, for the destructor and Running.
    CloseHandle(started.hThread);
    process_ = started.hProcess;
}

BusyMachine::~BusyMachine()
{
    if (process_ == nullptr)
        return;
    TerminateProcess(process_, 0);
    // Waits up to five seconds for the termination to take effect before the handle is closed.
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
}

bool BusyMachine::Running() const
{
    // A zero timeout answers at once, and WAIT_TIMEOUT means the process has not ended.
    return busy_ == 0 || (process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT);
}

} // namespace asio_test
