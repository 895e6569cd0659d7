#pragma once
// The simulated USB bus with its PnP manager and one loaded framework driver. Plugging a function
// adds a device object through the driver's device-add callback, prepares the hardware, powers the
// device up and enables its device interfaces, as Windows does for a framework driver. One bus may
// exist in a process at a time: the kernel services of the stand-in act on it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vq/kmdf/BusClock.h>
#include <vq/kmdf/ParametersKey.h>
#include <vq/kmdf/SpinLockTrace.h>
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

// A PnP capability as the driver set it (WdfFalse, WdfTrue) or left it (WdfUseDefault).
enum class Capability
{
    False,
    True,
    Default,
};

struct PnpCapabilities
{
    Capability lockSupported = Capability::Default;
    Capability ejectSupported = Capability::Default;
    Capability removable = Capability::Default;
    Capability dockDevice = Capability::Default;
    Capability uniqueId = Capability::Default;
    Capability silentInstall = Capability::Default;
    Capability surpriseRemovalOk = Capability::Default;
    Capability hardwareDisabled = Capability::Default;
    Capability noDisplayInUi = Capability::Default;
    uint32_t address = 0xFFFFFFFF;  // 0xFFFFFFFF: not set
    uint32_t uiNumber = 0xFFFFFFFF; // 0xFFFFFFFF: not set
};

struct DeviceReport
{
    DeviceState state = DeviceState::Absent;
    uint32_t failureStatus = 0;      // the status of the failed step for the *Failed states
    uint64_t enumerations = 0;       // how often the function has been added since it was plugged
    std::string instanceId;          // USB\VID_xxxx&PID_xxxx\<instance>
    std::string interfacePath;       // first device interface's path while enabled, else empty
    PnpCapabilities capabilities;    // as the device add left them
    uint32_t usbContractVersion = 0; // of the USB target the driver created; 0 before it made one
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
    // A PnP stop and start of the same device object, as for a rebalance of resources: the queue stops
    // (EvtIoStop with WdfRequestStopActionSuspend; new requests wait),
    // EvtDeviceD0Exit(WdfPowerDeviceD3Final), EvtDeviceReleaseHardware; then `whileStopped` runs (on the PnP
    // thread: it may start requests but not wait for them), then EvtDevicePrepareHardware and
    // EvtDeviceD0Entry(WdfPowerDeviceD3Final), and the queue runs again. A restart that fails removes the
    // device as a failed one (interfaces disabled, queue purged). The device must be started.
    void Rebalance(UsbFunction& function, std::function<void()> whileStopped = {});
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
    // The tags of those allocations as their four characters in memory order ("CSED"), sorted.
    std::vector<std::string> OutstandingPoolTags() const;
    // The driver's own pool tag (WDF_DRIVER_CONFIG.DriverPoolTag) in the same form; empty without one.
    std::string DriverPoolTag() const;
    // System threads of the driver that have not ended yet.
    int RunningSystemThreads() const;
    // Framework objects alive now (the driver's and the framework's own), to show that repeated starts
    // and stops leave nothing behind.
    size_t LiveObjects() const;

    // How many processors run DPCs at once in real-time mode (default 2, at most 8). Stepped mode uses
    // one, and each clock step runs the DPCs it queued to the end before the next microframe.
    void SetProcessors(unsigned count);
    // The processor that KeGetCurrentProcessorNumber reports on the calling thread from now on (below 8).
    // Threads start on processor 0; a DPC reports the processor that runs it.
    void SetCallerProcessor(unsigned processor);

    // Hooks that hold the machine at a point a test wants to look at. Holding DPCs keeps every queued
    // DPC object queued and not running (a stepped tick ends without it; WdfDpcCancel still takes it
    // off the queue); releasing lets them run. Holding cancel routines lets a cancellation claim its
    // request (WdfRequestUnmarkCancelable then fails) while the routine itself waits; releasing runs the
    // waiting routines on the calling thread, in order. The bus releases both before it goes.
    void HoldDpcs(bool hold);
    void HoldCancelRoutines(bool hold);

    // The spin-lock trace: on starts a new trace of every spin-lock acquisition, off stops it.
    void TraceSpinLocks(bool on);
    std::vector<SpinLockUse> SpinLockTrace() const;

    // How long the driver's DPCs and completion routines have run since the bus began (wall time,
    // with the framework calls they make).
    std::chrono::nanoseconds DispatchTime() const;

    // How long the PnP action under way has held a device's dispatch gate, or waited to take it; zero
    // while no PnP action holds or waits for one. For watchdogs of long runs, which may outlive the bus
    // they watch: it tells of the bus that exists now.
    static std::chrono::nanoseconds PnpGateHeldFor();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vq::kmdf
