#include "SimStack.h"

#include <devicelib/DeviceAccess.h>
#include <devicelib/DeviceHandle.h>
#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/sim/SimStackApi.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace asio_test
{

using namespace Vorq;

namespace
{

constexpr int DeskInputs = 8;
constexpr int DeskOutputs = 10;
constexpr int SubslotBytes = 4;
// A packet a millisecond holds 48 or 49 frames at 48 kHz.
constexpr int FramesPerPacket = 49;

} // namespace

std::string DeskScenario(const DeskSetup& setup)
{
    const nlohmann::json scenario = {
        {"clock", setup.realTime ? "realtime" : "stepped"},
        {"parameters", {{"FramesPerUrb", setup.framesPerUrb}, {"SamplesPerBuffer", setup.samplesPerBuffer}}},
        {"interfaces",
         {{{"name", DeskName},
           {"preset", "nimbra2"},
           {"sampleRate", setup.sampleRate},
           {"rates", {{44100, 44100, 0}, {48000, 48000, 0}}},
           {"quirks",
            {{"bInterval", 4},
             {"captureMaxPacket", FramesPerPacket * DeskInputs * SubslotBytes},
             {"playbackMaxPacket", FramesPerPacket * DeskOutputs * SubslotBytes}}},
           {"loopback", setup.loopback}}}}};
    return scenario.dump();
}

bool LoadScenario(const std::string& scenario)
{
    return VqSimReset() && VqSimLoadScenario(scenario.c_str());
}

std::wstring FirstDevicePath()
{
    std::vector<std::wstring> paths;
    DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths);
    return paths.empty() ? std::wstring() : paths.front();
}

bool WaitForInterface(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (FirstDevicePath().empty())
    {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(10);
    }
    return true;
}

int64_t ClientCount(const std::wstring& path)
{
    DeviceHandle handle(DeviceAccess::System());
    if (!handle.Open(path.c_str(), false))
        return -1;
    uint32_t count = 0;
    DWORD bytes = 0;
    if (!DeviceAccess::System().Control(handle.Get(), IOCTL_GET_CLIENT_COUNT, nullptr, 0, &count,
                                        sizeof count, &bytes, nullptr) ||
        bytes != sizeof count)
        return -1;
    return count;
}

} // namespace asio_test
