#pragma once
// The simulated stack that a whole process shares: one bus with the driver loaded, set up on first use
// from the scenario file named by VQ_SIM_SCENARIO, with every control request appended to the file
// named by VQ_SIM_REQUEST_LOG. It lives until the process ends.
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vq/kmdf/Bus.h>
#include <vq/sim/Scenario.h>
#include <vq/sim/Uac2Device.h>

namespace vq::sim
{

class Stack
{
public:
    static Stack& Instance();

    kmdf::Bus& Bus();
    kmdf::UserIo& Io();

    // Adds a scenario's parameters and plugs its interfaces (interfaces of a name already present
    // are refused).
    bool LoadScenario(const std::string& text, std::string& error);
    // Plugs one more interface; null, with the reason in `error`, when its name is taken.
    Uac2Device* Plug(const Uac2Description& description, std::string& error);
    bool Unplug(const std::string& name);
    bool Replug(const std::string& name);
    // Unplugs the interface if it is plugged and forgets it, so that its name is free again.
    bool Remove(const std::string& name);
    // Unplugs and forgets every interface and clears the Parameters key.
    void Reset();
    // The interfaces the stack knows, in the order they were added.
    std::vector<Uac2Device*> Devices();
    // The interface's device path while the driver has its interface enabled, else empty.
    std::string Path(const Uac2Device& device) const;
    // Failure injection into one interface's control endpoint (Uac2Device::InjectFailure); false for
    // an unknown name.
    bool InjectFailure(const std::string& name, const RequestMatch& match, uint32_t status, int count,
                       uint32_t usbdStatus);
    bool ClearFailures(const std::string& name);
    bool WriteRequestLog(const std::string& path) const;
    Uac2Device* Find(const std::string& name);

private:
    Stack();
    void Append(const std::string& name, const ControlRecord& record);
    void Retire(std::unique_ptr<Uac2Device> device);

    std::unique_ptr<kmdf::Bus> bus_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Uac2Device>> devices_;
    std::vector<std::unique_ptr<Uac2Device>> retired_;
    std::mutex logMutex_;
    std::ofstream log_;
};

} // namespace vq::sim
