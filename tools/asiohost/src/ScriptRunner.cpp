/*
 * Executes parsed script steps against a Host. RunScript walks the steps in order and finds each
 * command's action in a table built on first use. It refuses commands that need a driver while
 * Host::Driver() is null, and stops at the first action that reports failure. Each action turns
 * the already-checked text arguments into the values a Host method takes and calls it. Only load
 * and loadClass pass a result back; the others return true whatever the call gives.
 */
#include <asiohost/ScriptRunner.h>

#include <objbase.h>

#include <functional>
#include <map>

namespace Vorq::AsioHost
{

namespace
{

// The wait used by waitBuffers and waitReset when the script gives no time-out.
constexpr DWORD DefaultWaitMs = 5000;

// Text that ParseInteger rejects becomes 0, and the long long result is narrowed to long.
long Integer(const std::string& text)
{
    return static_cast<long>(ParseInteger(text).value_or(0));
}

// Reads the time-out at index if the step has one; waitBuffers 100 gives 5000 ms, and waitBuffers
// 100 250 gives 250.
DWORD Milliseconds(const std::vector<std::string>& args, std::size_t index)
{
    return args.size() > index ? static_cast<DWORD>(Integer(args[index])) : DefaultWaitMs;
}

// Converts UTF-8 in two passes: the first call only measures the wide length, and the second fills
// a string of exactly that size.
std::wstring Wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), converted.data(), size);
    return converted;
}

// Only channel and isInput are set; the driver fills in the rest of info.
void ChannelInfo(Host& host, ASIOBool isInput, long channel)
{
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = isInput;
    host.GetChannelInfo(&info);
}

// Queries every input, then every output channel; if getChannels fails, no channel is queried.
void AllChannelInfo(Host& host)
{
    long inputs = 0;
    long outputs = 0;
    if (host.GetChannels(&inputs, &outputs) != ASE_OK)
        return;
    for (long channel = 0; channel < inputs; ++channel)
        ChannelInfo(host, ASIOTrue, channel);
    for (long channel = 0; channel < outputs; ++channel)
        ChannelInfo(host, ASIOFalse, channel);
}

using Action = std::function<bool(Host&, const std::vector<std::string>&)>;

