// The mono checker's VST 2 and VST 3 modules, loaded by the test hosts: identity, lamps, counters,
// the clear that keeps the events, and the saved log (the cases it shares with the stereo checker
// are in plugins/common/win/tests/BothCheckersTest.cpp).
#include "CheckerRig.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

using namespace kestrum_test;
using TestHost::Image;

namespace
{
// The LED's left edge, as AddLed places it. A double-click at kLed + 20, 30 lands inside the LED's
// 10..55 by 7..55 rectangle.
constexpr int kLed = 10;
// A point inside the save button's rectangle, 283..340 by 5..55, handed to the fixture as the
// button's position.
constexpr int kSaveX = 310;
constexpr int kSaveY = 30;

// Only x 200..221 of a count row: the right end of the count's 160..220 rectangle, where the
// right-aligned digits sit.
std::string CountMask(const Image& image, int top, int bottom)
{
    return Mask(image, 200, top, 221, bottom);
}

std::string ExpectedCount(const char* text, int top, int bottom)
{
    return TextMask(text, 160, top, 220, 340, 60, 200, top, 221, bottom);
}

// The header comes first, then the count line and an empty line, then the events.
std::vector<std::string> Log(Format format, const std::string& countLine,
                             const std::vector<std::string>& events)
{
    return Lines(LogHeader("Mono", format), Lines({countLine, ""}, events));
}

// The window's texts, between the LED and the save button.
constexpr int kTextsLeft = 60;
// The save button begins here, so the text masks stop at this edge.
constexpr int kTextsRight = 283;

std::vector<DrawnText> Title()
{
    return {{"Halvex Kestrum Check", 70, 2, 283, false}};
}

// The positions are those the constructor gives the rows; the flag is set only on the counts,
// which the window aligns to the far side.
std::vector<DrawnText> Rows(const char* errorCount, const char* totalErrors)
{
    return {{"Error Count:", 70, 22, 220, false},
            {errorCount, 160, 22, 220, true},
            {"Total Errors:", 70, 38, 220, false},
            {totalErrors, 160, 38, 220, true}};
}

// Draws the texts into a 340 by 60 image and cuts out the same area as InColour, so the two
// compare directly.
std::string Drawn(const std::vector<DrawnText>& texts)
{
    return TextsMask(texts, 340, 60, kTextsLeft, 0, kTextsRight, 60);
}

// The pixels of the text area that have exactly the colour.
std::string InColour(const Image& image, uint32_t colour)
{
    return ColourMask(image, kTextsLeft, 0, kTextsRight, 60, colour);
}

TEST(MonoModules, Vst2IdentityParametersAndProgram)
{
    auto module = TestHost::Vst2Module::Load(L"KestrumCheck.dll");
    ASSERT_NE(nullptr, module);
    auto effect = TestHost::Vst2Effect::Create(*module);
    ASSERT_NE(nullptr, effect);
    AEffect* raw = effect->Raw();
    EXPECT_EQ(CCONST('M', 'k', 'r', 'm'), raw->uniqueID);
    EXPECT_EQ(10000, raw->version);
    EXPECT_EQ("KestrumCheck", effect->EffectName());
    EXPECT_EQ("Halvex", effect->VendorString());
    EXPECT_EQ(1, raw->numInputs);
    EXPECT_EQ(1, raw->numOutputs);
    ASSERT_EQ(2, raw->numParams);
    EXPECT_EQ("Validity", effect->ParamName(0));
    // The save-log parameter has no name.
    EXPECT_EQ("", effect->ParamName(1));
    ASSERT_EQ(1, raw->numPrograms);
    // The constructor names this program through FinishWindow("Default").
    EXPECT_EQ("Default", effect->ProgramName(0));
    // 340 by 60 are the kWidth and kHeight that the constructor passes.
    ExpectEditorSize(*effect, 340, 60);
}

TEST(MonoModules, Vst3ClassIdBusesAndParameters)
{
    auto module = TestHost::Vst3Module::Load(L"KestrumCheck.vst3");
    ASSERT_NE(nullptr, module);
    // Queries the factory for IPluginFactory2; the pointer stays empty when the factory lacks that
    // interface, and the next assertion catches it.
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory(module->Factory());
    ASSERT_TRUE(factory);
    Steinberg::PClassInfo2 info{};
    ASSERT_EQ(Steinberg::kResultOk, factory->getClassInfo2(0, &info));
    EXPECT_EQ("0DE7AEF2DE004E4F4B53746D4D6B726D", TestHost::ClassIdHex(info.cid));
    EXPECT_STREQ("KestrumCheck", info.name);
    EXPECT_STREQ("Tools", info.subCategories);
    auto plugin = TestHost::Vst3Plugin::Create(*module, info.cid);
    ASSERT_NE(nullptr, plugin);
    Steinberg::Vst::BusInfo bus{};
    // Output bus 0 has one channel, matching numOutputs of 1 on VST 2.
    ASSERT_EQ(Steinberg::kResultTrue,
              plugin->Component()->getBusInfo(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, bus));
    EXPECT_EQ(1, bus.channelCount);
    ASSERT_EQ(2, plugin->Controller()->getParameterCount());
    EXPECT_EQ("Validity", plugin->ParamTitle(0));
    EXPECT_EQ("", plugin->ParamTitle(1));
}

// The editor is open from the start.
class MonoChecker : public testing::WithParamInterface<Format>, public CheckerFixture
{
protected:
    // Passes the format, the module name, one channel and the save button's point.
    MonoChecker() : CheckerFixture(GetParam(), L"KestrumCheck", 1, kSaveX, kSaveY) {}

