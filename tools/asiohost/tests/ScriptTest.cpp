/*
 * Checks the scenario parser and the argument parsers it relies on. ParseScript turns text into
 * steps, each with its source line number and whitespace-split arguments, and on the first bad
 * line returns an error that names the line. ParseChannelSelection, ParseBufferRequest,
 * ParseInteger and ParseNumber are also tested directly on their own inputs.
 */
#include <asiohost/BufferRequest.h>
#include <asiohost/Script.h>

#include <gtest/gtest.h>

namespace
{

using namespace Vorq::AsioHost;

TEST(Script, ParsesStepsWithTheirLinesAndArguments)
{
    const ParsedScript script = ParseScript("# a host's first steps\n"
                                            "load   Halvex USB Audio Class 2.0  \r\n"
                                            "\n"
                                            "init\n"
                                            "option timeInfo off   # legacy host\n"
                                            "createBuffers inputs=0-1 outputs=all size=preferred\n"
                                            "waitBuffers 100 2000\n"
                                            "setSampleRate 44100.0\n"
                                            "loadClass {877CB412-747E-44C7-BC35-3AC22EE35642}");
    ASSERT_TRUE(script.Ok()) << script.error;
    const std::vector<Step> expected{
        {2, "load", {"Halvex USB Audio Class 2.0"}},
        {4, "init", {}},
        {5, "option", {"timeInfo", "off"}},
        {6, "createBuffers", {"inputs=0-1", "outputs=all", "size=preferred"}},
        {7, "waitBuffers", {"100", "2000"}},
        {8, "setSampleRate", {"44100.0"}},
        {9, "loadClass", {"{877CB412-747E-44C7-BC35-3AC22EE35642}"}},
    };
    EXPECT_EQ(script.steps, expected);
}

// Each case must give exactly this message, including the line number and the argument that was
// rejected.
TEST(Script, NamesTheFirstBadLineAndWhy)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"init\nstrat\n", "line 2: unknown command 'strat'"},
        {"init now", "line 1: init takes no arguments"},
        {"load   ", "line 1: load needs a driver name"},
        {"loadClass {877CB412-747E-44C7-BC35}",
         "line 1: loadClass needs a class id like {xxxxxxxx-xxxx-...}"},
        {"option timeInfo maybe",
         "line 1: option needs timeInfo|queriesInBufferSwitch on|off or sysHandle window|null"},
        {"option sysHandle on",
         "line 1: option needs timeInfo|queriesInBufferSwitch on|off or sysHandle window|null"},
        {"setSampleRate fast", "line 1: setSampleRate needs a number"},
        {"setClockSource 1.5", "line 1: setClockSource needs an integer"},
        {"getClockSources -1", "line 1: getClockSources takes a capacity of 0 or more"},
        {"getChannelInfo in", "line 1: getChannelInfo needs all, in <channel> or out <channel>"},
        {"getChannelInfo both 1", "line 1: getChannelInfo needs all, in <channel> or out <channel>"},
        {"createBuffers", "line 1: createBuffers: needs inputs= or outputs="},
        {"createBuffers inputs=0 inputs=1", "line 1: createBuffers: 'inputs' given twice"},
        {"createBuffers inputs=3-1", "line 1: createBuffers: bad channel list '3-1'"},
        {"createBuffers inputs=0, outputs=1", "line 1: createBuffers: bad channel list '0,'"},
        {"createBuffers outputs=1 size=0", "line 1: createBuffers: bad size '0'"},
        {"createBuffers outputs=1 rate=48000", "line 1: createBuffers: unknown argument 'rate'"},
        {"createBuffers outputs", "line 1: createBuffers: expected name=value, got 'outputs'"},
        {"inputMonitor 0 0 536870912 1", "line 1: inputMonitor needs input output gain state pan"},
        {"waitBuffers", "line 1: waitBuffers needs a count and an optional time-out in ms"},
        {"waitBuffers 10 -5", "line 1: waitBuffers needs a count and an optional time-out in ms"},
        {"waitReset soon", "line 1: waitReset takes a time-out in ms"},
        {"handleReset reboot", "line 1: handleReset takes reload or rebuild"},
    };
    // Only the first bad line is reported, so each case holds one error.
    for (const Case& c : cases)
    {
        const ParsedScript script = ParseScript(c.text);
        EXPECT_EQ(script.error, c.error) << c.text;
    }
}

TEST(Script, EmptyScriptHasNoSteps)
{
    // Empty text counts as a successful parse, and text with only blank or comment lines gives no
    // steps.
    EXPECT_TRUE(ParseScript("").Ok());
    EXPECT_TRUE(ParseScript("\n# nothing\n  \n").steps.empty());
}

// Order and repeats are kept and ranges are expanded, so "5,1-3" gives 5, 1, 2, 3. Negative
// numbers and hex are accepted. An empty list, an empty item, a non-number and the range "0-5000"
// are all rejected.
TEST(BufferRequest, SelectionsKeepOrderRepeatsAndNegativeChannels)
{
    struct Case
    {
        std::string text;
        std::optional<ChannelSelection> expected;
    };
    const Case cases[] = {
        {"all", ChannelSelection{true, {}}},
        {"none", ChannelSelection{false, {}}},
        {"0", ChannelSelection{false, {0}}},
        {"0,0,2", ChannelSelection{false, {0, 0, 2}}},
        {"5,1-3", ChannelSelection{false, {5, 1, 2, 3}}},
        {"-1", ChannelSelection{false, {-1}}},
        {"-2--1", ChannelSelection{false, {-2, -1}}},
        {"0x10", ChannelSelection{false, {16}}},
        {"", std::nullopt},
        {"1,,2", std::nullopt},
        {"a", std::nullopt},
        {"0-5000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseChannelSelection(c.text), c.expected) << c.text;
}

// Inputs not named stay an empty selection. A bufferSize of 0 stands for the driver's preferred
// size, whether size is left out or given as "preferred".
TEST(BufferRequest, SizeIsPreferredUnlessGiven)
{
    std::string error;
    const std::optional<BufferRequest> request = ParseBufferRequest({"outputs=0-1", "size=128"}, &error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->bufferSize, 128);
    EXPECT_EQ(request->inputs, ChannelSelection{});
    EXPECT_EQ(request->outputs.channels, (std::vector<long>{0, 1}));
    EXPECT_EQ(ParseBufferRequest({"inputs=all"}, &error)->bufferSize, 0);
    EXPECT_EQ(ParseBufferRequest({"inputs=all", "size=preferred"}, &error)->bufferSize, 0);
}

// The whole string must be a number. Embedded spaces, an empty string, a bare "0x" or a unit
// suffix such as "48k" give nullopt.
TEST(BufferRequest, NumbersAreWholeAndComplete)
{
    EXPECT_EQ(ParseInteger("42"), 42);
    EXPECT_EQ(ParseInteger("-7"), -7);
    EXPECT_EQ(ParseInteger("0x20000000"), 0x20000000);
    EXPECT_EQ(ParseInteger("4 2"), std::nullopt);
    EXPECT_EQ(ParseInteger(""), std::nullopt);
    EXPECT_EQ(ParseInteger("0x"), std::nullopt);
    EXPECT_EQ(ParseNumber("44100.5"), 44100.5);
    EXPECT_EQ(ParseNumber("48k"), std::nullopt);
}

} // namespace
