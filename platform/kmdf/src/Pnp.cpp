/*
 * Runs a simulated PnP manager in which one worker thread pulls posted tasks from a queue. Those
 * tasks drive each function through add, prepare-hardware, D0 entry, interface arrival, power
 * changes and removal, calling the driver's callbacks at passive IRQL. Plug, Unplug, PowerDown,
 * PowerUp and Rebalance post a task and then block in WaitIdle, which must not be called from the
 * worker. Each plugged function has an Entry keyed by its address that holds its current
 * DeviceNode. The manager mutex guards entries and the queue, and each node's mutex guards that
 * node's state.
 */
#include "Pnp.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "Diagnostics.h"
#include "IoManager.h"
#include "Isochronous.h"
#include "Queue.h"

namespace vq::kmdf::detail
{
namespace
{
// Formats the GUID in registry form with lowercase hex; the 38 characters with braces plus the
// terminator fit the 40-byte buffer.
std::string GuidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

WDFDEVICE HandleOf(DeviceObject* device)
{
    return static_cast<WDFDEVICE>(device->Handle());
}

// Each call makes a new resource list object, so prepare-hardware receives two distinct lists.
WDFCMRESLIST ResourceList(DeviceObject* device)
{
    Object* list = Adopt(std::make_unique<ResourceListObject>(), nullptr, device, "the PnP manager");
    return static_cast<WDFCMRESLIST>(list->Handle());
}

// Each Call helper skips a callback the driver did not register (release and exit just return,
// prepare and entry count as success) and runs it inside a PASSIVE_LEVEL IrqlScope.
void CallReleaseHardware(DeviceObject* device)
{
    if (device->pnp.EvtDeviceReleaseHardware == nullptr)
        return;
    IrqlScope passive(PASSIVE_LEVEL, "EvtDeviceReleaseHardware");
    device->pnp.EvtDeviceReleaseHardware(HandleOf(device), ResourceList(device));
}

NTSTATUS CallPrepareHardware(DeviceObject* device)
{
    if (device->pnp.EvtDevicePrepareHardware == nullptr)
        return STATUS_SUCCESS;
    IrqlScope passive(PASSIVE_LEVEL, "EvtDevicePrepareHardware");
    return device->pnp.EvtDevicePrepareHardware(HandleOf(device), ResourceList(device), ResourceList(device));
}

NTSTATUS CallD0Entry(DeviceObject* device, WDF_POWER_DEVICE_STATE previous)
{
    if (device->pnp.EvtDeviceD0Entry == nullptr)
        return STATUS_SUCCESS;
    IrqlScope passive(PASSIVE_LEVEL, "EvtDeviceD0Entry");
    return device->pnp.EvtDeviceD0Entry(HandleOf(device), previous);
}

void CallD0Exit(DeviceObject* device, WDF_POWER_DEVICE_STATE target)
{
    if (device->pnp.EvtDeviceD0Exit == nullptr)
        return;
    IrqlScope passive(PASSIVE_LEVEL, "EvtDeviceD0Exit");
    device->pnp.EvtDeviceD0Exit(HandleOf(device), target);
}

// Any value other than WdfFalse or WdfTrue, WdfUseDefault included, maps to Capability::Default.
Capability CapabilityOf(WDF_TRI_STATE value)
{
    switch (value)
    {
    case WdfFalse:
        return Capability::False;
    case WdfTrue:
        return Capability::True;
    default:
        return Capability::Default;
    }
}

// When the PnP action under way began to take a device's dispatch gate (steady clock, nanoseconds); 0
// while none holds or waits for one. One bus, and so one PnP thread, exists at a time.
std::atomic<int64_t> gateTakenAt{0};

// Uses the steady clock, so a stored gateTakenAt compares with later readings without wall-clock
// jumps.
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The dispatch gate taken exclusively by a PnP action, timed from the moment it asks for it.
class ExclusiveGate
{
public:
    // timing_ is declared before lock_, so the timestamp is stored before the lock is requested
    // and waiting time counts; members are destroyed in reverse, so the lock is released before
    // the timestamp returns to 0.
    explicit ExclusiveGate(DeviceNode& node) : lock_(node.dispatchGate) {}

private:
    struct Timing
    {
        Timing() { gateTakenAt.store(SteadyNanoseconds()); }
        ~Timing() { gateTakenAt.store(0); }
    };
    Timing timing_;
    std::unique_lock<host::SharedMutex> lock_;
};

PnpCapabilities ReportedCapabilities(const WDF_DEVICE_PNP_CAPABILITIES& caps)
{
    PnpCapabilities reported;
    reported.lockSupported = CapabilityOf(caps.LockSupported);
    reported.ejectSupported = CapabilityOf(caps.EjectSupported);
    reported.removable = CapabilityOf(caps.Removable);
    reported.dockDevice = CapabilityOf(caps.DockDevice);
    reported.uniqueId = CapabilityOf(caps.UniqueID);
    reported.silentInstall = CapabilityOf(caps.SilentInstall);
    reported.surpriseRemovalOk = CapabilityOf(caps.SurpriseRemovalOK);
    reported.hardwareDisabled = CapabilityOf(caps.HardwareDisabled);
    reported.noDisplayInUi = CapabilityOf(caps.NoDisplayInUI);
    reported.address = caps.Address;
    reported.uiNumber = caps.UINumber;
    return reported;
}
} // namespace

std::chrono::nanoseconds PnpGateHeldFor()
{
    const int64_t takenAt = gateTakenAt.load();
    // Zero when no action holds the gate, and clamped at zero; for example, taken at 1000 ns and
    // read at 1500 ns gives 500 ns.
    return std::chrono::nanoseconds(takenAt == 0 ? 0 : std::max<int64_t>(0, SteadyNanoseconds() - takenAt));
}

DeviceNode::DeviceNode(Pnp& pnp, UsbFunction& function, uint64_t enumeration)
    : pnp(pnp), function(function), enumeration(enumeration)
{
    // Starts capabilities at the framework defaults, so a report is meaningful even if the driver
    // never sets them.
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
}

void DeviceNode::Reenumerate()
{
    // A reenumeration asked for by the port goes through the manager, so it is queued or held like
    // any other.
    pnp.Reenumerate(function);
}

BusClock& DeviceNode::Clock()
{
    return pnp.clock;
}

// worker_ is the last member declared, so the thread starts only after the mutex, queue and every
// other member exist.
Pnp::Pnp(Environment& environment, BusClock& clock, IoManager& io)
    : clock(clock), io(io), environment_(environment), worker_([this] { Run(); })
{
}

Pnp::~Pnp()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so Run cannot miss it between testing its predicate and waiting.
        stopping_ = true;
    }
    changed_.notify_all();
    // Run exits only once the queue is empty, so every task posted before destruction still runs
    // before join returns.
    worker_.join();
}

