#pragma once
// Other work on the machine while a test streams: cpuload.exe, beside the test program, keeps every
// processor that this process may use but one busy for at most a given time, and ends with this
// object.
#include <windows.h>

namespace asio_test
{

// The processors this process may run on (its affinity: a test run under taskset sees its share).
unsigned UsableProcessors();

class BusyMachine
{
public:
    explicit BusyMachine(DWORD mostMilliseconds);
    ~BusyMachine();
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    // True while the other process runs (also true with one usable processor, when none is needed).
    bool Running() const;
    unsigned BusyProcessors() const { return busy_; }

private:
    unsigned busy_ = 0;
    HANDLE process_ = nullptr;
};

} // namespace asio_test
