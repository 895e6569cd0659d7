// Prints how late the simulated bus's real-time clock told its microframes, second by second, as the
// real-time tests' gate measures it (<vq/sim/ClockLateness.h>), and whether the gate would let those
// tests run. The stack streams the scenario named by VQ_SIM_SCENARIO, or else a Nimbra 2 at 48 kHz
// with the driver's default URBs; whatever else the machine runs meanwhile is the load measured.
//
//     sim_clock_lateness [seconds]     (1 to 600, default 5)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vq/sim/ClockLateness.h>
#include <vq/sim/SimStackApi.h>

namespace
{

constexpr char DefaultScenario[] =
    R"({"clock": "realtime", "interfaces": [{"name": "desk", "preset": "nimbra2", "sampleRate": 48000}]})";

bool ScenarioFromEnvironment()
{
    char value[2];
    return GetEnvironmentVariableA("VQ_SIM_SCENARIO", value, sizeof(value)) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    long seconds = 5;
    if (argc > 2 || (argc == 2 && ((seconds = std::strtol(argv[1], nullptr, 10)) < 1 || seconds > 600)))
    {
        std::fprintf(stderr, "usage: sim_clock_lateness [seconds, 1 to 600]\n");
        return 2;
    }
    if (!ScenarioFromEnvironment() && !VqSimLoadScenario(DefaultScenario))
    {
        std::fprintf(stderr, "sim_clock_lateness: the stack refused the scenario\n");
        return 2;
    }
    long kept = 0;
    for (long second = 1; second <= seconds; ++second)
    {
        VQSIM_CLOCK_LATENESS measured{};
        if (!VqSimMeasureClockLateness(1000, &measured))
        {
            std::fprintf(stderr,
                         "sim_clock_lateness: the bus's clock does not run in real time (error %lu)\n",
                         GetLastError());
            return 2;
        }
        const vq::sim::ClockLateness lateness{measured.microframes, measured.percentile99Us,
                                              measured.worstUs};
        const bool keeps = vq::sim::KeepsRealTime(lateness);
        kept += keeps ? 1 : 0;
        std::printf("second %ld: %s: %s\n", second, vq::sim::DescribeLateness(lateness).c_str(),
                    keeps ? "real-time tests run" : "real-time tests are skipped");
        std::fflush(stdout);
    }
    std::printf("%ld of %ld seconds within %lld us at the 99th percentile\n", kept, seconds,
                static_cast<long long>(vq::sim::MostPercentile99Us));
    VqSimReset();
    return 0;
}