void Pnp::Run()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        // The lock is dropped while the task runs, so callbacks can post, look up entries or take
        // node locks; busy_ keeps WaitIdle from returning in this gap.
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void Pnp::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void Pnp::WaitIdle()
{
    // Waiting from the worker would block forever, since the worker could never finish the task it
    // is running.
    if (OnPnpThread())
        Fail("the PnP manager was asked to wait for itself (a PnP action from a PnP callback or notice)");
    std::unique_lock lock(mutex_);
    // Held reenumerations move to the queue first, so WaitIdle flushes them even while hold_ is
    // still set.
    for (auto& task : deferred_)
        tasks_.push_back(std::move(task));
    deferred_.clear();
    changed_.notify_all();
    changed_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void Pnp::HoldReenumerations(bool hold)
{
    std::lock_guard lock(mutex_);
    // While set, Reenumerate parks tasks in deferred_; clearing it does not release them, the next
    // WaitIdle does.
    hold_ = hold;
}

bool Pnp::OnPnpThread() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

Pnp::Entry* Pnp::EntryOf(const UsbFunction& function)
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(&function);
    // The pointer stays usable after the lock is released because std::map does not move elements
    // on insert; it dangles once Shutdown clears entries_.
    return found != entries_.end() ? &found->second : nullptr;
}

void Pnp::Plug(UsbFunction& function)
{
    {
        std::lock_guard lock(mutex_);
        // The Entry is created on the first plug and reused after an unplug, keeping its
        // enumeration count but taking a new order.
        Entry& entry = entries_[&function];
        if (entry.plugged)
            Fail("a function was plugged twice");
        entry.plugged = true;
        entry.order = nextOrder_++;
    }
    Post([this, &function] { Add(function); });
    WaitIdle();
}

void Pnp::Unplug(UsbFunction& function)
{
    Post([this, &function] {
        Entry* entry = EntryOf(function);
        // A function never plugged, or already unplugged, is left alone, so a second Unplug does
        // nothing.
        if (entry == nullptr || !entry->plugged)
            return;
        if (entry->node != nullptr)
            Teardown(entry->node, true);
        std::lock_guard lock(mutex_);
        entry->plugged = false;
    });
    WaitIdle();
}

