#pragma once
// A scenario file: the interfaces a process's simulated bus starts with, the Parameters key's values
// and the clock mode (format in sim/README.md).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <vq/kmdf/BusClock.h>
#include <vq/sim/Uac2Description.h>

namespace vq::sim
{

struct Scenario
{
    kmdf::BusClock::Mode clock = kmdf::BusClock::Mode::Stepped;
    std::map<std::string, uint32_t> parameters;
    std::vector<Uac2Description> interfaces;
};

// Parses a scenario; false with a message in `error` for text that is not one.
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error);

} // namespace vq::sim