    void SetUp() override
    {
        CheckerFixture::SetUp();
        // If the base SetUp failed, checker may be unusable, so the editor is not opened.
        if (HasFatalFailure())
            return;
        // Every test below works on this window.
        window = checker->OpenEditor();
        ASSERT_NE(nullptr, window);
    }
};

TEST_P(MonoChecker, ErrorsShowOnTheLampAndCountersAndInTheLog)
{
    Image image = window->Capture();
    ASSERT_EQ(340, image.width);
    EXPECT_EQ(kLedGrey, LedColour(image, kLed));
    EXPECT_EQ(ExpectedCount("    0", 22, 38), CountMask(image, 22, 38));

    // Two one-sample errors, both inside the 8192 samples played. 2000 / 44100 gives 0.045 s and
    // 6000 / 44100 gives 0.136 s, the EDL times in the log below.
    stream.Encoder(0).FlipAt(2000);
    stream.Encoder(0).FlipAt(6000);
    PlayFromZero(8192);
    image = window->Capture();
    EXPECT_EQ(kLedRed, LedColour(image, kLed));
    // After counting, the counters hold "       2" instead of the constructor's "    0", so both
    // rows are compared against the new text.
    EXPECT_EQ(ExpectedCount("       2", 22, 38), CountMask(image, 22, 38));
    EXPECT_EQ(ExpectedCount("       2", 38, 55), CountMask(image, 38, 55));
    EXPECT_TRUE(image.Contains(200, 38, 221, 55, kTextRed));

    const TempLogFile logFile(L"mono");
    const std::wstring& log = logFile.Path();
    // SaveLog returns the file name that the dialog offers.
    EXPECT_EQ(L"MonoKestrum.log", SaveLog(log));
    ExpectLogLines(ReadLines(log),
                   Log(GetParam(), "2 errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.045 -- Length 1 samples",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.136 -- Length 1 samples"}));
}

TEST_P(MonoChecker, DoubleClickClearsTheCountersButKeepsTheEvents)
{
    // One error at 2000, which the log below keeps at 0.045 s.
    stream.Encoder(0).FlipAt(2000);
    PlayFromZero(4096);
    window->DoubleClick(kLed + 20, 30);
    const Image image = window->Capture();
    EXPECT_EQ(kLedGrey, LedColour(image, kLed));
    EXPECT_EQ(ExpectedCount("       0", 38, 55), CountMask(image, 38, 55));
    EXPECT_TRUE(image.Contains(200, 38, 221, 55, kTextGreen));
    // The clear reports only parameter 0, with the value 0.0.
    EXPECT_EQ((std::vector<std::pair<int, double>>{{0, 0.0}}), checker->ReportedChanges());

    // The count line says no errors, while the event from before the clear stays in the log.
    ExpectLogLines(SavedLogLines(L"mono-cleared"),
                   Log(GetParam(), "No errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.045 -- Length 1 samples"}));
}

TEST_P(MonoChecker, HostReportsOfTheSaveParameterWriteNothingTheDialogDoes)
{
    const TempLogFile logFile(L"mono-host");
    const std::wstring& log = logFile.Path();
    checker->Start(true);
    Feed(*checker, stream, 1024);
    SaveLog(log);
    ASSERT_TRUE(FileExists(log));
    // The file is removed so that any later write would show up as the file existing again.
    DeleteFileW(log.c_str());
    // The dialog's file is the button's current file now; a host's report must still not write it.
    checker->SetParameter(1, 1.0);
    // Setting the state back makes the host report the parameters again, the save one included.
    ASSERT_TRUE(checker->SetState(checker->GetState()));
    EXPECT_FALSE(FileExists(log));
}

TEST_P(MonoChecker, TitleLabelsAndCountsHaveTheirTextsColoursAndAlignment)
{
    Image image = window->Capture();
    EXPECT_EQ(Drawn(Title()), InColour(image, kTitleGrey));
    EXPECT_EQ(Drawn(Rows("    0", "    0")), InColour(image, kTextGreen));
    EXPECT_EQ(Drawn({}), InColour(image, kTextRed));
    EXPECT_EQ(Drawn(Join({Title(), Rows("    0", "    0")})), Mask(image, kTextsLeft, 0, kTextsRight, 60))
        << "nothing else but the black panel";

    stream.Encoder(0).FlipAt(1000);
    PlayFromZero(2048);
    image = window->Capture();
    EXPECT_EQ(Drawn(Title()), InColour(image, kTitleGrey));
    EXPECT_EQ(Drawn(Rows("       1", "       1")), InColour(image, kTextRed));
    EXPECT_EQ(Drawn({}), InColour(image, kTextGreen));

    window->DoubleClick(kLed + 20, 30);
    image = window->Capture();
    EXPECT_EQ(Drawn(Rows("       0", "       0")), InColour(image, kTextGreen));
    EXPECT_EQ(Drawn({}), InColour(image, kTextRed));
}

// After a stop and a start, the marking found after a gap that was printed before the stop is a new
// "Kestrum on", not the end of that gap.
TEST_P(MonoChecker, StopAndStartReturnThePrintModeToNormal)
{
    // The marking is missing from 8192 for 60000 samples, so it returns at 68192. The gap is
    // logged at 8192 / 44100 = 0.1857 s, shown as 0.185 because the EDL times are cut, not
    // rounded.
    stream.Encoder(0).DropMarking(8192, 60000);
    PlayFromZero(53248); // the error at 8192 has become a gap at 8192 + 1 + 44100
    // Stop and Start(true) reset the print mode. The next stretch is fed without PlayFromZero, so
    // sample positions go on from 53248.
    checker->Stop();
    checker->Start(true);
    Feed(*checker, stream, 69632 - 53248); // the marking returns at 68192
    // Green: the marking has locked again within the 69632 samples fed so far.
    EXPECT_EQ(kLedGreen, LedColour(window->Capture(), kLed));

    // Lock returns after 31 consistent samples: 68192 + 31 = 68223, which is 1.547 s. It is
    // printed as a new "Kestrum on", not as the end of the gap.
    ExpectLogLines(SavedLogLines(L"mono-stop-start"),
                   Log(GetParam(), "No errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "  Gap found at {T}.{MS} - EDL time 00:00:00.185",
                        "Kestrum on    {T}.{MS} - EDL time 00:00:01.547"}));
}

// Restoring the state, or (VST 2) a program, reports the "Validity" parameter as changed: the
// counters are cleared as by a double-click, and the events are kept.
TEST_P(MonoChecker, RestoringStateOrAProgramClearsTheCountersAndKeepsTheEvents)
{
    // Time starts at 0, so the EDL times count from the first sample fed.
    checker->Start(true);
    checker->SetTimeInfo(0);
    // One round for each way of restoring: an error first, then the restore that must clear it.
    for (const HostRestore& restore : Restores(checker->GetState()))
    {
        // The error falls 1000 samples into each 4096-sample round: 1000 / 44100 = 0.022 s in the
        // first round and 5096 / 44100 = 0.115 s in the second.
        stream.Encoder(0).FlipAt(stream.Encoder(0).NextIndex() + 1000);
        Feed(*checker, stream, 4096);
        Image image = window->Capture();
        ASSERT_EQ(kLedRed, LedColour(image, kLed)) << restore.name;
        ASSERT_EQ(Drawn(Rows("       1", "       1")), InColour(image, kTextRed)) << restore.name;

        ASSERT_TRUE(restore.run()) << restore.name;
        image = window->Capture();
        EXPECT_EQ(kLedGrey, LedColour(image, kLed)) << restore.name;
        EXPECT_EQ(Drawn(Rows("       0", "       0")), InColour(image, kTextGreen)) << restore.name;
        EXPECT_EQ(Drawn({}), InColour(image, kTextRed)) << restore.name;
    }
    // After a clear the kept lock is found again at the next sample, 4096.
    std::vector<std::string> events = {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                                       "    Error at   {T}.{MS} - EDL time 00:00:00.022 -- Length 1 samples"};
    // Only VST 2 has a second round, the program restore, so only its log has a second lock and a
    // second error.
    if (GetParam() == Format::Vst2)
        events = Lines(events, {"Kestrum on    {T}.{MS} - EDL time 00:00:00.092",
                                "    Error at   {T}.{MS} - EDL time 00:00:00.115 -- Length 1 samples"});
    // The last restore cleared the counters, so the count line says no errors even though the
    // events stay.
    ExpectLogLines(SavedLogLines(L"mono-restored"), Log(GetParam(), "No errors were detected", events));
}

TEST_P(MonoChecker, AHostsValidityReportClearsTheCountersAndKeepsTheEvents)
{
    stream.Encoder(0).FlipAt(1000);
    PlayFromZero(4096);
    // A value of 0.5 clears the counters too.
    checker->SetParameter(0, 0.5);
    const Image image = window->Capture();
    EXPECT_EQ(kLedGrey, LedColour(image, kLed));
    EXPECT_EQ(Drawn(Rows("       0", "       0")), InColour(image, kTextGreen));
    EXPECT_EQ(Drawn({}), InColour(image, kTextRed));

    ExpectLogLines(SavedLogLines(L"mono-validity"),
                   Log(GetParam(), "No errors were detected",
                       {"Kestrum on    {T}.{MS} - EDL time 00:00:00.000",
                        "    Error at   {T}.{MS} - EDL time 00:00:00.022 -- Length 1 samples"}));
}

// Runs each test once per format and names each run after FormatName.
INSTANTIATE_TEST_SUITE_P(Modules, MonoChecker, testing::Values(Format::Vst2, Format::Vst3),
                         [](const testing::TestParamInfo<Format>& info) { return FormatName(info.param); });

} // namespace