void Pnp::Reenumerate(UsbFunction& function)
{
    // Teardown then Add builds a new DeviceNode with the next enumeration number; this does not
    // wait, since DeviceNode::Reenumerate can call it from the worker.
    auto task = [this, &function] {
        Entry* entry = EntryOf(function);
        if (entry == nullptr || !entry->plugged)
            return;
        if (entry->node != nullptr)
            Teardown(entry->node, true);
        Add(function);
    };
    {
        std::lock_guard lock(mutex_);
        if (hold_)
        {
            deferred_.push_back(task);
            return;
        }
    }
    Post(task);
}

void Pnp::Add(UsbFunction& function)
{
    // Add runs on the worker only after Plug or a plugged check has made the Entry, so entry is
    // not null here.
    Entry* entry = EntryOf(function);
    std::shared_ptr<DeviceNode> node;
    {
        std::lock_guard lock(mutex_);
        // The enumeration count is bumped under the manager lock because Report reads it from
        // other threads.
        node = std::make_shared<DeviceNode>(*this, function, ++entry->enumerations);
        entry->node = node;
    }
    std::vector<uint8_t> descriptor = function.DeviceDescriptor();
    // Vendor and product are little-endian words at offsets 8 and 10, so bytes 0x34 0x12 at offset
    // 8 give vendor 0x1234; a descriptor shorter than 12 bytes gives 0 for both.
    unsigned vendor = descriptor.size() >= 12 ? descriptor[8] | descriptor[9] << 8 : 0;
    unsigned product = descriptor.size() >= 12 ? descriptor[10] | descriptor[11] << 8 : 0;
    std::string instance = function.InstanceId();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "vid_%04x&pid_%04x", vendor, product);
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        // Another node that is not Absent and already has this instance ID, compared without case,
        // forces a generated instance so no two present devices share an ID.
        for (auto& [other, otherEntry] : entries_)
            if (other != &function && otherEntry.node != nullptr &&
                otherEntry.node->state != DeviceState::Absent &&
                Lower(otherEntry.node->instanceId) == Lower("USB\\" + std::string(prefix) + "\\" + instance))
                taken = true;
    }
    if (instance.empty() || taken)
        instance = "5&1d3f0c&0&" + std::to_string(entry->order);
    char upper[64];
    std::snprintf(upper, sizeof upper, "VID_%04X&PID_%04X", vendor, product);
    // The instance ID uses uppercase VID and PID while the interface prefix is all lowercase;
    // lookups fold case, so both name the same device.
    node->instanceId = std::string("USB\\") + upper + "\\" + instance;
    node->interfacePrefix = "\\\\?\\usb#" + std::string(prefix) + "#" + Lower(instance) + "#";
    // Attaching before the driver runs lets the function reach its port during EvtDriverDeviceAdd.
    function.Attach(node.get());

    DriverObject* driver = environment_.driver;
    if (driver == nullptr || driver->config.EvtDriverDeviceAdd == nullptr)
    {
        // With no driver or no add callback the node is left AddFailed with no device object.
        Fault(node, DeviceState::AddFailed, STATUS_NO_SUCH_DEVICE);
        return;
    }
    WDFDEVICE_INIT init;
    init.node = node.get();
    NTSTATUS status;
    {
        IrqlScope passive(PASSIVE_LEVEL, "EvtDriverDeviceAdd");
        status = driver->config.EvtDriverDeviceAdd(static_cast<WDFDRIVER>(driver->Handle()), &init);
    }
    // A successful return without a created device object is also a failure, recorded as
    // STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(status) || node->device == nullptr)
    {
        // A device object created before the callback failed is deleted, so nothing outlives the
        // failed add.
        if (node->device != nullptr)
            DeleteDevice(*node);
        Fault(node, DeviceState::AddFailed, NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
        return;
    }
    Start(node);
}

void Pnp::Fault(const std::shared_ptr<DeviceNode>& node, DeviceState state, NTSTATUS status)
{
    std::lock_guard lock(node->mutex);
    node->state = state;
    node->failureStatus = static_cast<uint32_t>(status);
}

