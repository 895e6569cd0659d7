#pragma once
// What the bus's real-time threads need from the machine they run on: a place above the process's
// other threads in its scheduler, and sleeps that end within a fraction of a microframe. The clock's
// thread and the serving processors stand for hardware and for interrupt and DPC levels, which no
// user-mode thread of the machine may hold up; a thread that raises itself to DISPATCH_LEVEL (a spin
// lock's holder) or holds a lock of the bus joins them until it lets go, as no thread can take a
// processor from a spin lock's holder on a real machine.
#include <chrono>
#include <cstdint>
#include <optional>

namespace vq::kmdf::host
{

// Raises the calling thread for good to the level of the serving threads, as far as the machine
// allows (on a system that refuses, it stays where it is); true when it was raised.
bool RaiseToServingLevel();

// Makes the machine's scheduler honour the priority the calling thread gave itself, where the layer
// between the program and the machine keeps it to itself (Wine): a time-critical thread, such as an
// audio driver's, comes before ordinary work but after the serving threads. Once per thread.
void HonourThreadPriority();

// The calling thread holds what a serving thread may wait for (it raised its IRQL to DISPATCH_LEVEL,
// or holds a lock of the bus): until it leaves the last such section it runs at the serving threads'
// level, so that no ordinary thread can keep it, and with it a serving thread, from running. Sections
// nest, and only the outermost section's entry and exit ask the machine for anything: a thread keeps
// what it learnt of itself (its id, its own place) and of the machine (which place it grants), so a
// nested section, or any section of a thread already serving or one the machine will not raise, makes
// no system call.
void EnterServingSection();
void LeaveServingSection();

// A serving section for the life of a scope.
class ServingSection
{
public:
    ServingSection() { EnterServingSection(); }
    ~ServingSection() { LeaveServingSection(); }
    ServingSection(const ServingSection&) = delete;
    ServingSection& operator=(const ServingSection&) = delete;
};

// The system calls this layer has made on the calling thread so far, for tests that keep its cost in
// check.
uint64_t SystemCallsOfThisThread();

// The processor time the calling thread has used, to the machine's finest measure; nothing where the
// machine does not tell it finely enough to part a DPC's own work from the time it was kept waiting.
std::optional<std::chrono::nanoseconds> ProcessorTimeOfThisThread();

// Sleeps the calling thread until the steady clock has reached `deadline`, with the finest timer the
// machine has; returns at once for a deadline that has passed.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

} // namespace vq::kmdf::host
