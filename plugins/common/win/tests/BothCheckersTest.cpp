// The cases that the mono and the stereo checker share, run on each checker's VST 2 and VST 3
// modules from one table: version resources and exports, the LEDs and tooltips of the window, frame
// zero once processing is off, the log of a host without time information, the log's line ends and
// the path the save dialog offers.
#include "CheckerRig.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace kestrum_test;
using TestHost::Image;

namespace
{

// One checker as the shared cases see it.
struct CheckerRow
{
    std::string name; // "Mono" or "Stereo", as the log's header names the checker
    std::wstring module;
    std::wstring description; // of the modules' version resources
    int channels;
    int saveX;
    int saveY;
    std::vector<int> leds; // left edges, from the left; LED i shows channel i
    std::vector<ExpectedTooltip> tooltips;
    std::wstring logName; // what the save dialog offers until a file is chosen
    // After the header: the log of an error at sample 272 of the block starting at 9728 on channel 0,
    // with every block at position 0.
    std::vector<std::string> noTimeLog;
    // Bytes that the log holds, with their Windows line ends, after an error on the last channel.
    std::string lineEndsBody;
};

const std::vector<CheckerRow>& Rows()
{
    static const std::vector<CheckerRow> rows = {
        {"Mono",
         L"KestrumCheck",
         L"Halvex Mono Kestrum checker",
         1,
         310,
         30,
         {10},
         // The save button was added first, so its tooltip comes first.
         {{L"Save the Kestrum Log", {283, 5, 340, 55}},
          {L"Double-click to clear error counts", {10, 7, 55, 55}}},
         L"MonoKestrum.log",
         {"1 errors were detected", "", "Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
          "    Error at   {T}.{MS} - EDL time 00:00:00.006 -- Length 1 samples"},
         "\r\n\r\n1 errors were detected\r\n\r\nKestrum on    "},
        {"Stereo",
         L"KestrumCheckStereo",
         L"Halvex Stereo Kestrum checker",
         2,
         370,
         30,
         {10, 60},
         {{L"Double-click to clear error counts", {10, 7, 55, 55}},
          {L"Double-click to clear error counts", {60, 7, 105, 55}},
          {L"Save the Kestrum Log", {343, 5, 400, 60}}},
         L"StereoKestrum.log",
         {"Kestrum on    Left  channel  at {T}.{MS} - EDL time 00:00:00.000",
          "Kestrum on    Right channel  at {T}.{MS} - EDL time 00:00:00.000",
          "    Error on   Left  channel  at {T}.{MS} - EDL time 00:00:00.006 -- Length 1 samples"},
         " - EDL time 00:00:00.000\r\nKestrum on    Right channel  at "},
    };
    return rows;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

using CheckerModules = testing::TestWithParam<CheckerRow>;

TEST_P(CheckerModules, CarryThePluginVersionInTheirResources)
{
    ExpectModuleVersions(GetParam().module, GetParam().description);
}

TEST_P(CheckerModules, Vst2ModuleExportsExactlyVSTPluginMainAndMain)
{
    ExpectVst2Exports(GetParam().module + L".dll");
}

TEST_P(CheckerModules, Vst3ModuleExportsExactlyTheFactoryInitDllAndExitDll)
{
    ExpectVst3Exports(GetParam().module + L".vst3");
}

INSTANTIATE_TEST_SUITE_P(Checkers, CheckerModules, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<CheckerRow>& info) { return info.param.name; });

class CheckerCases : public testing::WithParamInterface<std::tuple<CheckerRow, Format>>, public CheckerFixture
{
protected:
    CheckerCases() : CheckerFixture(TheFormat(), Row().module, Row().channels, Row().saveX, Row().saveY) {}