void Pnp::Start(const std::shared_ptr<DeviceNode>& node)
{
    DeviceObject* device = node->device;
    // After a failed prepare, release-hardware still runs so the driver can undo partial setup,
    // then the device is deleted and the failure recorded.
    NTSTATUS status = CallPrepareHardware(device);
    if (!NT_SUCCESS(status))
    {
        CallReleaseHardware(device);
        DeleteDevice(*node);
        Fault(node, DeviceState::PrepareFailed, status);
        return;
    }
    // D3Final as the previous state marks this as the first power-up after start.
    status = CallD0Entry(device, WdfPowerDeviceD3Final);
    if (!NT_SUCCESS(status))
    {
        CallReleaseHardware(device);
        DeleteDevice(*node);
        Fault(node, DeviceState::StartFailed, status);
        return;
    }
    {
        std::lock_guard lock(node->mutex);
        // The queue runs and the state is Started before any arrival notice, so a client opening
        // on arrival finds a started device.
        node->queueRunning = true;
        node->state = DeviceState::Started;
    }
    EnableInterfaces(node);
}

void Pnp::Teardown(const std::shared_ptr<DeviceNode>& node, bool surprise)
{
    DeviceState state;
    {
        std::lock_guard lock(node->mutex);
        state = node->state;
    }
    // Detaching first cuts the function off from the node even when the node never started.
    node->function.Attach(nullptr);
    // A node that never started or has already left has nothing to stop, so teardown ends after
    // detaching.
    if (state != DeviceState::Started && state != DeviceState::PoweredDown)
        return;
    // Removal notices go out before the gate is taken and the driver is stopped.
    DisableInterfaces(*node);
    {
        ExclusiveGate gate(*node);
        {
            std::lock_guard lock(node->mutex);
            // removed and the stopped queue change under the exclusive gate, so no dispatch
            // callback is running meanwhile.
            node->removed = true;
            node->queueRunning = false;
        }
        // The device has left the bus: what was in flight on its isochronous pipes fails at once.
        environment_.isochronous->DeviceGone(*node);
        DeviceObject* device = node->device;
        if (surprise && device->pnp.EvtDeviceSurpriseRemoval != nullptr)
        {
            IrqlScope passive(PASSIVE_LEVEL, "EvtDeviceSurpriseRemoval");
            device->pnp.EvtDeviceSurpriseRemoval(HandleOf(device));
        }
        // Purge drops held and pending requests instead of keeping them for later.
        StopQueue(*node, WdfRequestStopActionPurge);
        // A powered-down device already ran D0 exit, so only a started one exits now.
        if (state == DeviceState::Started)
            CallD0Exit(device, WdfPowerDeviceD3Final);
        CallReleaseHardware(device);
    }
    // No failure status is passed, so the node keeps the failureStatus it had.
    Leave(node, DeviceState::SurpriseRemoved, std::nullopt);
}

void Pnp::DeleteDevice(DeviceNode& node)
{
    // A device object that goes after a failed start leaves nothing in flight on its pipes.
    {
        std::lock_guard lock(node.mutex);
        node.removed = true;
    }
    environment_.isochronous->Purge(node);
    {
        std::lock_guard lock(node.mutex);
        // A request still owned or held here is one the driver never completed, and it stops the
        // run with its control code, owned requests reported first.
        if (!node.owned.empty() || !node.held.empty())
        {
            auto& io = !node.owned.empty() ? node.owned.front() : node.held.front();
            Fail(
                "the device object is going away while a request (control code 0x%08X) is still outstanding: "
                "the driver never completed it",
                static_cast<unsigned>(io->code));
        }
        // A surprise-removed node becomes Absent once its object goes, while failed states are
        // kept for reports.
        if (node.state == DeviceState::SurpriseRemoved)
            node.state = DeviceState::Absent;
    }
    // device is already null when an earlier failure deleted it, so a second call skips Destroy.
    if (node.device != nullptr)
    {
        Destroy(node.device);
        node.device = nullptr;
    }
}

void Pnp::ReleaseNode(const std::shared_ptr<DeviceNode>& node)
{
    // Runs on the worker like every PnP action, so deletion never interleaves with a teardown; the
    // node is captured by value and stays alive until the task ends.
    Post([this, node] {
        DeleteDevice(*node);
        std::lock_guard lock(mutex_);
        removedNodes_.erase(std::remove(removedNodes_.begin(), removedNodes_.end(), node),
                            removedNodes_.end());
    });
}

