#pragma once
// Under Wine the Wine server stands for the kernel: every wait and wake of every thread passes through
// it. Thirty seconds after the registry changed, it writes the machine's registry to disk, and serves
// no thread meanwhile (tens of milliseconds for the prefix's system.reg), which no real machine does.
// A test that must keep real time lets that write pass first.
#include <windows.h>

namespace asio_test
{

// Waits until the Wine server has written the machine's registry since the call began, or for one
// period of its writes (31 s), after which a registry without changes is not written; returns at once
// where there is no such file (not under Wine).
void WaitForRegistryWrite();

// The same, once in the process: the tests of this program register the driver once for all
// (SimBuildRegistration), so once that change is written no other falls inside a later stream.
void WaitForRegistryWriteOnce();

} // namespace asio_test
