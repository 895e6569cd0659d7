// The cost of one PollTimer tick on the largest model's mixer pages: the state-block read from the
// simulated interface and the refresh of the page, with levels that move every tick, printed per page
// as milliseconds and as a share of the 40 ms period, and the largest share last. A measurement, not
// a test: it fails only when the simulated interface cannot be had.
//
//     scripts/with-wine.sh wine build/windows/bin/panels_tick_benchmark.exe
#include <afxwin.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

#include "PageHost.h"
#include "SimInterface.h"

namespace
{

using panels_test::PageHost;
using panels_test::PanelModel;
using panels_test::SimInterface;

constexpr int Ticks = 200;
constexpr double PeriodMs = 40.0;

struct Cost
{
    double readMs = 0;
    double refreshMs = 0;
    double TickMs() const { return readMs + refreshMs; }
};

// Milliseconds per tick: the state-block read, then the page's refresh, as the settings panel's tick
// runs them.
Cost MeasureTicks(PageHost& host, SimInterface& sim)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    LONGLONG read = 0;
    LONGLONG refresh = 0;
    for (int i = 0; i < Ticks; ++i)
    {
        sim.Write(16 + 24, std::vector<uint8_t>(16, static_cast<uint8_t>(i * 37)));
        sim.Write(56 + 4, std::vector<uint8_t>(40, static_cast<uint8_t>(i * 41)));
        sim.Write(118 + 4, std::vector<uint8_t>(16, static_cast<uint8_t>(i * 53)));
        LARGE_INTEGER start;
        LARGE_INTEGER stateRead;
        LARGE_INTEGER end;
        QueryPerformanceCounter(&start);
        host.device.ReadState();
        QueryPerformanceCounter(&stateRead);
        host.mixer->Refresh();
        QueryPerformanceCounter(&end);
        read += stateRead.QuadPart - start.QuadPart;
        refresh += end.QuadPart - stateRead.QuadPart;
        // The painting the refresh asked for, outside the measured tick.
        host.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    const auto ms = [&](LONGLONG counts) {
        return 1000.0 * static_cast<double>(counts) / static_cast<double>(frequency.QuadPart) / Ticks;
    };
    return {ms(read), ms(refresh)};
}

// The simulated stack reads its control pipe's name as it loads, before main: without one named, the
// program runs itself again with one.
int RunWithControlPipe()
{
    SetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable, L"vq-sim-panels-tick-benchmark");
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        printf("the program could not be started again\n");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

} // namespace

int main()
{
    if (GetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable, nullptr, 0) == 0)
        return RunWithControlPipe();
    AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
    const PanelModel& model = panels_test::LargestPanelModel();
    SimInterface sim(model);
    if (sim.Path().empty())
    {
        printf("the simulated interface could not be plugged\n");
        return 1;
    }
    Vorq::Device device(sim.Path().c_str());
    PageHost host(device, model.pageWidth);
    host.ShowMixer();
    double largest = 0;
    for (uint32_t position = 0; position < device.GetRouteCount(); ++position)
    {
        host.mixer->SelectOutput(static_cast<uint8_t>(position));
        host.Tick();
        const Cost cost = MeasureTicks(host, sim);
        largest = std::max(largest, cost.TickMs());
        printf("PollTimer tick, %s mixer page %u: %.3f ms, %.2f%% of %.0f ms (state-block read %.3f ms, "
               "refresh %.3f ms)\n",
               panels_test::PanelModelName(model).c_str(), position + 1, cost.TickMs(),
               100.0 * cost.TickMs() / PeriodMs, PeriodMs, cost.readMs, cost.refreshMs);
    }
    printf("largest mixer page: %.2f%% of %.0f ms (%.4f of the period)\n", 100.0 * largest / PeriodMs,
           PeriodMs, largest / PeriodMs);
    return 0;
}
