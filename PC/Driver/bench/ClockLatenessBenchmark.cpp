// How far behind the machine's steady clock the simulated bus's real-time clock falls while the
// driver streams (a Nimbra 2 at 48 kHz, its default URBs): the 99th percentile and the worst delay
// with which the clock's thread told a microframe, over one second per iteration, measured as the
// real-time tests' gate measures it (<vq/sim/ClockLateness.h>), once with this process alone and once
// while other processes keep every processor but one busy. `keeps_real_time` is 1 where the gate
// would let the real-time tests run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <vq/sim/ClockLateness.h>
#include <vq/sim/TestBench.h>

#include "tests/DriverTestSupport.h"

namespace
{

// Children that spin until told to stop or, should this process die first, until `most` has passed.
class OtherProcesses
{
public:
    OtherProcesses(unsigned count, std::chrono::seconds most)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                const auto end = std::chrono::steady_clock::now() + most;
                volatile unsigned long sink = 1;
                while (std::chrono::steady_clock::now() < end)
                    for (int k = 0; k < 100000; ++k)
                        sink = sink * 6364136223846793005UL + 1442695040888963407UL;
                _exit(0);
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~OtherProcesses()
    {
        for (const pid_t child : children_)
            kill(child, SIGKILL);
        for (const pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    OtherProcesses(const OtherProcesses&) = delete;
    OtherProcesses& operator=(const OtherProcesses&) = delete;

private:
    std::vector<pid_t> children_;
};

void Report(benchmark::State& state, const vq::sim::ClockLateness& worst)
{
    state.counters["microframes"] = static_cast<double>(worst.microframes);
    state.counters["late_p99_us"] = static_cast<double>(worst.percentile99Us);
    state.counters["late_worst_us"] = static_cast<double>(worst.worstUs);
    state.counters["keeps_real_time"] = vq::sim::KeepsRealTime(worst) ? 1 : 0;
}

// The second of the iterations whose 99th percentile was the highest.
void MeasureSeconds(benchmark::State& state, vq::sim::TestBench& bench)
{
    vq::sim::ClockLateness worst;
    for (auto _ : state)
    {
        const vq::sim::ClockLateness second =
            vq::sim::MeasureLateness(bench.Clock(), std::chrono::seconds(1));
        if (worst.microframes == 0 || second.percentile99Us > worst.percentile99Us)
            worst = second;
    }
    Report(state, worst);
}

void ClockLatenessAlone(benchmark::State& state)
{
    vq::sim::TestBench bench;
    bench.Plug(driver_test::Nimbra2());
    bench.RunInRealTime(true, 2);
    MeasureSeconds(state, bench);
    bench.RunInRealTime(false);
}
BENCHMARK(ClockLatenessAlone)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ClockLatenessUnderLoad(benchmark::State& state)
{
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    vq::sim::TestBench bench;
    bench.Plug(driver_test::Nimbra2());
    OtherProcesses load(processors - 1, std::chrono::seconds(60));
    bench.RunInRealTime(true, 2);
    MeasureSeconds(state, bench);
    bench.RunInRealTime(false);
    state.counters["busy_processors"] = processors - 1;
}
BENCHMARK(ClockLatenessUnderLoad)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
