/*
 * Builds a simulated bus that runs a driver's DriverEntry and unloads it again, and gives callers
 * control of its clock, plug-and-play, I/O, processors and injected failures. The constructor
 * fills one State, points the shared Environment at its parts, and runs DriverEntry on the PnP
 * thread. The destructor freezes time, releases held DPCs and cancel routines, unloads the driver
 * on the PnP thread and takes the parts down in reverse order. It then aborts if system threads,
 * pool blocks or framework objects remain. Most other methods forward to the PnP, I/O, processor
 * or clock parts.
 */
#include <vq/kmdf/Bus.h>

#include <algorithm>
#include <string>

#include "Diagnostics.h"
#include "Environment.h"
#include "IoManager.h"
#include "Isochronous.h"
#include "Objects.h"
#include "Pnp.h"
#include "Processors.h"

namespace vq::kmdf
{

using namespace detail;

// The environment keeps raw pointers to clock, parameters, io, processors, isochronous and pnp,
// all fields of this same State. The destructor resets the owned parts one by one in a fixed order
// rather than leaving it to member destruction.
struct Bus::State
{
    Environment environment;
    BusClock clock;
    ParametersKey parameters;
    IoManager io;
    std::unique_ptr<Processors> processors;
    std::unique_ptr<Isochronous> isochronous;
    std::unique_ptr<Pnp> pnp;
    std::wstring registryPath;
    NTSTATUS entryStatus = STATUS_SUCCESS;
};

namespace
{
// Does nothing when no driver is loaded. A failed DriverEntry has already unloaded it, so the
// destructor's later call is then a no-op.
void UnloadDriver(Environment& environment)
{
    DriverObject* driver = environment.driver;
    if (driver == nullptr)
        return;
    if (driver->config.EvtDriverUnload != nullptr)
    {
        // The scope fails if the callback returns at an IRQL other than PASSIVE_LEVEL.
        IrqlScope passive(PASSIVE_LEVEL, "EvtDriverUnload");
        driver->config.EvtDriverUnload(static_cast<WDFDRIVER>(driver->Handle()));
    }
    Destroy(driver);
    environment.driver = nullptr;
}
} // namespace

Bus::Bus(DriverEntryFunction driverEntry, std::string serviceName) : state_(std::make_unique<State>())
{
    State& s = *state_;
    Install(&s.environment);
    s.environment.clock = &s.clock;
    s.environment.parameters = &s.parameters;
    s.environment.io = &s.io;
    // Built in dependency order: processors need the clock, isochronous needs clock and
    // processors, and pnp needs environment, clock and io.
    s.processors = std::make_unique<Processors>(s.clock);
    s.environment.processors = s.processors.get();
    s.isochronous = std::make_unique<Isochronous>(s.clock, *s.processors);
    s.environment.isochronous = s.isochronous.get();
    s.pnp = std::make_unique<Pnp>(s.environment, s.clock, s.io);
    s.environment.pnp = s.pnp.get();
    s.io.Attach(s.pnp.get());

    std::string path = "\\REGISTRY\\MACHINE\\SYSTEM\\ControlSet001\\Services\\" + serviceName;
    // Copies each char into one WCHAR, so the path is built for single-byte service names.
    s.registryPath.assign(path.begin(), path.end());
    // s is captured by reference. This holds only because WaitIdle below keeps the constructor
    // from returning before the posted work has run.
    s.pnp->Post([&s, driverEntry] {
        UNICODE_STRING registryPath;
        registryPath.Buffer = s.registryPath.data();
        // Length counts bytes, not characters: a 60-character path gives 120. MaximumLength equals
        // it, so no terminator is counted.
        registryPath.Length = static_cast<USHORT>(s.registryPath.size() * sizeof(WCHAR));
        registryPath.MaximumLength = registryPath.Length;
        {
            IrqlScope passive(PASSIVE_LEVEL, "DriverEntry");
            s.entryStatus = driverEntry(WdmDriverObject(), &registryPath);
        }
        // On failure the driver is unloaded at once, but entryStatus keeps the code for
        // DriverEntryStatus.
        if (!NT_SUCCESS(s.entryStatus))
            UnloadDriver(s.environment);
    });
    s.pnp->WaitIdle();
}

Bus::~Bus()
{
    State& s = *state_;
    // Time stands still from here on: no transfer completes on its own while the bus shuts down.
    s.clock.SetMode(BusClock::Mode::Stepped);
    s.io.HoldCancelRoutines(false);
    s.processors->HoldDpcs(false);
    TraceSpinLocks(false);
    s.pnp->Shutdown();
    // Unload runs on the PnP thread, like DriverEntry, after PnP has shut the devices down.
    s.pnp->Post([&s] { UnloadDriver(s.environment); });
    s.pnp->WaitIdle();
    s.pnp.reset();
    // PnP is gone before the processors drain, so the drain runs without the PnP part.
    s.processors->ReleaseAndDrain();
    s.environment.isochronous = nullptr;
    // Isochronous was built on the processors, so it goes first.
    s.isochronous.reset();
    s.processors.reset();
    s.environment.processors = nullptr;
    {
        // Each Fail aborts the process, so only the first leak found is reported, and
        // Install(nullptr) runs only when none is found.
        std::lock_guard lock(s.environment.mutex);
        if (s.environment.runningThreads != 0)
            Fail("the driver was unloaded with %d system thread(s) still running",
                 s.environment.runningThreads);
        if (!s.environment.pool.empty())
        {
            // Only the first block's size and tag are shown, beside the total count.
            auto& [block, info] = *s.environment.pool.begin();
            Fail("the driver was unloaded with %zu pool block(s) never freed (one of %zu bytes, tag '%s')",
                 s.environment.pool.size(), info.size, FormatTag(info.tag).c_str());
        }
    }
    if (LiveObjectCount() != 0)
        Fail("%zu framework object(s) outlived the driver", LiveObjectCount());
    Install(nullptr);
}

uint32_t Bus::DriverEntryStatus() const
{
    // The NTSTATUS bits are reinterpreted, so error codes show with the high bit set.
    return static_cast<uint32_t>(state_->entryStatus);
}

bool Bus::TracingActive() const
{
    return state_->environment.tracing;
}

ParametersKey& Bus::Parameters()
{
    return state_->parameters;
}

BusClock& Bus::Clock()
{
    return state_->clock;
}

UserIo& Bus::Io()
{
    return state_->io;
}

void Bus::Plug(UsbFunction& function)
{
    state_->pnp->Plug(function);
}

void Bus::Unplug(UsbFunction& function)
{
    state_->pnp->Unplug(function);
}

void Bus::PowerDown(UsbFunction& function)
{
    state_->pnp->PowerDown(function);
}

void Bus::PowerUp(UsbFunction& function)
{
    state_->pnp->PowerUp(function);
}

void Bus::Rebalance(UsbFunction& function, std::function<void()> whileStopped)
{
    state_->pnp->Rebalance(function, std::move(whileStopped));
}

void Bus::WaitForPnp()
{
    state_->pnp->WaitIdle();
}

void Bus::HoldReenumerations(bool hold)
{
    state_->pnp->HoldReenumerations(hold);
}

DeviceReport Bus::Report(const UsbFunction& function) const
{
    return state_->pnp->Report(function);
}

void Bus::FailNext(std::string_view function, uint32_t status, int count)
{
    Environment& environment = state_->environment;
    std::lock_guard lock(environment.mutex);
    // A second call for the same function replaces the earlier status and count.
    environment.failures[std::string(function)] = {status, count};
    // failuresArmed is kept equal to the number of armed entries and is stored with release
    // ordering after the map changes.
    environment.failuresArmed.store(static_cast<int>(environment.failures.size()), std::memory_order_release);
}

void Bus::SetProcessors(unsigned count)
{
    state_->processors->SetRealTimeCount(count);
}

void Bus::SetCallerProcessor(unsigned processor)
{
    SetThreadProcessor(processor);
}

size_t Bus::LiveObjects() const
{
    return LiveObjectCount();
}

size_t Bus::OutstandingPoolAllocations() const
{
    std::lock_guard lock(state_->environment.mutex);
    return state_->environment.pool.size();
}

std::vector<std::string> Bus::OutstandingPoolTags() const
{
    std::vector<std::string> tags;
    {
        std::lock_guard lock(state_->environment.mutex);
        for (auto& [block, info] : state_->environment.pool)
            tags.push_back(FormatTag(info.tag));
    }
    // Sorted, so the result does not depend on the pool's iteration order.
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::string Bus::DriverPoolTag() const
{
    const DriverObject* driver = state_->environment.driver;
    // An empty string means no driver is loaded or its config has no pool tag.
    return driver != nullptr && driver->config.DriverPoolTag != 0 ? FormatTag(driver->config.DriverPoolTag)
                                                                  : std::string();
}

int Bus::RunningSystemThreads() const
{
    std::lock_guard lock(state_->environment.mutex);
    return state_->environment.runningThreads;
}

void Bus::HoldDpcs(bool hold)
{
    state_->processors->HoldDpcs(hold);
}

void Bus::HoldCancelRoutines(bool hold)
{
    state_->io.HoldCancelRoutines(hold);
}

void Bus::TraceSpinLocks(bool on)
{
    Environment& environment = state_->environment;
    std::lock_guard lock(environment.spinLockTraceMutex);
    if (on)
        environment.spinLockTrace.clear();
    environment.tracingSpinLocks = on;
}

std::vector<SpinLockUse> Bus::SpinLockTrace() const
{
    Environment& environment = state_->environment;
    std::lock_guard lock(environment.spinLockTraceMutex);
    // Returns a copy taken under the trace mutex.
    return environment.spinLockTrace;
}

std::chrono::nanoseconds Bus::DispatchTime() const
{
    return std::chrono::nanoseconds(state_->environment.dispatchNanoseconds.load());
}

std::chrono::nanoseconds Bus::PnpGateHeldFor()
{
    return detail::PnpGateHeldFor();
}

} // namespace vq::kmdf
