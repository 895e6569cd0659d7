#pragma once
// The host's scenario language: one step per line, a command and its arguments separated by blanks,
// '#' starts a comment. The commands are the IASIO methods by name plus the host's own steps:
//
//   option timeInfo on|off           answer kAsioSupportsTimeInfo (default on)
//   option queriesInBufferSwitch on|off  query the driver from inside every buffer switch
//   option sysHandle window|null     what init receives (default: a window of the host)
//   load <driver name>               find HKLM\SOFTWARE\ASIO\<name>, create its class
//   loadClass {class id}             create a class directly
//   init  getDriverName  getDriverVersion  getErrorMessage  getChannels  getLatencies
//   getBufferSize  getSampleRate  getSamplePosition  start  stop  disposeBuffers  controlPanel
//   outputReady  release
//   canSampleRate <Hz>  setSampleRate <Hz>  setClockSource <index>  getClockSources [capacity]
//   getChannelInfo all | in <channel> | out <channel>
//   createBuffers inputs=<list> outputs=<list> [size=<frames>|preferred]   list: all, none, 0,2,4-7
//   inputMonitor <input> <output> <gain> <state> <pan>      future(kAsioSetInputMonitor)
//   future <selector>                                        with no argument record
//   waitBuffers <count> [timeout ms]   sleep <ms>   waitReset [timeout ms]
//   handleReset [reload|rebuild]       act on a pending reset request as hosts do
//   loopback                           log what each input has heard of the outputs' pattern
#include <string>
#include <string_view>
#include <vector>

namespace Vorq::AsioHost
{

struct Step
{
    int line = 0;
    std::string command;
    std::vector<std::string> args;

    bool operator==(const Step&) const = default;
};

struct ParsedScript
{
    std::vector<Step> steps;
    std::string error; // "line <n>: <reason>" for the first bad line; empty when the script is good

    bool Ok() const { return error.empty(); }
};

ParsedScript ParseScript(std::string_view text);

} // namespace Vorq::AsioHost
