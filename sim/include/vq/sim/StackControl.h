#pragma once
// The control protocol of the simulated stack: one command as a line of JSON in, one reply as a line of
// JSON out (commands and replies in sim/README.md). The Windows build serves it on the named pipe that
// VQ_SIM_CONTROL names, so that a test can drive the stack of another process.
#include <string>

#include <vq/sim/Stack.h>

namespace vq::sim
{

// Runs one command on the stack and returns its reply, without a line end: {"ok":true,...} or
// {"ok":false,"error":"..."}. Never throws; commands of several threads take turns.
std::string RunControlCommand(Stack& stack, const std::string& line);

} // namespace vq::sim
