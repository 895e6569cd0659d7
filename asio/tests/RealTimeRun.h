#pragma once
// Whose fault the wrong samples of a real-time run are. The kernel driver reads a host's playback
// `leadFrames` ahead of its capture, at the pump of each URB, so a host has from its half's completion
// to the pump that reads the start of its output to write it; the same pump writes the next cycle's
// first capture over the start of the input it reads. A machine that holds the host's buffer switch
// until past that pump makes the interface play the first frames of the half as they were a cycle
// before, and gives the host the first frames of its input a cycle late. Such samples are the
// machine's, at a switch the host's log shows ending late, within what the pumps had done by then, and
// nowhere else. Any other wrong or lost sample is the product's, unless the run's own figures show that
// the machine could not host it: the bus clock later than the real-time limit at the 99th percentile,
// the bus clock or a DPC of the driver held longer than the driver's URB schedule absorbs, or a buffer
// switch held past its pump.
#include <asiohost/HostLog.h>
#include <asiohost/SignalPattern.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asio_test
{

// The kernel driver's streaming as a host's timing depends on it.
struct StreamGeometry
{
    long bufferFrames = 0;     // samples of a half
    double rate = 48000;       // samples a second
    uint32_t framesPerUrb = 8; // 1-ms frames of a URB: the driver's pump runs at the end of each
    uint32_t leadFrames = 2;   // sample frames that the driver reads playback ahead of capture

    double HalfMs() const { return bufferFrames * 1000.0 / rate; }
    double UrbMs() const { return framesPerUrb; }
    // The driver schedules each URB two URBs ahead of the bus: a pump may run that late before its
    // URBs miss their frames.
    double MostBusStallMs() const { return 2.0 * framesPerUrb; }
};

// One buffer switch of a run, by its place from the start: how long after its half completed the
// host's callback began and ended, how long the driver's read ahead left it to write its output, and
// what the driver's pumps had done to its halves when the callback ended: the frames from the start of
// its output they had read, and the frames of the next cycle's capture they had written over the
// start of its input. A callback that ends past its pump leaves the first frames of its output as they
// were a cycle before, and may have read the first of its input a cycle late.
//
// A half the host re-armed after the driver had passed it completes a cycle later, and the driver
// skips the other half with it: every later switch comes a whole cycle (or more) later than the run's
// start would have it. `cyclesSkippedBefore` counts those cycles at the first switch after them; that
// switch and the next are timed against the cycle they missed (the driver played its output and wrote
// its input while the host waited), every later one against the cycle it came in.
struct SwitchTiming
{
    double lateMs = 0;
    double doneMs = 0;
    double roomMs = 0;
    uint64_t readBeforeIt = 0;
    uint64_t writtenBeforeIt = 0;
    uint32_t cyclesSkippedBefore = 0;

    bool PastItsPump() const { return doneMs > roomMs; }
};

// When a buffer switch's callback began and ended (ms, any origin).
struct CallbackSpan
{
    double startMs = 0;
    double endMs = 0;
};

// The switches' timing from their callbacks, in order from the first after a start. A half completes
// at the pump of the URB in which capture passes its end; the host's output of switch n is first read
// by the pump that takes playback past the start of half n + 2, which also writes the first capture of
// that half over the input of switch n. Where the capture clock stands against the URBs is the phase
// that makes the switches most punctual, and its origin the one that makes the earliest callback on
// time, so a switch's lateness is never overstated.
std::vector<SwitchTiming> TimeSwitches(const StreamGeometry& geometry,
                                       const std::vector<CallbackSpan>& callbacks);
// The same from the host's log: the buffer switches after its last start.
std::vector<SwitchTiming> TimeSwitches(const StreamGeometry& geometry, const Vorq::AsioHost::HostLog& log);

// How late the bus clock ran over the run (the stack's figures; no microframes when not measured), and
// how long the machine held the driver's DPCs, each from the start of the microframe that queued it to
// its end less its own processor time (no DPCs when not measured): a pump held longer than the URB
// schedule absorbs sends its URBs after their first frames.
struct BusFigures
{
    uint64_t microframes = 0;
    int64_t percentile99Us = 0;
    int64_t worstUs = 0;
    uint64_t dpcs = 0;
    int64_t worstDpcHoldUs = 0;
};

struct RunFigures
{
    StreamGeometry geometry;
    std::vector<SwitchTiming> switches;
    BusFigures bus;
};

// The figures as one line: the bus clock's lateness and the latest switch against its room.
std::string DescribeRun(const RunFigures& run);
// The cycles the kernel driver skipped, where it did: the host missed their halves, whatever it heard.
std::optional<std::string> MissedHalves(const RunFigures& run);
// Why the machine could not host the run, from its own figures; nothing when it kept time.
std::optional<std::string> MachineCouldNotHost(const RunFigures& run);
// The same from the bus clock's figures alone: for the checks of the switches' own pace, which their
// lateness cannot excuse.
std::optional<std::string> BusCouldNotKeepTime(const RunFigures& run);

struct Attribution
{
    // Samples of the cycle before (output the host had not yet written) or of the cycle after (input
    // the driver had already written again), each where a switch that ended past its pump left it,
    // and the stream's return after them, with the figures.
    std::vector<std::string> staleAtLateSwitches;
    // Every other wrong or lost sample.
    std::vector<std::string> unexplained;
    // Set when there are unexplained samples and the run's figures show the machine could not host it.
    std::optional<std::string> machineTooBusy;
};

// `inputs[i]` is what input i heard of its own output.
Attribution Attribute(const RunFigures& run,
                      const std::vector<Vorq::AsioHost::LoopbackChecker::Channel>& inputs);

// What an input heard, from the `loopback` entry of a host's log.
Vorq::AsioHost::LoopbackChecker::Channel HeardIn(const Vorq::AsioHost::LogEntry& loopback);

// The verdict in the test: prints the run's figures and the stale samples it accepts; where other
// samples are wrong or lost, skips the test with the figures when they show the machine could not host
// the run, and fails with each sample otherwise. A run in which the driver skipped a cycle is skipped
// with the figures even when every sample is accounted for: it missed halves.
void ExpectAttributed(const RunFigures& run, const Attribution& attribution);

} // namespace asio_test
