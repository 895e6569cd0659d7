#pragma once
// A watchdog for fuzzers that run the simulated bus: when a PnP action has held a device's dispatch
// gate, or waited to take it, for over five seconds, it writes every thread of the process, with its
// name and stack, to standard error (once per such hold), so that a run that later times out shows who
// waited for whom. Host build only (it stops each thread in turn with a signal and has the sanitizer
// runtime print its stack).
namespace sim_test
{

// Starts the watchdog's thread the first time; later calls do nothing.
void WatchPnpGate();

} // namespace sim_test
