// Any bytes as the configuration descriptor an interface reports: the driver prepares the hardware,
// powers up, answers the control codes that use the parsed descriptors, and is removed again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>

#include "FuzzBus.h"
#include "GateWatchdog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim_test::WatchPnpGate();
    auto& bus = sim_test::Bus();
    auto& device = sim_test::Device();
    auto description = vq::sim::Preset("nimbra2");
    description.quirks.rawConfiguration = std::vector<uint8_t>(data, data + size);
    device.UpdateDescription(description);
    device.Log().Clear();
    bus.Plug(device);

    auto paths = bus.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    if (!paths.empty())
    {
        vq::kmdf::FileId file;
        if (bus.Io().Open(paths.front(), false, file) == 0)
        {
            uint8_t output[256];
            for (uint8_t side = 0; side < 2; ++side)
            {
                uint8_t request[2] = {side, 1};
                bus.Io().DeviceIoControl(file, IOCTL_GET_CHANNEL_NAME, request, 2, output, sizeof output,
                                         nullptr);
            }
            bus.Io().DeviceIoControl(file, IOCTL_GET_CHANNEL_MASKS, nullptr, 0, output, 9, nullptr);
            bus.Io().DeviceIoControl(file, IOCTL_GET_SAMPLE_RATE, nullptr, 0, output, 4, nullptr);
            bus.Io().Close(file);
        }
    }
    bus.Unplug(device);
    bus.WaitForPnp();
    return 0;
}
