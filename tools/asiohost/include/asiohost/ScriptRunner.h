#pragma once
// Runs a parsed scenario on a Host, one step after another on the calling thread.
#include <asiohost/Host.h>
#include <asiohost/Script.h>

#include <string>
#include <vector>

namespace Vorq::AsioHost
{

struct RunResult
{
    bool ok = true;
    std::string error; // "line <n>: <reason>" for the step that ended the run
};

// Driver results never end a run: they are in the log for the caller to judge. A run ends early only
// when the host itself cannot go on: a driver that cannot be found or created, or a step that needs
// a driver when none is loaded.
RunResult RunScript(Host& host, const std::vector<Step>& steps);

} // namespace Vorq::AsioHost