// A function-local static, so the table is built once on first use; a step runs only if its name
// here matches the parser's Commands table.
const std::map<std::string, Action>& Actions()
{
    static const std::map<std::string, Action> actions{
        {"option",
         [](Host& host, const auto& args) {
             const bool on = args[1] == "on";
             // The option name picks the field. timeInfo and queriesInBufferSwitch take on or off,
             // and any other name, which the parser limits to sysHandle, sets nullSysHandle only
             // when the value is null.
             if (args[0] == "timeInfo")
                 host.Options().timeInfo = on;
             else if (args[0] == "queriesInBufferSwitch")
                 host.Options().queriesInBufferSwitch = on;
             else
                 host.Options().nullSysHandle = args[1] == "null";
             return true;
         }},
        {"load", [](Host& host, const auto& args) { return host.Load(Wide(args[0])); }},
        {"loadClass",
         [](Host& host, const auto& args) {
             CLSID classId{};
             // Fails without calling LoadClass when the text does not convert to a CLSID, because
             // && short-circuits.
             return SUCCEEDED(CLSIDFromString(Wide(args[0]).c_str(), &classId)) && host.LoadClass(classId);
         }},
        {"init",
         [](Host& host, const auto&) {
             host.Init();
             return true;
         }},
        {"getDriverName",
         [](Host& host, const auto&) {
             host.GetDriverName();
             return true;
         }},
        {"getDriverVersion",
         [](Host& host, const auto&) {
             host.GetDriverVersion();
             return true;
         }},
        {"getErrorMessage",
         [](Host& host, const auto&) {
             host.GetErrorMessage();
             return true;
         }},
        {"getChannels",
         [](Host& host, const auto&) {
             long inputs = 0;
             long outputs = 0;
             host.GetChannels(&inputs, &outputs);
             return true;
         }},
        {"getLatencies",
         [](Host& host, const auto&) {
             long input = 0;
             long output = 0;
             host.GetLatencies(&input, &output);
             return true;
         }},
        {"getBufferSize",
         [](Host& host, const auto&) {
             host.GetBufferSize(nullptr);
             return true;
         }},
        {"getSampleRate",
         [](Host& host, const auto&) {
             ASIOSampleRate rate = 0;
             host.GetSampleRate(&rate);
             return true;
         }},
        {"getSamplePosition",
         [](Host& host, const auto&) {
             ASIOSamples position{};
             ASIOTimeStamp time{};
             host.GetSamplePosition(&position, &time);
             return true;
         }},
        {"start",
         [](Host& host, const auto&) {
             host.Start();
             return true;
         }},
        {"stop",
         [](Host& host, const auto&) {
             host.Stop();
             return true;
         }},
        {"disposeBuffers",
         [](Host& host, const auto&) {
             host.DisposeBuffers();
             return true;
         }},
        {"controlPanel",
         [](Host& host, const auto&) {
             host.ControlPanel();
             return true;
         }},
        {"outputReady",
         [](Host& host, const auto&) {
             host.OutputReady();
             return true;
         }},
        {"release",
         [](Host& host, const auto&) {
             host.Release();
             return true;
         }},
        {"canSampleRate",
         [](Host& host, const auto& args) {
             // Relies on the parser having accepted this argument through ParseNumber.
             host.CanSampleRate(*ParseNumber(args[0]));
             return true;
         }},
        {"setSampleRate",
         [](Host& host, const auto& args) {
             host.SetSampleRate(*ParseNumber(args[0]));
             return true;
         }},
        {"setClockSource",
         [](Host& host, const auto& args) {
             host.SetClockSource(Integer(args[0]));
             return true;
         }},
        {"getClockSources",
         [](Host& host, const auto& args) {
             std::vector<ASIOClockSource> clocks;
             // Asks for room for 4 clock sources when no capacity is given; getClockSources 0
             // passes 0.
             host.GetClockSources(&clocks, args.empty() ? 4 : Integer(args[0]));
             return true;
         }},
        {"getChannelInfo",
         [](Host& host, const auto& args) {
             if (args[0] == "all")
                 AllChannelInfo(host);
             else
                 ChannelInfo(host, args[0] == "in" ? ASIOTrue : ASIOFalse, Integer(args[1]));
             return true;
         }},
        {"createBuffers",
         [](Host& host, const auto& args) {
             // ParseBufferRequest runs again to rebuild the request from the words the parser
             // already accepted; nullptr asks for no error text.
             host.CreateBuffers(*ParseBufferRequest(args, nullptr));
             return true;
         }},
        {"inputMonitor",
         [](Host& host, const auto& args) {
             // The arguments fill the five fields of ASIOInputMonitor in order, which the parser
             // names as input output gain state pan.
             const ASIOInputMonitor monitor{Integer(args[0]), Integer(args[1]), Integer(args[2]),
                                            Integer(args[3]), Integer(args[4])};
             host.SetInputMonitor(monitor);
             return true;
         }},
        {"future",
         [](Host& host, const auto& args) {
             host.Future(Integer(args[0]), nullptr);
             return true;
         }},
        {"waitBuffers",
         [](Host& host, const auto& args) {
             host.WaitForBufferSwitches(static_cast<uint64_t>(Integer(args[0])), Milliseconds(args, 1));
             return true;
         }},
        {"sleep",
         [](Host& host, const auto& args) {
             host.Wait(static_cast<DWORD>(Integer(args[0])));
             return true;
         }},
        {"waitReset",
         [](Host& host, const auto& args) {
             host.WaitForResetRequest(Milliseconds(args, 0));
             return true;
         }},
        {"handleReset",
         [](Host& host, const auto& args) {
             const ResetMode mode =
                 !args.empty() && args[0] == "rebuild" ? ResetMode::Rebuild : ResetMode::Reload;
             host.HandleReset(mode);
             return true;
         }},
        {"loopback",
         [](Host& host, const auto&) {
             host.LogLoopback();
             return true;
         }},
    };
    return actions;
}

// Commands allowed before a driver is loaded: options, loading, waiting, reset handling, release
// and the loopback report.
bool NeedsNoDriver(const std::string& command)
{
    return command == "option" || command == "load" || command == "loadClass" || command == "sleep" ||
           command == "waitBuffers" || command == "waitReset" || command == "handleReset" ||
           command == "release" || command == "loopback";
}

} // namespace

RunResult RunScript(Host& host, const std::vector<Step>& steps)
{
    for (const Step& step : steps)
    {
        const std::string where = "line " + std::to_string(step.line) + ": ";
        // The name is checked against this table itself, so an unknown command ends the run with a
        // message rather than dereferencing end().
        const auto action = Actions().find(step.command);
        if (action == Actions().end())
            return {false, where + "unknown command '" + step.command + "'"};
        // The driver check comes before the action, so a step such as init fails with needs a
        // loaded driver while Driver() is null, and its action is not called.
        if (!NeedsNoDriver(step.command) && host.Driver() == nullptr)
            return {false, where + step.command + " needs a loaded driver"};
        if (!action->second(host, step.args))
            return {false, where + step.command + " failed"};
    }
    // A default RunResult is returned once every step has run.
    return {};
}

} // namespace Vorq::AsioHost