void Pnp::PowerDown(UsbFunction& function)
{
    Post([this, &function] {
        Entry* entry = EntryOf(function);
        auto node = entry != nullptr ? entry->node : nullptr;
        // Only a started device powers down; in any other state the task does nothing.
        if (node == nullptr || node->state != DeviceState::Started)
            return;
        ExclusiveGate gate(*node);
        {
            std::lock_guard lock(node->mutex);
            node->queueRunning = false;
        }
        // Suspend rather than purge keeps requests, which DeliverHeld hands over when power
        // returns.
        StopQueue(*node, WdfRequestStopActionSuspend);
        CallD0Exit(node->device, WdfPowerDeviceD3);
        std::lock_guard lock(node->mutex);
        node->state = DeviceState::PoweredDown;
    });
    WaitIdle();
}

void Pnp::PowerUp(UsbFunction& function)
{
    Post([this, &function] {
        Entry* entry = EntryOf(function);
        auto node = entry != nullptr ? entry->node : nullptr;
        if (node == nullptr || node->state != DeviceState::PoweredDown)
            return;
        const NTSTATUS status = CallD0Entry(node->device, WdfPowerDeviceD3);
        if (!NT_SUCCESS(status))
        {
            // A device that cannot power up is removed as a failed device.
            {
                std::lock_guard lock(node->mutex);
                // Setting Started first keeps Teardown from returning early, so the node is fully
                // removed.
                node->state = DeviceState::Started;
            }
            Teardown(node, false);
            // Runs after Teardown so StartFailed replaces the SurpriseRemoved state that Leave
            // set.
            Fault(node, DeviceState::StartFailed, status);
            return;
        }
        {
            std::lock_guard lock(node->mutex);
            node->queueRunning = true;
            node->state = DeviceState::Started;
        }
        DeliverHeld(*node);
    });
    WaitIdle();
}

void Pnp::Rebalance(UsbFunction& function, std::function<void()> whileStopped)
{
    Post([this, &function, whileStopped = std::move(whileStopped)] {
        Entry* entry = EntryOf(function);
        auto node = entry != nullptr ? entry->node : nullptr;
        // Rebalancing a device that is not started is a caller error and stops the run.
        if (node == nullptr || node->state != DeviceState::Started)
            Fail("Rebalance: the function has no started device object");
        DeviceObject* device = node->device;
        {
            ExclusiveGate gate(*node);
            {
                std::lock_guard lock(node->mutex);
                node->queueRunning = false;
            }
            StopQueue(*node, WdfRequestStopActionSuspend);
            // D3Final on both sides makes the driver see a full stop and restart, not a
            // power-state change.
            CallD0Exit(device, WdfPowerDeviceD3Final);
            CallReleaseHardware(device);
        }
        // whileStopped runs on the worker with hardware released and outside the gate, so it must
        // not call anything that waits for the PnP thread.
        if (whileStopped)
            whileStopped();
        // The same device object is restarted; only hardware and power are set up again.
        NTSTATUS status = CallPrepareHardware(device);
        if (!NT_SUCCESS(status))
        {
            CallReleaseHardware(device);
            RemoveFailedRestart(node, DeviceState::PrepareFailed, status);
            return;
        }
        status = CallD0Entry(device, WdfPowerDeviceD3Final);
        if (!NT_SUCCESS(status))
        {
            CallReleaseHardware(device);
            RemoveFailedRestart(node, DeviceState::StartFailed, status);
            return;
        }
        {
            std::lock_guard lock(node->mutex);
            // The state stays Started throughout; only the queue is paused and resumed.
            node->queueRunning = true;
        }
        DeliverHeld(*node);
    });
    WaitIdle();
}

void Pnp::RemoveFailedRestart(const std::shared_ptr<DeviceNode>& node, DeviceState state, NTSTATUS status)
{
    // No D0 exit or release-hardware runs here, since the failed restart already released
    // hardware.
    node->function.Attach(nullptr);
    DisableInterfaces(*node);
    {
        ExclusiveGate gate(*node);
        {
            std::lock_guard lock(node->mutex);
            node->removed = true;
        }
        environment_.isochronous->DeviceGone(*node);
        StopQueue(*node, WdfRequestStopActionPurge);
    }
    Leave(node, state, static_cast<uint32_t>(status));
}

