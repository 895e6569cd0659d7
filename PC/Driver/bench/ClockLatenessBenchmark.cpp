// How far behind the machine's steady clock the simulated bus's real-time clock falls while the
// driver streams (a Nimbra 2 at 48 kHz, its default URBs) and other processes keep every processor
// but one busy: the 99th percentile and the worst delay with which the clock's thread told a
// microframe, over one second of bus time per iteration.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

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

void ClockLatenessUnderLoad(benchmark::State& state)
{
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    vq::sim::TestBench bench;
    bench.Plug(driver_test::Nimbra2());
    OtherProcesses load(processors - 1, std::chrono::seconds(60));
    bench.RunInRealTime(true, 2);
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto lateness = bench.Clock().GetLateness();
    bench.RunInRealTime(false);
    state.counters["microframes"] = static_cast<double>(lateness.microframes);
    state.counters["late_p99_us"] = static_cast<double>(lateness.percentile99.count());
    state.counters["late_worst_us"] = static_cast<double>(lateness.worst.count());
    state.counters["busy_processors"] = processors - 1;
}
BENCHMARK(ClockLatenessUnderLoad)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
