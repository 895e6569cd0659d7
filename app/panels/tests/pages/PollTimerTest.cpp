// The cost of one PollTimer tick for each page on the largest model: the state-block read from the
// simulated interface and the refresh of the page, as a share of the 40 ms period; and the painting
// that the tick leaves to the window's paint messages, measured apart.
#include <gtest/gtest.h>

#include <cstdio>

#include "PageHost.h"
#include "SimInterface.h"

namespace
{

constexpr int Ticks = 100;
constexpr double PeriodMs = 40.0;

struct Cost
{
    double tickMs = 0;
    double paintMs = 0;
};

// Milliseconds per tick, with levels that move every tick so that every meter changes.
Cost MeasureTicks(PageHost& host, SimInterface& sim)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    LONGLONG tick = 0;
    LONGLONG paint = 0;
    for (int i = 0; i < Ticks; ++i)
    {
        sim.Write(16 + 24, std::vector<uint8_t>(16, static_cast<uint8_t>(i * 37)));
        sim.Write(56 + 4, std::vector<uint8_t>(40, static_cast<uint8_t>(i * 41)));
        sim.Write(118 + 4, std::vector<uint8_t>(16, static_cast<uint8_t>(i * 53)));
        LARGE_INTEGER start;
        LARGE_INTEGER ticked;
        LARGE_INTEGER painted;
        QueryPerformanceCounter(&start);
        host.Tick();
        QueryPerformanceCounter(&ticked);
        host.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        QueryPerformanceCounter(&painted);
        tick += ticked.QuadPart - start.QuadPart;
        paint += painted.QuadPart - ticked.QuadPart;
    }
    const auto ms = [&](LONGLONG counts) {
        return 1000.0 * static_cast<double>(counts) / static_cast<double>(frequency.QuadPart) / Ticks;
    };
    return {ms(tick), ms(paint)};
}

void Report(const std::string& page, const Cost& cost)
{
    const double share = 100.0 * cost.tickMs / PeriodMs;
    printf("PollTimer tick, %s page: %.3f ms, %.2f%% of %.0f ms (painting after it: %.3f ms)\n", page.c_str(),
           cost.tickMs, share, PeriodMs, cost.paintMs);
    testing::Test::RecordProperty("tick_" + page + "_percent", std::to_string(share));
}

TEST(PollTimerTest, TickCostOfTheOutputAndMixerPagesOnTheLargestModel)
{
    const Config& config = LargestConfig();
    SimInterface sim(config);
    Vorq::Device device(sim.Path().c_str());
    PageHost host(device, config.panelWidth);

    host.ShowOutputs();
    Report("output", MeasureTicks(host, sim));
    host.outputs->ShowWindow(SW_HIDE);

    host.ShowMixer();
    for (uint32_t position = 0; position < device.GetRouteCount(); ++position)
    {
        host.mixer->SelectOutput(static_cast<uint8_t>(position));
        host.Tick();
        Report("mixer_" + std::to_string(position + 1), MeasureTicks(host, sim));
    }
}

} // namespace
