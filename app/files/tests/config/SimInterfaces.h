#pragma once
// Simulated interfaces for the configuration file tests: a scenario of named interfaces plugged into
// the simulated stack (vq_simstack), a device object per interface, and the vendor requests each
// interface received, byte for byte, from the stack's request log.
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include <devicelib/Device.h>
#include <halvex/Guids.h>
#include <vq/sim/Hex.h>
#include <vq/sim/SimStackApi.h>

#include "RequestLogFile.h"
#include "VendorWrite.h"

namespace files_config_test
{

// A state block as a scenario names it.
inline std::string Hex(const StateBlock& block)
{
    return vq::sim::HexString(block.bytes.data(), block.bytes.size());
}

inline std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// One USB control request as the interface received it: the 8 setup bytes and the data stage.
struct Request
{
    std::string setup;
    std::string data;
    bool operator==(const Request&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Request& request)
{
    return out << request.setup << "|" << request.data;
}

// A vendor OUT request as the device access library sends it.
inline Request Vendor(Halvex::VendorRequestCode request, uint16_t value, uint16_t index,
                      std::vector<uint8_t> data)
{
    const sim_test::VendorWrite write = sim_test::VendorOut(request, value, index, std::move(data));
    return {write.SetupHex(), write.DataHex()};
}

inline Request VendorByte(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, uint8_t data)
{
    return Vendor(request, value, index, {data});
}

inline Request VendorGain(uint16_t index, int16_t gain)
{
    const auto bits = static_cast<uint16_t>(gain);
    return Vendor(Halvex::VendorRequestCode::Mixer, Halvex::MixerValue::Gain, index,
                  {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)});
}

// Every control request the named interface of the simulated stack received so far, in order.
inline std::vector<Request> LoggedRequests(const std::string& name)
{
    std::vector<Request> requests;
    for (sim_test::LoggedRequest& request : sim_test::ReadRequestLog())
        if (request.interfaceName == name)
            requests.push_back({std::move(request.setup), std::move(request.data)});
    return requests;
}

class SimInterfaces : public ::testing::Test
{
protected:
    void TearDown() override
    {
        devices.clear();
        VqSimReset();
    }

    // Plugs the scenario's interfaces and opens a device object on each, in scenario order.
    void Plug(const std::vector<nlohmann::json>& interfaces)
    {
        ASSERT_TRUE(VqSimReset());
        nlohmann::json scenario;
        scenario["interfaces"] = interfaces;
        ASSERT_TRUE(VqSimLoadScenario(scenario.dump().c_str()));
        std::vector<std::wstring> paths;
        ASSERT_TRUE(Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths));
        ASSERT_EQ(paths.size(), interfaces.size());
        for (size_t i = 0; i < paths.size(); ++i)
        {
            names.push_back(interfaces[i].at("name").get<std::string>());
            devices.push_back(std::make_unique<Vorq::Device>(paths[i].c_str()));
            ASSERT_TRUE(devices.back()->ReadRateList());
        }
    }

    Vorq::Device& Device(size_t position = 0) { return *devices.at(position); }

    // Every control request each interface received so far, in order.
    std::vector<Request> LoggedRequests(size_t position = 0)
    {
        return files_config_test::LoggedRequests(names.at(position));
    }

    // The vendor OUT requests one interface received while action ran.
    template <typename Action> std::vector<Request> VendorWritesDuring(Action action, size_t position = 0)
    {
        const size_t before = LoggedRequests(position).size();
        action();
        std::vector<Request> writes;
        const std::vector<Request> all = LoggedRequests(position);
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].setup.rfind("41", 0) == 0)
                writes.push_back(all[i]);
        return writes;
    }

    // The requests of any kind one interface received while action ran.
    template <typename Action> std::vector<Request> RequestsDuring(Action action, size_t position = 0)
    {
        const size_t before = LoggedRequests(position).size();
        action();
        const std::vector<Request> all = LoggedRequests(position);
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    std::vector<std::string> names;
    std::vector<std::unique_ptr<Vorq::Device>> devices;
};

} // namespace files_config_test
