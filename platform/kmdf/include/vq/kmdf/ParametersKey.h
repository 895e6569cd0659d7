#pragma once
// The driver's Parameters registry key, held in memory by the simulated bus. It outlives devices and
// driver reloads of one bus, so a value the driver writes is there when the interface comes back.
// Value names compare without regard to case, as the registry's do.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vq/kmdf/HostSync.h>

namespace vq::kmdf
{

class ParametersKey
{
public:
    void Set(std::string_view name, uint32_t value);
    std::optional<uint32_t> Get(std::string_view name) const;
    void Erase(std::string_view name);
    void Clear();
    std::map<std::string, uint32_t> Values() const;
    // Every write the driver made through the framework, in order.
    std::vector<std::pair<std::string, uint32_t>> DriverWrites() const;
    // The name of every value the driver queried through the framework, in order, whatever the answer.
    std::vector<std::string> DriverReads() const;

    void RecordDriverWrite(std::string_view name, uint32_t value);
    void RecordDriverRead(std::string_view name);

private:
    static std::string Key(std::string_view name);

    mutable host::Mutex mutex_;
    std::map<std::string, std::pair<std::string, uint32_t>> values_; // folded name -> (name, value)
    std::vector<std::pair<std::string, uint32_t>> writes_;
    std::vector<std::string> reads_;
};

} // namespace vq::kmdf
