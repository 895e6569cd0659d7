#pragma once
// One bus with the driver loaded for the whole fuzzing run, and one simulated interface on it that
// each input plugs and unplugs. Kept for the process's life, like the kernel's own state.
#include <vq/kmdf/Bus.h>
#include <vq/sim/Uac2Device.h>

extern "C" int32_t DriverEntry(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath);

namespace sim_test
{

inline vq::kmdf::Bus& Bus()
{
    static vq::kmdf::Bus* bus = new vq::kmdf::Bus(&DriverEntry);
    return *bus;
}

inline vq::sim::Uac2Device& Device()
{
    static vq::sim::Uac2Device* device = new vq::sim::Uac2Device(vq::sim::Preset("nimbra2"));
    return *device;
}

} // namespace sim_test
