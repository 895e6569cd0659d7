#pragma once
// The simulated USB bus with its PnP manager and one loaded framework driver. Plugging a function
// adds a device object through the driver's device-add callback, prepares the hardware, powers the
// device up and enables its device interfaces, as Windows does for a framework driver. One bus may
// exist in a process at a time: the kernel services of the stand-in act on it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/ParametersKey.h>
#include <vq/kmdf/UsbFunction.h>
#include <vq/kmdf/UserIo.h>

struct _DRIVER_OBJECT;
struct _UNICODE_STRING;

namespace vq::kmdf
{

using DriverEntryFunction = int32_t (*)(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath);

enum class DeviceState
{
    Absent,          // not plugged, or removed and deleted
    AddFailed,       // the device-add callback failed
    PrepareFailed,   // hardware preparation failed; the device was released and deleted
    StartFailed,     // entry into D0 failed; the device was released and deleted
    Started,         // prepared, in D0, interfaces enabled
    PoweredDown,     // prepared, in D3; requests wait in the queue
    SurpriseRemoved, // released; the device object waits for its last file to close
};

struct DeviceReport
{
    DeviceState state = DeviceState::Absent;
    uint32_t failureStatus = 0; // the status of the failed step for the *Failed states
    uint64_t enumerations = 0;  // how often the function has been added since it was plugged
    std::string instanceId;     // USB\VID_xxxx&PID_xxxx\<instance>
    std::string interfacePath;  // first device interface's path while enabled, else empty
};

class Bus
{
public:
    // Loads the driver: runs its entry point with a registry path under `serviceName`.
    explicit Bus(DriverEntryFunction driverEntry, std::string serviceName = "Halvex_UAC2");
    // Unplugs every function, closes every file and unloads the driver; aborts on leaked pool,
    // threads, keys or requests the driver never completed.
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    uint32_t DriverEntryStatus() const;
    bool TracingActive() const;

    ParametersKey& Parameters();
    BusClock& Clock();
    UserIo& Io();

    // PnP actions run on the bus's PnP thread; these wait until the action (and any re-enumeration it
    // set off) has been handled.
    void Plug(UsbFunction& function);
    void Unplug(UsbFunction& function);
    void PowerDown(UsbFunction& function);
    void PowerUp(UsbFunction& function);
    void WaitForPnp();
    // While held, a re-enumeration that a function asks for waits for the next PnP call (WaitForPnp,
    // Plug, ...), so that a test reads exactly what happened before it; otherwise it runs at once.
    void HoldReenumerations(bool hold);

    DeviceReport Report(const UsbFunction& function) const;

    // Makes the next `count` calls of a framework or kernel function fail with `status` (pool
    // allocations return null). Names are the functions' own, such as "WdfIoQueueCreate",
    // "PsCreateSystemThread" or "ExAllocatePoolWithTag".
    void FailNext(std::string_view function, uint32_t status, int count = 1);

    // The driver's pool allocations that are still outstanding, all tags together.
    size_t OutstandingPoolAllocations() const;
    // Framework objects alive now (the driver's and the framework's own), to show that repeated starts
    // and stops leave nothing behind.
    size_t LiveObjects() const;

    // How many processors run DPCs at once in real-time mode (default 2, at most 8). Stepped mode uses
    // one, and each clock step runs the DPCs it queued to the end before the next microframe.
    void SetProcessors(unsigned count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vq::kmdf
