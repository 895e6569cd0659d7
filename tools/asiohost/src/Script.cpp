/*
 * Turns the text of a scenario script into checked steps. ParseScript reads the text line by line,
 * drops comments and blank lines, and looks the first word up in the Commands table. It then hands
 * the remaining words to CheckArgs, which checks them against the argument shape the table gives
 * that command. The first unknown command or bad argument list stops parsing with an error naming
 * the line. Otherwise each accepted line becomes a Step with its line number, command word and
 * arguments.
 */
#include <asiohost/Script.h>

#include <asiohost/BufferRequest.h>

#include <algorithm>
#include <array>

namespace Vorq::AsioHost
{

namespace
{

// The argument shape a command accepts. CheckArgs has one case per value, and RestOfLine also
// makes ParseScript pass the whole rest of the line as a single argument.
enum class Args
{
    None,
    RestOfLine,
    ClassId,
    Option,
    Number,
    Integer,
    OptionalCapacity,
    ChannelInfo,
    Buffers,
    FiveIntegers,
    CountAndTimeout,
    OptionalTimeout,
    OptionalResetMode
};

struct Command
{
    std::string_view name;
    Args args;
};

// Every command a script may use, matched by exact, case-sensitive name; a word not listed here is
// rejected as an unknown command.
constexpr std::array Commands{
    Command{"option", Args::Option},
    Command{"load", Args::RestOfLine},
    Command{"loadClass", Args::ClassId},
    Command{"init", Args::None},
    Command{"getDriverName", Args::None},
    Command{"getDriverVersion", Args::None},
    Command{"getErrorMessage", Args::None},
    Command{"getChannels", Args::None},
    Command{"getLatencies", Args::None},
    Command{"getBufferSize", Args::None},
    Command{"getSampleRate", Args::None},
    Command{"getSamplePosition", Args::None},
    Command{"start", Args::None},
    Command{"stop", Args::None},
    Command{"disposeBuffers", Args::None},
    Command{"controlPanel", Args::None},
    Command{"outputReady", Args::None},
    Command{"release", Args::None},
    Command{"canSampleRate", Args::Number},
    Command{"setSampleRate", Args::Number},
    Command{"setClockSource", Args::Integer},
    Command{"getClockSources", Args::OptionalCapacity},
    Command{"getChannelInfo", Args::ChannelInfo},
    Command{"createBuffers", Args::Buffers},
    Command{"inputMonitor", Args::FiveIntegers},
    Command{"future", Args::Integer},
    Command{"waitBuffers", Args::CountAndTimeout},
    Command{"sleep", Args::Integer},
    Command{"waitReset", Args::OptionalTimeout},
    Command{"handleReset", Args::OptionalResetMode},
    Command{"loopback", Args::None},
};

// Splits on runs of spaces and tabs, so leading, trailing and doubled separators give no empty
// words; for example "  getChannelInfo   in 3" gives three words.
std::vector<std::string> SplitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size())
    {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            break;
        // find_first_of returns npos for the last word, and min turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Strips spaces, tabs and carriage returns from both ends, so lines from CRLF files lose their \r;
// all-blank text gives an empty view.
std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Checks only the braced 8-4-4-4-12 hex layout, accepting either letter case; the value itself is
// converted later by CLSIDFromString.
bool IsClassId(std::string_view text)
{
    constexpr std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (shape[i] == 'x' ? !hex : c != shape[i])
            return false;
    }
    return true;
}

bool AllIntegers(const std::vector<std::string>& args)
{
    return std::all_of(args.begin(), args.end(),
                       [](const std::string& arg) { return ParseInteger(arg).has_value(); });
}

bool NonNegative(const std::string& arg)
{
    const std::optional<long long> value = ParseInteger(arg);
    return value && *value >= 0;
}

// Empty when the arguments fit the command.
std::string CheckArgs(const Command& command, const std::vector<std::string>& args)
{
    const std::string name(command.name);
    const auto count = args.size();
    // Each case builds its message from the command name, and ParseScript adds the line prefix;
    // option is the one case with a fixed message.
    switch (command.args)
    {
    case Args::None:
        return count == 0 ? "" : name + " takes no arguments";
    case Args::RestOfLine:
        return count == 1 && !args[0].empty() ? "" : name + " needs a driver name";
    case Args::ClassId:
        return count == 1 && IsClassId(args[0]) ? "" : name + " needs a class id like {xxxxxxxx-xxxx-...}";
    case Args::Option:
        if (count == 2 && (args[0] == "timeInfo" || args[0] == "queriesInBufferSwitch") &&
            (args[1] == "on" || args[1] == "off"))
            return "";
        if (count == 2 && args[0] == "sysHandle" && (args[1] == "window" || args[1] == "null"))
            return "";
        return "option needs timeInfo|queriesInBufferSwitch on|off or sysHandle window|null";
    case Args::Number:
        return count == 1 && ParseNumber(args[0]) ? "" : name + " needs a number";
    case Args::Integer:
        return count == 1 && AllIntegers(args) ? "" : name + " needs an integer";
    case Args::OptionalCapacity:
        return count == 0 || (count == 1 && NonNegative(args[0])) ? ""
                                                                  : name + " takes a capacity of 0 or more";
    case Args::ChannelInfo:
        if (count == 1 && args[0] == "all")
            return "";
        if (count == 2 && (args[0] == "in" || args[0] == "out") && AllIntegers({args[1]}))
            return "";
        return name + " needs all, in <channel> or out <channel>";
    case Args::Buffers: {
        // ParseBufferRequest fills error with its own reason, which is appended after the command
        // name.
        std::string error;
        return ParseBufferRequest(args, &error) ? "" : name + ": " + error;
    }
    case Args::FiveIntegers:
        return count == 5 && AllIntegers(args) ? "" : name + " needs input output gain state pan";
    case Args::CountAndTimeout:
        return (count == 1 || count == 2) && std::all_of(args.begin(), args.end(), NonNegative)
                   ? ""
                   : name + " needs a count and an optional time-out in ms";
    case Args::OptionalTimeout:
        return count == 0 || (count == 1 && NonNegative(args[0])) ? "" : name + " takes a time-out in ms";
    case Args::OptionalResetMode:
        return count == 0 || (count == 1 && (args[0] == "reload" || args[0] == "rebuild"))
                   ? ""
                   : name + " takes reload or rebuild";
    }
    // Reached only if command.args holds a value outside the enumerators, since every listed one
    // returns inside the switch.
    return name + ": unexpected arguments";
}

} // namespace

