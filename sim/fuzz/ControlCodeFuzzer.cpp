// Any control code with any input and output length and bytes against a running interface. Requests
// that stay pending are cancelled (or, for the event log, stopped) before the next input.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/kmdf/NtStatus.h>

#include "FuzzBus.h"
#include "GateWatchdog.h"

namespace
{

class Pending final : public vq::kmdf::IoCompletion
{
public:
    void Completed(uint32_t, uint64_t) override { done_ = true; }
    bool Done() const { return done_; }

private:
    std::atomic<bool> done_ = false;
};

bool WaitFor(const Pending& pending)
{
    for (int tries = 0; tries < 2000 && !pending.Done(); ++tries)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return pending.Done();
}

uint32_t CodeOf(const uint8_t* data)
{
    // Most inputs pick one of the driver's codes (or a reserved neighbour); the rest name any code.
    if (data[0] < 0xE0)
        return Halvex::MakeControlCode(0x800 + data[1] % 0x18,
                                       static_cast<Halvex::TransferMethod>(data[2] & 3));
    uint32_t code;
    std::memcpy(&code, data + 1, 4);
    return code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    sim_test::WatchPnpGate();
    auto& bus = sim_test::Bus();
    auto& device = sim_test::Device();
    static bool plugged = false;
    if (!plugged)
    {
        bus.Plug(device);
        plugged = true;
    }
    device.Log().Clear();
    bus.WaitForPnp();
    auto paths = bus.Io().InterfacePaths(GUID_DEVINTERFACE_UAC2_DEVICE);
    if (paths.empty())
        return 0;
    vq::kmdf::FileId file;
    if (bus.Io().Open(paths.front(), true, file) != vq::nt::Success)
        return 0;

    uint32_t code = CodeOf(data);
    uint32_t outputLength = (data[5] | data[6] << 8) % 8192;
    std::vector<uint8_t> input(data + 9, data + size);
    std::vector<uint8_t> output(outputLength, 0xEE);
    Pending pending;
    auto result = bus.Io().DeviceIoControl(file, code, input.empty() ? nullptr : input.data(),
                                           static_cast<uint32_t>(input.size()),
                                           output.empty() ? nullptr : output.data(), outputLength, &pending);
    if (result.status == vq::nt::Pending)
    {
        bus.Io().CancelIoEx(file, &pending);
        if (!WaitFor(pending))
        {
            Pending stop;
            bus.Io().DeviceIoControl(file, IOCTL_STOP_EVENT_LOG, nullptr, 0, nullptr, 0, &stop);
            WaitFor(stop);
        }
        if (!pending.Done())
            __builtin_trap(); // a request that neither its cancellation nor the log's stop completes
    }
    bus.Io().Close(file);
    return 0;
}