    static const CheckerRow& Row() { return std::get<0>(GetParam()); }
    static Format TheFormat() { return std::get<1>(GetParam()); }
};

TEST_P(CheckerCases, LedsAreWholeFramesAtTheirPlaces)
{
    const Image image = Editor().Capture();
    int blackFrom = 0;
    for (const int led : Row().leds)
    {
        EXPECT_EQ(kLedGrey, LedColour(image, led)) << led;
        EXPECT_EQ(kNoFrame, LedColour(image, led - 1)) << led;
        EXPECT_EQ(kNoFrame, LedColour(image, led + 1)) << led;
        EXPECT_EQ(0, image.CountOther(blackFrom, 0, led, 60, 0x000000)) << "black left of the LED at " << led;
        blackFrom = led + kLedWidth;
    }
}

TEST_P(CheckerCases, TooltipsCoverTheLedsAndTheSaveButtonInTheirOrder)
{
    ExpectTooltips(Editor(), Row().tooltips);
}

TEST_P(CheckerCases, SwitchingProcessingOffShowsFrameZeroOnEveryLed)
{
    const std::vector<int>& leds = Row().leds;
    stream.Encoder(0).FlipAt(1000);
    PlayFromZero(4096);
    Image image = Editor().Capture();
    ASSERT_EQ(kLedRed, LedColour(image, leds[0]));
    for (size_t led = 1; led < leds.size(); ++led)
        ASSERT_EQ(kLedGreen, LedColour(image, leds[led])) << led;

    checker->Stop();
    image = Editor().Capture();
    for (const int led : leds)
        EXPECT_EQ(kLedGrey, LedColour(image, led)) << led;

    // Switched on again, the detectors look for the marking afresh and find it on the channels without
    // an error (the first one's hold-off runs on across the restart).
    checker->Start(true);
    Feed(*checker, stream, 1024);
    image = Editor().Capture();
    for (size_t led = 1; led < leds.size(); ++led)
        EXPECT_EQ(kLedGreen, LedColour(image, leds[led])) << led;
}

// A host that gives no time information: every block starts at position 0.
TEST_P(CheckerCases, WithoutTimeInformationPositionsCountFromEachBlocksStart)
{
    stream.Encoder(0).FlipAt(10000); // sample 272 of the block that starts at 9728
    checker->Start(true);
    checker->SetTimeInfo(std::nullopt);
    Feed(*checker, stream, 12288);
    ExpectLogLines(SavedLogLines(Wide(Row().name) + L"-no-time"),
                   Lines(LogHeader(Row().name, TheFormat()), Row().noTimeLog));
}

TEST_P(CheckerCases, TheLogHasWindowsLineEnds)
{
    stream.Encoder(Row().channels - 1).FlipAt(700);
    PlayFromZero(2048);
    const std::string bytes = SavedWindowsLog(Wide(Row().name) + L"-crlf");
    EXPECT_NE(std::string::npos, bytes.find(Row().lineEndsBody)) << bytes;
    EXPECT_EQ(" samples\r\n", bytes.substr(bytes.size() - 10));
}

// The dialog offers the log path: the default name until a file is chosen, then the chosen file. A
// cancel chooses nothing, so the dialog after it offers the same again, and nothing is written.
TEST_P(CheckerCases, TheDialogOffersTheLogPathWhichOnlyAChoiceChanges)
{
    const CurrentTempFolder here(L"kestrum-" + Wide(Row().name) + L"-offers");
    ASSERT_TRUE(here.IsCurrent());
    checker->Start(true);
    Feed(*checker, stream, 1024);

    ExpectTheDialogOffersTheLogPath(here, Row().logName, L"chosen.log");
}

INSTANTIATE_TEST_SUITE_P(Modules, CheckerCases,
                         testing::Combine(testing::ValuesIn(Rows()),
                                          testing::Values(Format::Vst2, Format::Vst3)),
                         [](const testing::TestParamInfo<std::tuple<CheckerRow, Format>>& info) {
                             return std::get<0>(info.param).name + FormatName(std::get<1>(info.param));
                         });

} // namespace
