/*
 * Holds the one process-wide simulated USB stack: a kmdf::Bus built over DriverEntry, the
 * Uac2Device interfaces plugged into it, and an optional append-only request log. The constructor
 * reads VQ_SIM_REQUEST_LOG and VQ_SIM_SCENARIO and applies the scenario at once. Live devices sit
 * in devices_ under mutex_; Remove and Reset take them out under that lock and hand them to
 * Retire, which unplugs them with the lock released and then parks them in retired_. Every
 * device's request observer writes through Append, which has its own logMutex_.
 */
#include <vq/sim/Stack.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

extern "C" int32_t DriverEntry(_DRIVER_OBJECT* driverObject, _UNICODE_STRING* registryPath);

namespace vq::sim
{

Stack& Stack::Instance()
{
    // Never destroyed: at process exit other threads are gone and the bus could not be shut down.
    static Stack* instance = new Stack;
    return *instance;
}

// The bus exists before either environment variable is read, so the scenario can plug into it; an
// empty variable counts as absent, and the log opens in append mode, so successive runs add to one
// file.
Stack::Stack() : bus_(std::make_unique<kmdf::Bus>(&DriverEntry))
{
    if (const char* logPath = std::getenv("VQ_SIM_REQUEST_LOG"); logPath != nullptr && *logPath != '\0')
        log_.open(logPath, std::ios::app);
    if (const char* scenarioPath = std::getenv("VQ_SIM_SCENARIO");
        scenarioPath != nullptr && *scenarioPath != '\0')
    {
        std::ifstream file(scenarioPath);
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        // The stream is checked after reading, so an unreadable path and a bad scenario both end
        // up on stderr; the stack then starts with whatever part of the scenario was applied.
        if (!file || !LoadScenario(text.str(), error))
            std::fprintf(stderr, "vq_sim: scenario %s not loaded: %s\n", scenarioPath,
                         file ? error.c_str() : "cannot read the file");
    }
}

kmdf::Bus& Stack::Bus()
{
    return *bus_;
}

kmdf::UserIo& Stack::Io()
{
    return bus_->Io();
}

// Parsing finishes before anything changes, so malformed text leaves the stack as it was; after
// that, a name clash on the third interface leaves the first two plugged and the clock and
// parameters already set.
bool Stack::LoadScenario(const std::string& text, std::string& error)
{
    Scenario scenario;
    if (!ParseScenario(text, scenario, error))
        return false;
    bus_->Clock().SetMode(scenario.clock);
    for (auto& [name, value] : scenario.parameters)
        bus_->Parameters().Set(name, value);
    for (auto& description : scenario.interfaces)
        if (Plug(description, error) == nullptr)
            return false;
    return true;
}

// The duplicate-name check and the insertion share one lock, so two callers cannot add the same
// name; the observer is set before the bus sees the device, so requests from its first enumeration
// are logged.
Uac2Device* Stack::Plug(const Uac2Description& description, std::string& error)
{
    Uac2Device* device;
    {
        std::lock_guard lock(mutex_);
        for (auto& existing : devices_)
            if (existing->Description().name == description.name)
            {
                error = "an interface named " + description.name + " exists already";
                return nullptr;
            }
        devices_.push_back(std::make_unique<Uac2Device>(description));
        device = devices_.back().get();
    }
    std::string name = description.name;
    // The lambda keeps its own copy of the name because `description` is the caller's reference.
    device->SetRequestObserver([this, name](const ControlRecord& record) { Append(name, record); });
    bus_->Plug(*device);
    return device;
}

Uac2Device* Stack::Find(const std::string& name)
{
    std::lock_guard lock(mutex_);
    for (auto& device : devices_)
        if (device->Description().name == name)
            return device.get();
    return nullptr;
}

// Find releases mutex_ before returning, so the plug state is checked and changed without holding
// it; Replug below is the mirror image.
bool Stack::Unplug(const std::string& name)
{
    Uac2Device* device = Find(name);
    if (device == nullptr || !device->Plugged())
        return false;
    bus_->Unplug(*device);
    return true;
}

bool Stack::Replug(const std::string& name)
{
    Uac2Device* device = Find(name);
    if (device == nullptr || device->Plugged())
        return false;
    bus_->Plug(*device);
    return true;
}

// The device leaves devices_ under the lock but is retired outside it, because Retire waits on the
// bus and takes mutex_ itself.
bool Stack::Remove(const std::string& name)
{
    std::unique_ptr<Uac2Device> device;
    {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end(); ++it)
            if ((*it)->Description().name == name)
            {
                device = std::move(*it);
                devices_.erase(it);
                break;
            }
    }
    if (!device)
        return false;
    Retire(std::move(device));
    return true;
}

// Swapping empties devices_ in one step, so Find and Devices see no interface while the old ones
// are retired; the clock mode is left unchanged.
void Stack::Reset()
{
    std::vector<std::unique_ptr<Uac2Device>> devices;
    {
        std::lock_guard lock(mutex_);
        devices.swap(devices_);
    }
    for (auto& device : devices)
        Retire(std::move(device));
    bus_->Parameters().Clear();
}

void Stack::Retire(std::unique_ptr<Uac2Device> device)
{
    // A re-enumeration still under way would plug the interface again behind an unplug.
    bus_->WaitForPnp();
    if (device->Plugged())
        bus_->Unplug(*device);
    bus_->WaitForPnp();
    // The bus keeps a record of every function it saw; the functions themselves must outlive it.
    std::lock_guard lock(mutex_);
    retired_.push_back(std::move(device));
}

std::vector<Uac2Device*> Stack::Devices()
{
    std::lock_guard lock(mutex_);
    std::vector<Uac2Device*> devices;
    for (auto& device : devices_)
        devices.push_back(device.get());
    return devices;
}

std::string Stack::Path(const Uac2Device& device) const
{
    return bus_->Report(device).interfacePath;
}

bool Stack::InjectFailure(const std::string& name, const RequestMatch& match, uint32_t status, int count,
                          uint32_t usbdStatus)
{
    Uac2Device* device = Find(name);
    if (device == nullptr)
        return false;
    device->InjectFailure(match, status, count, usbdStatus);
    return true;
}

bool Stack::ClearFailures(const std::string& name)
{
    Uac2Device* device = Find(name);
    if (device == nullptr)
        return false;
    device->ClearFailures();
    return true;
}

// Retired devices are written before live ones, each in its own log order; false means the file
// could not be opened or a write failed.
bool Stack::WriteRequestLog(const std::string& path) const
{
    std::ofstream file(path, std::ios::trunc);
    if (!file)
        return false;
    std::lock_guard lock(mutex_);
    for (auto* list : {&retired_, &devices_})
        for (auto& device : *list)
            for (const auto& record : device->Log().Records())
                file << RequestLog::ToJsonLine(device->Description().name, record) << '\n';
    return static_cast<bool>(file);
}

// std::endl flushes every line, so the file is current while the process is still running.
void Stack::Append(const std::string& name, const ControlRecord& record)
{
    std::lock_guard lock(logMutex_);
    if (log_.is_open())
        log_ << RequestLog::ToJsonLine(name, record) << std::endl;
}

} // namespace vq::sim
