#pragma once
// The request log of the simulated stack in the test's own process (vq_simstack), read back through
// the file it writes: every control request each interface received so far, in order (header only;
// the test links vq_simstack and vq_json).
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vq/sim/SimStackApi.h>

namespace sim_test
{

// One logged request: the interface's scenario name, the setup bytes and the data stage in the log's hex.
struct LoggedRequest
{
    std::string interfaceName;
    std::string setup;
    std::string data;
};

inline std::vector<LoggedRequest> ReadRequestLog()
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"vql", 0, file);
    EXPECT_TRUE(VqSimWriteRequestLog(file));
    std::vector<LoggedRequest> requests;
    std::ifstream log(file);
    for (std::string line; std::getline(log, line);)
    {
        const auto record = nlohmann::json::parse(line);
        requests.push_back({record.at("interface").get<std::string>(), record.at("setup").get<std::string>(),
                            record.value("data", std::string{})});
    }
    log.close();
    DeleteFileW(file);
    return requests;
}

} // namespace sim_test
