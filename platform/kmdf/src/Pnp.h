#pragma once
// The PnP manager of the simulated bus: one worker thread that adds, starts, powers and removes
// device objects in the order Windows uses for a framework driver, and the device nodes it keeps.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <vq/kmdf/Bus.h>
#include <vq/kmdf/HostSync.h>

#include "Environment.h"

#include "Framework.h"
#include "UserIoDetail.h"

namespace vq::kmdf::detail
{

class Pnp;
class IoManager;

// How long the PnP action under way has held a device's dispatch gate or waited for it (zero if none).
std::chrono::nanoseconds PnpGateHeldFor();

// One enumeration of a function: the device object the driver built for it and its I/O state.
struct DeviceNode final : UsbPort
{
    DeviceNode(Pnp& pnp, UsbFunction& function, uint64_t enumeration);

    void Reenumerate() override;
    BusClock& Clock() override;

    Pnp& pnp;
    UsbFunction& function;
    const uint64_t enumeration;
    std::string instanceId;      // USB\VID_xxxx&PID_xxxx\<instance>
    std::string interfacePrefix; // \\?\usb#vid_xxxx&pid_xxxx#<instance>#

    host::Mutex mutex;
    DeviceState state = DeviceState::Absent;
    uint32_t failureStatus = 0;
    DeviceObject* device = nullptr;
    bool queueRunning = false;
    bool removed = false;
    int openFiles = 0;
    std::deque<std::shared_ptr<IoRequest>> held;   // waiting for the queue to run
    std::vector<std::shared_ptr<IoRequest>> owned; // delivered to the driver, not completed
    host::SharedMutex dispatchGate;                // shared while a dispatch callback runs
    std::vector<std::pair<GUID, std::string>> enabledInterfaces;
    // What the driver set up, kept for reports past the device object's life.
    WDF_DEVICE_PNP_CAPABILITIES capabilities{};
    ULONG usbContractVersion = 0;
};

class Pnp
{
public:
    Pnp(Environment& environment, BusClock& clock, IoManager& io);
    ~Pnp();

    void Post(std::function<void()> task);
    // Runs deferred work too, then waits until nothing is left.
    void WaitIdle();
    void HoldReenumerations(bool hold);
    bool OnPnpThread() const;

    void Plug(UsbFunction& function);
    void Unplug(UsbFunction& function);
    void PowerDown(UsbFunction& function);
    void PowerUp(UsbFunction& function);
    void Rebalance(UsbFunction& function, std::function<void()> whileStopped);
    void Reenumerate(UsbFunction& function);
    DeviceReport Report(const UsbFunction& function) const;
    // Deletes the device object of a removed node once its last file has closed.
    void ReleaseNode(const std::shared_ptr<DeviceNode>& node);
    void Shutdown();

    std::shared_ptr<DeviceNode> NodeOfInterface(const std::string& path) const;
    std::vector<std::string> InterfacePaths(const GUID& interfaceClass) const;

    BusClock& clock;
    IoManager& io;

private:
    struct Entry
    {
        uint64_t order = 0;
        bool plugged = false;
        std::shared_ptr<DeviceNode> node;
        uint64_t enumerations = 0;
        DeviceState lastState = DeviceState::Absent;
        uint32_t lastFailure = 0;
        std::string lastInstanceId;
    };

    void Run();
    void Add(UsbFunction& function);
    void Start(const std::shared_ptr<DeviceNode>& node);
    void Teardown(const std::shared_ptr<DeviceNode>& node, bool surprise);
    void DeleteDevice(DeviceNode& node);
    // Marks the node gone and deletes it now, or when its last open file closes.
    void Leave(const std::shared_ptr<DeviceNode>& node, DeviceState state,
               std::optional<uint32_t> failureStatus);
    void Fault(const std::shared_ptr<DeviceNode>& node, DeviceState state, NTSTATUS status);
    // A device whose restart failed leaves as a failed one once its files are closed.
    void RemoveFailedRestart(const std::shared_ptr<DeviceNode>& node, DeviceState state, NTSTATUS status);
    Entry* EntryOf(const UsbFunction& function);
    void EnableInterfaces(const std::shared_ptr<DeviceNode>& node);
    void DisableInterfaces(DeviceNode& node);

    Environment& environment_;
    mutable host::Mutex mutex_;
    host::ConditionVariable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool hold_ = false;
    std::deque<std::function<void()>> deferred_;
    bool stopping_ = false;
    uint64_t nextOrder_ = 1;
    std::map<const UsbFunction*, Entry> entries_;
    std::vector<std::shared_ptr<DeviceNode>> removedNodes_;
    std::thread worker_;
};

} // namespace vq::kmdf::detail
