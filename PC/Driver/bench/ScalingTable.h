#pragma once
// The console's report followed by a table of the pump's cost per URB by clients and rate: the audio
// work (`DataPathPerUrb`), the plain loops that compute the same bytes (`ExactLoopPerUrb`) and the
// whole pump (`WholePumpPerUrb`, also as a share of the 2 ms a URB covers). A benchmark repeated takes
// its median; one run alone, its time.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace driver_bench
{

class ScalingTable : public benchmark::ConsoleReporter
{
public:
    static constexpr double UrbMicroseconds = 2000.0;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const Key key{run.run_name.function_name, run.run_name.args};
            const double us = run.GetAdjustedRealTime() * Microseconds(run.time_unit);
            if (run.run_type == Run::RT_Aggregate)
            {
                if (run.aggregate_name == "median")
                    medians[key] = us;
            }
            else
                single[key] = us;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nus per URB by clients and rate (medians when repeated):\n\n");
        printf("| clients | kHz | DataPathPerUrb | ExactLoopPerUrb | ratio | WholePumpPerUrb | of 2 ms |\n");
        printf("|---|---|---|---|---|---|---|\n");
        for (const int clients : {1, 4, 16})
            for (const int khz : {48, 96, 192, 384})
            {
                const std::string args = "clients:" + std::to_string(clients) + "/khz:" + std::to_string(khz);
                const double data = Find("DataPathPerUrb", args);
                const double exact = Find("ExactLoopPerUrb", args);
                const double whole = Find("WholePumpPerUrb", args);
                if (data < 0 && exact < 0 && whole < 0)
                    continue;
                printf("| %d | %d | %s | %s | %s | %s | %s |\n", clients, khz, Text(data, "%.2f").c_str(),
                       Text(exact, "%.2f").c_str(),
                       Text(data >= 0 && exact > 0 ? data / exact : -1, "%.2fx").c_str(),
                       Text(whole, "%.2f").c_str(),
                       Text(whole >= 0 ? 100.0 * whole / UrbMicroseconds : -1, "%.2f %%").c_str());
            }
        fflush(stdout);
    }

private:
    using Key = std::pair<std::string, std::string>;

    static double Microseconds(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
        case benchmark::kNanosecond:
            return 1e-3;
        case benchmark::kMicrosecond:
            return 1.0;
        case benchmark::kMillisecond:
            return 1e3;
        default:
            return 1e6;
        }
    }

    // -1 when the benchmark did not run.
    double Find(const std::string& function, const std::string& args) const
    {
        const Key key{function, args};
        if (const auto median = medians.find(key); median != medians.end())
            return median->second;
        if (const auto one = single.find(key); one != single.end())
            return one->second;
        return -1;
    }

    static std::string Text(double value, const char* format)
    {
        if (value < 0)
            return "-";
        char text[32];
        snprintf(text, sizeof(text), format, value);
        return text;
    }

    std::map<Key, double> medians;
    std::map<Key, double> single;
};

} // namespace driver_bench