ParsedScript ParseScript(std::string_view text)
{
    ParsedScript script;
    int number = 0;
    // The number == 0 test forces one pass for empty text, and text ending in a newline stops the
    // loop without counting an extra line.
    while (!text.empty() || number == 0)
    {
        ++number;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // Everything from the first # on is a comment, so a # can never be part of an argument.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        std::vector<std::string> words = SplitWords(line);
        const auto command = std::find_if(Commands.begin(), Commands.end(),
                                          [&](const Command& c) { return c.name == words[0]; });
        const std::string where = "line " + std::to_string(number) + ": ";
        if (command == Commands.end())
        {
            // Steps accepted before this line stay in script.steps alongside the error.
            script.error = where + "unknown command '" + words[0] + "'";
            return script;
        }
        std::vector<std::string> args(words.begin() + 1, words.end());
        // Only load keeps its spaces. The line is trimmed, so it begins with the command word, and
        // everything after it becomes one argument; "load  My Driver 2" gives {"My Driver 2"}.
        if (command->args == Args::RestOfLine)
            args = {std::string(Trim(line.substr(words[0].size())))};
        if (const std::string problem = CheckArgs(*command, args); !problem.empty())
        {
            script.error = where + problem;
            return script;
        }
        script.steps.push_back(Step{number, words[0], std::move(args)});
    }
    return script;
}

} // namespace Vorq::AsioHost