// The state is set under the same lock that reads the open files, so a close racing with it either
// sees the node gone (and ReleaseNode deletes it) or leaves it to be deleted here, never both.
void Pnp::Leave(const std::shared_ptr<DeviceNode>& node, DeviceState state,
                std::optional<uint32_t> failureStatus)
{
    bool release;
    {
        std::lock_guard lock(node->mutex);
        node->state = state;
        if (failureStatus.has_value())
            node->failureStatus = *failureStatus;
        // With no open files no close can come later, so the device goes now; otherwise the node
        // waits in removedNodes_ for ReleaseNode.
        release = node->openFiles == 0;
    }
    if (release)
        DeleteDevice(*node);
    else
    {
        std::lock_guard lock(mutex_);
        removedNodes_.push_back(node);
    }
}

DeviceReport Pnp::Report(const UsbFunction& function) const
{
    std::lock_guard lock(mutex_);
    DeviceReport report;
    auto found = entries_.find(&function);
    // An unknown function, or one never given a node, yields a default report.
    if (found == entries_.end() || found->second.node == nullptr)
        return report;
    auto& node = *found->second.node;
    // Locks are taken manager first, then node, the same order NodeOfInterface and InterfacePaths
    // use.
    std::lock_guard nodeLock(node.mutex);
    report.state = node.state;
    report.failureStatus = node.failureStatus;
    report.enumerations = found->second.enumerations;
    report.instanceId = node.instanceId;
    report.capabilities = ReportedCapabilities(node.capabilities);
    report.usbContractVersion = node.usbContractVersion;
    if (!node.enabledInterfaces.empty())
        report.interfacePath = node.enabledInterfaces.front().second;
    return report;
}

void Pnp::EnableInterfaces(const std::shared_ptr<DeviceNode>& node)
{
    std::vector<std::pair<GUID, std::string>> enabled;
    for (auto& registration : node->device->interfaces)
    {
        std::string path = node->interfacePrefix + GuidText(registration.interfaceClass);
        if (!registration.reference.empty())
            path += "\\" + registration.reference;
        enabled.emplace_back(registration.interfaceClass, path);
    }
    {
        std::lock_guard lock(node->mutex);
        // Stored before any notice is sent, so a listener can already resolve the path through
        // NodeOfInterface.
        node->enabledInterfaces = enabled;
    }
    for (auto& [interfaceClass, path] : enabled)
        io.Notify(InterfaceNotice::Arrival, interfaceClass, path);
}

void Pnp::DisableInterfaces(DeviceNode& node)
{
    std::vector<std::pair<GUID, std::string>> disabled;
    {
        std::lock_guard lock(node.mutex);
        // The swap empties the list, so a second call sends no repeated removal notices.
        disabled.swap(node.enabledInterfaces);
    }
    for (auto& [interfaceClass, path] : disabled)
        io.Notify(InterfaceNotice::Removal, interfaceClass, path);
}

std::shared_ptr<DeviceNode> Pnp::NodeOfInterface(const std::string& path) const
{
    std::string wanted = Lower(path);
    std::lock_guard lock(mutex_);
    for (auto& [function, entry] : entries_)
    {
        if (entry.node == nullptr)
            continue;
        std::lock_guard nodeLock(entry.node->mutex);
        // The first match in entries_ order wins; nodes held only in removedNodes_ are not
        // searched.
        for (auto& [interfaceClass, enabled] : entry.node->enabledInterfaces)
            if (Lower(enabled) == wanted)
                return entry.node;
    }
    return nullptr;
}

std::vector<std::string> Pnp::InterfacePaths(const GUID& interfaceClass) const
{
    std::vector<std::pair<uint64_t, std::string>> found;
    {
        std::lock_guard lock(mutex_);
        for (auto& [function, entry] : entries_)
        {
            if (entry.node == nullptr)
                continue;
            std::lock_guard nodeLock(entry.node->mutex);
            for (auto& [enabledClass, path] : entry.node->enabledInterfaces)
                if (enabledClass == interfaceClass)
                    found.emplace_back(entry.order, path);
        }
    }
    // Sorting by plug order, then path, gives a listing that does not depend on map order by
    // address.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [order, path] : found)
        paths.push_back(path);
    return paths;
}

void Pnp::Shutdown()
{
    std::vector<UsbFunction*> plugged;
    {
        std::lock_guard lock(mutex_);
        for (auto& [function, entry] : entries_)
            if (entry.plugged)
                plugged.push_back(const_cast<UsbFunction*>(function));
    }
    for (UsbFunction* function : plugged)
        Unplug(*function);
    io.CloseAll();
    // Closing files can post ReleaseNode tasks; this waits for them before entries_ is cleared.
    WaitIdle();
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace vq::kmdf::detail
